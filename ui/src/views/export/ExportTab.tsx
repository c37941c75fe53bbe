// The Inspector's Export tab: the output format with its quality settings, the output folder, and
// the export buttons with the reason why they cannot be pressed yet.
import { middleEllipsis } from "../../i18n/format";
import type { FormatChoice, PngLevel, ResizeOptions } from "../../ipc/records";
import { useStore, useT } from "../../state/hooks";
import { chooseOutDir } from "../../state/jobs";
import { Check, Choice } from "../workspace/inspector/controls";
import type { Change } from "../workspace/inspector/shared";
import { formatName } from "../workspace/inspector/summaries";
import { ExportFooter } from "./ExportFooter";
import "./export.css";

interface Props {
  options: ResizeOptions;
  setOptions: Change<ResizeOptions>;
  outDir: string | null;
}

const formats: readonly FormatChoice[] = ["source", "jpeg", "png", "webp"];

export function ExportTab({ options: o, setOptions, outDir }: Props) {
  const t = useT();
  const store = useStore();
  const set = (patch: Partial<ResizeOptions>) => setOptions((cur) => ({ ...cur, ...patch }));
  const jpeg = o.format === "jpeg" || o.format === "source";
  const png = o.format === "png" || o.format === "source";
  const webp = o.format === "webp" || o.format === "source";
  return (
    <div class="export-tab">
      <div class="insp-group">
        <h3 class="insp-group-title">{t("rs.secExport")}</h3>
        <label class="field-col">
          <span>{t("rs.format")}</span>
          <select value={o.format} onInput={(e) => set({ format: e.currentTarget.value as FormatChoice })}>
            {formats.map((f) => (
              <option key={f} value={f}>
                {formatName(t, f)}
              </option>
            ))}
          </select>
        </label>
        {jpeg && (
          <div class="pct-slider">
            <label for="export-quality">
              {t("rs.quality")}: {o.quality}
            </label>
            <input
              id="export-quality"
              type="range"
              min={40}
              max={100}
              step={1}
              value={o.quality}
              onInput={(e) => set({ quality: Number(e.currentTarget.value) })}
            />
          </div>
        )}
        {png && (
          <Choice<PngLevel>
            label={t("rs.pngLevel")}
            value={o.pngLevel}
            options={[
              { value: "fast", label: t("rs.pngFast") },
              { value: "balanced", label: t("rs.pngBalanced") },
              { value: "smallest", label: t("rs.pngSmallest") },
            ]}
            onChange={(pngLevel) => set({ pngLevel })}
          />
        )}
        {webp && <p class="hint">{t("rs.webpLossless")}</p>}
        <Check label={t("rs.suffix")} checked={o.nameSuffix} onChange={(nameSuffix) => set({ nameSuffix })} />
      </div>
      <div class="insp-group">
        <span class="group-label">{t("rs.folder")}</span>
        <div class="folder-row">
          {outDir ? (
            <span class="mono folder-path" title={outDir} data-testid="out-dir">
              {middleEllipsis(outDir, 34)}
            </span>
          ) : (
            <span class="muted" data-testid="out-dir">
              {t("rs.noFolder")}
            </span>
          )}
          <button type="button" class="btn btn-small" onClick={() => void chooseOutDir(store, t)}>
            {t("rs.choose")}
          </button>
        </div>
        <p class="hint">{t("rs.safe")}</p>
      </div>
      <ExportFooter />
    </div>
  );
}
