// The crop: its shape (free or a ratio, either way round), swapping the orientation, resetting to
// the whole picture, and the frame on the active picture typed in pixels. The same rectangle is
// dragged on the preview; both write the recipe's fractions.
import { useId, useState } from "preact/hooks";
import { fileName } from "../../../i18n/format";
import type { CropOptions, InputItem } from "../../../ipc/records";
import { useT } from "../../../state/hooks";
import { cropPixelRect, reducedRatio } from "./cropMath";
import {
  applyAspect,
  cropRatios,
  isWholePicture,
  mixedShapes,
  ratioMatch,
  setRectField,
  swapFrame,
  type RectField,
} from "./cropMath";
import { InspectorSection } from "./InspectorSection";
import type { RecipeSection } from "./shared";
import { cropSummary } from "./summaries";

interface Props extends RecipeSection<"crop"> {
  active: InputItem | null;
  scope: InputItem[];
}

export function CropSection({ open, onOpen, value: crop, change, active, scope }: Props) {
  const t = useT();
  const pic = active && active.width > 0 && active.height > 0 ? { width: active.width, height: active.height } : null;
  const frame = pic ? cropPixelRect(pic.width, pic.height, crop) : null;
  const ratio = reducedRatio(crop.aspect);
  const canSwap = ratio !== null && ratio[0] !== ratio[1] && pic !== null;
  const whole = crop.aspect.kind === "free" && isWholePicture(crop.rect);
  const set = (next: (c: CropOptions) => CropOptions) => change(next);
  return (
    <InspectorSection
      id="crop"
      icon="crop"
      title={t("crop.title")}
      summary={cropSummary(t, crop)}
      toggle={{ checked: crop.enabled, onChange: (enabled) => set((c) => ({ ...c, enabled })) }}
      open={open}
      onOpen={onOpen}
    >
      <p class="hint">{t("crop.safe")}</p>
      <div class="choice-group">
        <span class="group-label">{t("crop.shape")}</span>
        <div class="choice" role="group" aria-label={t("crop.shape")}>
          <button
            type="button"
            aria-pressed={crop.aspect.kind === "free"}
            onClick={() => set((c) => applyAspect(c, { kind: "free" }, pic))}
          >
            {t("crop.free")}
          </button>
          {cropRatios.map(([a, b]) => {
            const match = ratioMatch(crop.aspect, [a, b]);
            const [w, h] = match === "turned" ? [b, a] : [a, b];
            return (
              <button
                key={`${a}:${b}`}
                type="button"
                aria-pressed={match !== null}
                onClick={() => set((c) => applyAspect(c, { kind: "ratio", w, h }, pic))}
              >
                {w}:{h}
              </button>
            );
          })}
        </div>
      </div>
      <div class="row-wrap">
        <button
          type="button"
          class="btn btn-small"
          disabled={!canSwap}
          title={canSwap ? t("crop.swapTip") : t("crop.swapNeedsRatio")}
          onClick={() => pic && set((c) => swapFrame(c, pic))}
        >
          ⟲ {t("crop.swap")}
        </button>
        <button
          type="button"
          class="btn btn-small"
          disabled={whole}
          title={whole ? t("crop.resetNothing") : t("crop.resetTip")}
          onClick={() => set((c) => ({ ...c, aspect: { kind: "free" }, rect: { x: 0, y: 0, w: 1, h: 1 } }))}
        >
          {t("crop.reset")}
        </button>
      </div>
      <h4 class="insp-subhead">{active ? t("crop.fieldsFor", { name: fileName(active.path) }) : t("crop.noImage")}</h4>
      <div class="field-grid">
        {(["x", "y", "w", "h"] as const).map((f) => (
          <PixelField
            key={f}
            label={f === "x" ? "X" : f === "y" ? "Y" : f === "w" ? t("crop.w") : t("crop.h")}
            value={frame ? frame[f] : null}
            onCommit={(v) => pic && set((c) => setRectField(c, f as RectField, v, pic))}
          />
        ))}
      </div>
      {pic && <p class="hint">{t("crop.fieldsNote", { w: pic.width, h: pic.height })}</p>}
      <p class="hint">{t("crop.howTo")}</p>
      <p class="hint">
        <strong>{scope.length === 1 ? t("crop.appliesOne") : t("crop.applies", { n: scope.length })}</strong>{" "}
        {t("crop.batchNote")}
      </p>
      {mixedShapes(scope) && (
        <p class="hint is-warn">{crop.aspect.kind === "free" ? t("crop.mixedFree") : t("crop.mixedLocked")}</p>
      )}
    </InspectorSection>
  );
}

/** Digits only; Enter or leaving commits a typed number, Escape drops it. Shows the frame's value
 * while nothing is typed; disabled without a picture. */
function PixelField({
  label,
  value,
  onCommit,
}: {
  label: string;
  value: number | null;
  onCommit: (v: number) => void;
}) {
  const id = useId();
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft !== null && draft !== "") {
      const v = Number(draft);
      if (Number.isFinite(v)) onCommit(v);
    }
    setDraft(null);
  };
  return (
    <div class="px-field">
      <label for={id}>{label}</label>
      <input
        id={id}
        type="text"
        inputMode="numeric"
        disabled={value === null}
        value={draft ?? (value === null ? "" : String(value))}
        onInput={(e) => {
          const digits = e.currentTarget.value.replace(/\D/g, "");
          e.currentTarget.value = digits;
          setDraft(digits);
        }}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") commit();
          else if (e.key === "Escape") {
            e.stopPropagation();
            setDraft(null);
          }
        }}
      />
    </div>
  );
}
