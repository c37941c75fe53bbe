// Placing the product in the middle of a canvas: canvas size, padding, background, enlarging, and
// behind "Advanced" the haze and transparency cut-off settings.
import { useState } from "preact/hooks";
import type { AutoCenterOptions, Background, FormatChoice } from "../../../ipc/records";
import { useT } from "../../../state/hooks";
import { Check, Choice, ColorField, PercentSlider, PxField, SizeChips } from "./controls";
import { InspectorSection } from "./InspectorSection";
import type { RecipeSection } from "./shared";
import { autocenterSummary } from "./summaries";

interface Props extends RecipeSection<"autocenter"> {
  format: FormatChoice;
}

export function AutoCenterSection({ open, onOpen, value: a, change, format }: Props) {
  const t = useT();
  const [advanced, setAdvanced] = useState(false);
  const set = (patch: Partial<AutoCenterOptions>) => change((c) => ({ ...c, ...patch }));
  return (
    <InspectorSection
      id="autocenter"
      icon="autocenter"
      title={t("ac.title")}
      summary={autocenterSummary(t, a)}
      toggle={{ checked: a.enabled, onChange: (enabled) => set({ enabled }) }}
      open={open}
      onOpen={onOpen}
    >
      <p class="hint">{t("ac.safe")}</p>
      <span class="group-label">{t("ac.canvas")}</span>
      <SizeChips width={a.width} height={a.height} onPick={(width, height) => set({ width, height })} />
      <div class="field-pair">
        <PxField label={t("ac.width")} value={a.width} placeholder={t("ac.src")} onChange={(width) => set({ width })} />
        <PxField
          label={t("ac.height")}
          value={a.height}
          placeholder={t("ac.src")}
          onChange={(height) => set({ height })}
        />
      </div>
      <PercentSlider
        label={t("ac.padding", { p: "" }).replace(/[:：]?\s*%?$/, "")}
        caption={t("ac.padding", { p: Math.round(a.paddingPct) })}
        value={a.paddingPct}
        min={0}
        max={40}
        step={1}
        onChange={(paddingPct) => set({ paddingPct })}
      />
      <Choice<Background>
        label={t("ac.background")}
        value={a.background}
        options={[
          { value: "white", label: t("ac.bg.white") },
          { value: "transparent", label: t("ac.bg.transparent") },
          { value: "custom", label: t("ac.bg.custom") },
        ]}
        onChange={(background) => set({ background })}
      />
      {a.background === "custom" && (
        <ColorField label={t("ac.bg.custom")} value={a.color} onChange={(color) => set({ color })} />
      )}
      {a.background === "transparent" && format === "jpeg" && <p class="hint is-warn">{t("ac.jpegTransparent")}</p>}
      <Check label={t("ac.upscale")} checked={a.allowUpscale} onChange={(allowUpscale) => set({ allowUpscale })} />
      <button type="button" class="btn btn-small" aria-expanded={advanced} onClick={() => setAdvanced(!advanced)}>
        {t("ac.advanced")}
      </button>
      {advanced && (
        <div class="insp-sub-body">
          <Check label={t("ac.haze")} checked={a.ignoreHaze} onChange={(ignoreHaze) => set({ ignoreHaze })} />
          {a.ignoreHaze && <p class="hint">{t("ac.hazeHint")}</p>}
          <PercentSlider
            label={t("ac.threshold", { n: "" }).replace(/[:：]?\s*$/, "")}
            caption={t("ac.threshold", { n: a.alphaThreshold })}
            value={a.alphaThreshold}
            min={1}
            max={254}
            step={1}
            unit=""
            onChange={(alphaThreshold) => set({ alphaThreshold })}
          />
          <p class="hint">{t("ac.thresholdHint")}</p>
        </div>
      )}
      <p class="hint">{t("ac.limit")}</p>
      <p class="hint">{t("ac.order")}</p>
    </InspectorSection>
  );
}
