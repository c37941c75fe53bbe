// The output size and its fitting: quick sizes, width and height, the fitting cards with padding,
// enlarging, and the size the active picture will come out at, as the back end computes it.
import { useEffect, useState } from "preact/hooks";
import { formatDims } from "../../../i18n/format";
import type { TextKey } from "../../../i18n/texts";
import { invoke } from "../../../ipc/commands";
import type { CropOptions, FitMode, InputItem, ResizeOptions } from "../../../ipc/records";
import { useT } from "../../../state/hooks";
import { Check, ColorField, PxField, SizeChips } from "./controls";
import { cropPixelRect } from "./cropMath";
import { InspectorSection, SubSection } from "./InspectorSection";
import type { Change, SectionBase } from "./shared";
import { resizeSummary } from "./summaries";

interface Props extends SectionBase {
  options: ResizeOptions;
  setOptions: Change<ResizeOptions>;
  valid: boolean;
  active: InputItem | null;
  crop: CropOptions;
  onPresets: () => void;
}

const modes: readonly FitMode[] = ["fit", "fill", "pad"];

export function ResizeSection({ open, onOpen, fold, options: o, setOptions, valid, active, crop, onPresets }: Props) {
  const t = useT();
  const set = (patch: Partial<ResizeOptions>) => setOptions((cur) => ({ ...cur, ...patch }));
  const [advOpen, setAdvOpen] = fold("resizeAdv");
  const result = useOutputSize(valid ? o : null, active, crop);
  const framed = active && cropPixelRect(active.width, active.height, crop);
  return (
    <InspectorSection
      id="resize"
      icon="resize"
      title={t("tools.resize")}
      summary={resizeSummary(t, o)}
      open={open}
      onOpen={onOpen}
    >
      <h4 class="insp-subhead">{t("acc.basic")}</h4>
      <SizeChips width={o.width} height={o.height} onPick={(width, height) => set({ width, height })}>
        <button type="button" class="chip chip-link link" onClick={onPresets}>
          {t("rs.allPresets")}
        </button>
      </SizeChips>
      <div class="field-pair">
        <PxField
          label={t("rs.width")}
          value={o.width}
          placeholder={t("rs.auto")}
          onChange={(width) => set({ width })}
        />
        <PxField
          label={t("rs.height")}
          value={o.height}
          placeholder={t("rs.auto")}
          onChange={(height) => set({ height })}
        />
      </div>
      {!valid && <p class="hint is-warn">{t("rs.invalid")}</p>}
      <Check label={t("rs.lock")} checked={o.keepAspect} onChange={(keepAspect) => set({ keepAspect })} />
      {o.keepAspect && o.width > 0 && o.height > 0 && (
        <div class="mode-cards" role="group" aria-label={t("rs.mode")}>
          <span class="group-label">{t("rs.mode")}</span>
          {modes.map((m) => (
            <button
              key={m}
              type="button"
              class="mode-card"
              aria-pressed={o.mode === m}
              onClick={() => set({ mode: m })}
            >
              <strong>{t(`rs.${m}`)}</strong>
              <span class="hint">{t(`rs.${m}Desc` as TextKey)}</span>
            </button>
          ))}
        </div>
      )}
      {o.keepAspect && o.width > 0 && o.height > 0 && o.mode === "pad" && (
        <div class="pad-options">
          <ColorField label={t("rs.padColor")} value={o.padColor} onChange={(padColor) => set({ padColor })} />
          <Check
            label={t("rs.transparent")}
            checked={o.format !== "jpeg" && o.padTransparent}
            disabled={o.format === "jpeg"}
            onChange={(padTransparent) => set({ padTransparent })}
          />
          {o.format === "jpeg" && <p class="hint">{t("rs.transparentJpeg")}</p>}
        </div>
      )}
      <SubSection title={t("acc.advanced")} open={advOpen} onOpen={setAdvOpen}>
        <Check label={t("rs.upscale")} checked={o.allowUpscale} onChange={(allowUpscale) => set({ allowUpscale })} />
      </SubSection>
      {active && framed && result && (
        <div class="result-box" data-testid="resize-result">
          <div class="result-title">{t("rs.result")}</div>
          <div class="result-line">
            {formatDims(active.width, active.height)}
            {crop.enabled && ` → ${t("crop.resultCrop")} ${formatDims(framed.w, framed.h)}`} →{" "}
            <strong>{formatDims(result[0], result[1])}</strong>
          </div>
          <div class="hint">{t("rs.resultNote")}</div>
        </div>
      )}
    </InspectorSection>
  );
}

/** The back end's output size for the active picture's crop, at once on every change; a stale
 * answer is dropped and a failure hides the result. */
function useOutputSize(
  options: ResizeOptions | null,
  active: InputItem | null,
  crop: CropOptions,
): [number, number] | null {
  const [answer, setAnswer] = useState<[number, number] | null>(null);
  const frame = active ? cropPixelRect(active.width, active.height, crop) : null;
  useEffect(() => {
    if (!options || !frame) {
      setAnswer(null);
      return;
    }
    let current = true;
    invoke("output_size", { srcWidth: frame.w, srcHeight: frame.h, options }).then(
      (a) => current && setAnswer(a),
      () => current && setAnswer(null),
    );
    return () => {
      current = false;
    };
  }, [options, frame?.w, frame?.h]);
  return answer;
}
