// Automatic enhancement, light and colour, sharpening and deblurring, each row with its number
// text and reset. Moving the sharpen amount or the deblur strength up from 0 turns that step on.
import type { EnhanceOptions, LightSpec } from "../../../ipc/records";
import { defaultEdit } from "../../../state/recipe";
import { Check, Group, SliderRow } from "./controls";
import { SubSection } from "./InspectorSection";
import { InspectorSection } from "./InspectorSection";
import { matchesDefaults, type RecipeSection } from "./shared";
import { enhanceSummary } from "./summaries";

const lightRows: readonly { key: keyof LightSpec; tip?: "enh.tipSaturation" | "enh.tipExposure" | "enh.tipHighlights" | "enh.tipShadows" }[] = [
  { key: "brightness" },
  { key: "contrast" },
  { key: "saturation", tip: "enh.tipSaturation" },
  { key: "exposure", tip: "enh.tipExposure" },
  { key: "highlights", tip: "enh.tipHighlights" },
  { key: "shadows", tip: "enh.tipShadows" },
];

export function EnhanceSection({ t, open, onOpen, fold, value: e, change }: RecipeSection<"enhance">) {
  const d = defaultEdit().enhance;
  const [advOpen, setAdvOpen] = fold("enhanceAdv");
  const set = (next: (cur: EnhanceOptions) => EnhanceOptions) => change(next);
  const lightZero = lightRows.every((r) => e.light[r.key] === 0);
  const sharpenDefault = !e.sharpen.enabled && e.sharpen.amount === 0 && e.sharpen.radius === 1 && e.sharpen.threshold === 3;
  const allDefault = matchesDefaults({ ...e, enabled: d.enabled }, d);
  const light = (key: keyof LightSpec) => (v: number) => set((c) => ({ ...c, light: { ...c.light, [key]: v } }));
  return (
    <InspectorSection
      t={t}
      id="enhance"
      icon="enhance"
      title={t("enh.title")}
      summary={enhanceSummary(t, e)}
      toggle={{ checked: e.enabled, onChange: (enabled) => set((c) => ({ ...c, enabled })) }}
      open={open}
      onOpen={onOpen}
    >
      <p class="hint">{t("enh.safe")}</p>
      <Group title={t("enh.auto")}>
        <Check label={t("enh.auto")} checked={e.auto.enabled} onChange={(enabled) => set((c) => ({ ...c, auto: { ...c.auto, enabled } }))} />
        <p class="hint">{t("enh.autoNote")}</p>
        <SliderRow
          t={t}
          label={t("enh.strength")}
          tip={t("enh.tipStrength")}
          value={e.auto.strength}
          fallback={50}
          min={0}
          max={100}
          step={1}
          onChange={(strength) => set((c) => ({ ...c, auto: { ...c.auto, strength } }))}
        />
      </Group>
      <Group
        title={t("enh.light")}
        action={
          <button
            type="button"
            class="btn btn-small"
            disabled={lightZero}
            onClick={() => set((c) => ({ ...c, light: { ...c.light, ...d.light } }))}
          >
            {t("enh.resetLight")}
          </button>
        }
      >
        {lightRows.map(({ key, tip }) => (
          <SliderRow
            key={key}
            t={t}
            label={t(`enh.${key}`)}
            tip={tip && t(tip)}
            value={e.light[key]}
            fallback={0}
            signed
            {...(key === "exposure" ? { min: -3, max: 3, step: 0.1, decimals: 1 } : { min: -100, max: 100, step: 1 })}
            onChange={light(key)}
          />
        ))}
      </Group>
      <Group
        title={t("enh.sharpen")}
        action={
          <button
            type="button"
            class="btn btn-small"
            disabled={sharpenDefault}
            onClick={() => set((c) => ({ ...c, sharpen: { ...c.sharpen, ...d.sharpen } }))}
          >
            {t("enh.resetSharpen")}
          </button>
        }
      >
        <Check
          label={t("enh.sharpen")}
          checked={e.sharpen.enabled}
          onChange={(enabled) => set((c) => ({ ...c, sharpen: { ...c.sharpen, enabled } }))}
        />
        <SliderRow
          t={t}
          label={t("enh.amount")}
          tip={t("enh.tipAmount")}
          value={e.sharpen.amount}
          fallback={0}
          min={0}
          max={200}
          step={1}
          onChange={(amount) =>
            set((c) => ({ ...c, sharpen: { ...c.sharpen, amount, enabled: c.sharpen.enabled || (c.sharpen.amount === 0 && amount > 0) } }))
          }
        />
        <SubSection title={t("enh.advanced")} open={advOpen} onOpen={setAdvOpen}>
          <SliderRow
            t={t}
            label={t("enh.radius")}
            tip={t("enh.tipRadius")}
            value={e.sharpen.radius}
            fallback={1}
            min={0.3}
            max={3}
            step={0.1}
            decimals={1}
            onChange={(radius) => set((c) => ({ ...c, sharpen: { ...c.sharpen, radius } }))}
          />
          <SliderRow
            t={t}
            label={t("enh.threshold")}
            tip={t("enh.tipThreshold")}
            value={e.sharpen.threshold}
            fallback={3}
            min={0}
            max={30}
            step={1}
            onChange={(threshold) => set((c) => ({ ...c, sharpen: { ...c.sharpen, threshold } }))}
          />
        </SubSection>
      </Group>
      <Group
        title={t("enh.deblur")}
        action={
          <button
            type="button"
            class="btn btn-small"
            disabled={matchesDefaults(e.deblur, d.deblur)}
            onClick={() => set((c) => ({ ...c, deblur: { ...d.deblur } }))}
          >
            {t("enh.resetDeblur")}
          </button>
        }
      >
        <Check
          label={t("enh.deblur")}
          checked={e.deblur.enabled}
          onChange={(enabled) => set((c) => ({ ...c, deblur: { ...c.deblur, enabled } }))}
        />
        <Check
          label={t("enh.deblurAuto")}
          checked={e.deblur.auto}
          onChange={(auto) => set((c) => ({ ...c, deblur: { ...c.deblur, auto } }))}
        />
        <SliderRow
          t={t}
          label={t("enh.strength")}
          tip={t("enh.tipDeblurStrength")}
          value={e.deblur.strength}
          fallback={70}
          min={0}
          max={100}
          step={1}
          onChange={(strength) =>
            set((c) => ({
              ...c,
              deblur: { ...c.deblur, strength, enabled: c.deblur.enabled || (c.deblur.strength === 0 && strength > 0) },
            }))
          }
        />
        {!e.deblur.auto && (
          <SliderRow
            t={t}
            label={t("enh.deblurRadius")}
            tip={t("enh.tipDeblurRadius")}
            value={e.deblur.sigma}
            fallback={1.5}
            min={0.3}
            max={4}
            step={0.1}
            decimals={1}
            onChange={(sigma) => set((c) => ({ ...c, deblur: { ...c.deblur, sigma } }))}
          />
        )}
        <p class="hint">{t("enh.deblurNote")}</p>
      </Group>
      <p class="hint">{t("enh.orderNote")}</p>
      <button
        type="button"
        class="btn btn-small"
        disabled={allDefault}
        onClick={() => set((c) => ({ ...defaultEdit().enhance, enabled: c.enabled }))}
      >
        {t("enh.resetAll")}
      </button>
    </InspectorSection>
  );
}
