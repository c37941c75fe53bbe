// Automatic enhancement, light and colour, sharpening and deblurring, each row with its number
// text and reset. Moving the sharpen amount or the deblur strength up from 0 turns that step on.
import type { EnhanceOptions, LightSpec } from "../../../ipc/records";
import { useT } from "../../../state/hooks";
import { defaultEdit } from "../../../state/recipe";
import { Check, Group, SliderRow } from "./controls";
import { InspectorSection, SubSection } from "./InspectorSection";
import type { Range } from "./numbers";
import { matchesDefaults, type RecipeSection } from "./shared";
import { enhanceSummary } from "./summaries";

const lightRows: readonly {
  key: keyof LightSpec;
  tip?: "enh.tipSaturation" | "enh.tipExposure" | "enh.tipHighlights" | "enh.tipShadows";
}[] = [
  { key: "brightness" },
  { key: "contrast" },
  { key: "saturation", tip: "enh.tipSaturation" },
  { key: "exposure", tip: "enh.tipExposure" },
  { key: "highlights", tip: "enh.tipHighlights" },
  { key: "shadows", tip: "enh.tipShadows" },
];

const percent: Range = { min: 0, max: 100, step: 1 };
const tenths = (min: number, max: number): Range => ({ min, max, step: 0.1, decimals: 1 });

/** A group's reset button, greyed while the group already holds its defaults. */
function ResetButton({ label, disabled, onReset }: { label: string; disabled: boolean; onReset: () => void }) {
  return (
    <button type="button" class="btn btn-small" disabled={disabled} onClick={onReset}>
      {label}
    </button>
  );
}

export function EnhanceSection({ open, onOpen, fold, value: e, change }: RecipeSection<"enhance">) {
  const t = useT();
  const d = defaultEdit().enhance;
  const [advOpen, setAdvOpen] = fold("enhanceAdv");
  const set = (next: (cur: EnhanceOptions) => EnhanceOptions) => change(next);
  const lightZero = lightRows.every((r) => e.light[r.key] === 0);
  const sharpenDefault =
    !e.sharpen.enabled && e.sharpen.amount === 0 && e.sharpen.radius === 1 && e.sharpen.threshold === 3;
  const allDefault = matchesDefaults({ ...e, enabled: d.enabled }, d);
  const light = (key: keyof LightSpec) => (v: number) => set((c) => ({ ...c, light: { ...c.light, [key]: v } }));
  const slider = (
    label: string,
    tip: string,
    value: number,
    fallback: number,
    range: Range,
    onChange: (v: number) => void,
  ) => <SliderRow label={label} tip={tip} value={value} fallback={fallback} {...range} onChange={onChange} />;
  return (
    <InspectorSection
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
        <Check
          label={t("enh.auto")}
          checked={e.auto.enabled}
          onChange={(enabled) => set((c) => ({ ...c, auto: { ...c.auto, enabled } }))}
        />
        <p class="hint">{t("enh.autoNote")}</p>
        {slider(t("enh.strength"), t("enh.tipStrength"), e.auto.strength, 50, percent, (strength) =>
          set((c) => ({ ...c, auto: { ...c.auto, strength } })),
        )}
      </Group>
      <Group
        title={t("enh.light")}
        action={
          <ResetButton
            label={t("enh.resetLight")}
            disabled={lightZero}
            onReset={() => set((c) => ({ ...c, light: { ...c.light, ...d.light } }))}
          />
        }
      >
        {lightRows.map(({ key, tip }) => (
          <SliderRow
            key={key}

            label={t(`enh.${key}`)}
            tip={tip && t(tip)}
            value={e.light[key]}
            fallback={0}
            signed
            {...(key === "exposure" ? tenths(-3, 3) : { min: -100, max: 100, step: 1 })}
            onChange={light(key)}
          />
        ))}
      </Group>
      <Group
        title={t("enh.sharpen")}
        action={
          <ResetButton
            label={t("enh.resetSharpen")}
            disabled={sharpenDefault}
            onReset={() => set((c) => ({ ...c, sharpen: { ...c.sharpen, ...d.sharpen } }))}
          />
        }
      >
        <Check
          label={t("enh.sharpen")}
          checked={e.sharpen.enabled}
          onChange={(enabled) => set((c) => ({ ...c, sharpen: { ...c.sharpen, enabled } }))}
        />
        {slider(t("enh.amount"), t("enh.tipAmount"), e.sharpen.amount, 0, { min: 0, max: 200, step: 1 }, (amount) =>
          set((c) => ({
            ...c,
            sharpen: { ...c.sharpen, amount, enabled: c.sharpen.enabled || (c.sharpen.amount === 0 && amount > 0) },
          })),
        )}
        <SubSection title={t("enh.advanced")} open={advOpen} onOpen={setAdvOpen}>
          {slider(t("enh.radius"), t("enh.tipRadius"), e.sharpen.radius, 1, tenths(0.3, 3), (radius) =>
            set((c) => ({ ...c, sharpen: { ...c.sharpen, radius } })),
          )}
          {slider(
            t("enh.threshold"),
            t("enh.tipThreshold"),
            e.sharpen.threshold,
            3,
            { min: 0, max: 30, step: 1 },
            (threshold) => set((c) => ({ ...c, sharpen: { ...c.sharpen, threshold } })),
          )}
        </SubSection>
      </Group>
      <Group
        title={t("enh.deblur")}
        action={
          <ResetButton
            label={t("enh.resetDeblur")}
            disabled={matchesDefaults(e.deblur, d.deblur)}
            onReset={() => set((c) => ({ ...c, deblur: { ...d.deblur } }))}
          />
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
        {slider(t("enh.strength"), t("enh.tipDeblurStrength"), e.deblur.strength, 70, percent, (strength) =>
          set((c) => ({
            ...c,
            deblur: { ...c.deblur, strength, enabled: c.deblur.enabled || (c.deblur.strength === 0 && strength > 0) },
          })),
        )}
        {!e.deblur.auto &&
          slider(t("enh.deblurRadius"), t("enh.tipDeblurRadius"), e.deblur.sigma, 1.5, tenths(0.3, 4), (sigma) =>
            set((c) => ({ ...c, deblur: { ...c.deblur, sigma } })),
          )}
        <p class="hint">{t("enh.deblurNote")}</p>
      </Group>
      <p class="hint">{t("enh.orderNote")}</p>
      <ResetButton
        label={t("enh.resetAll")}
        disabled={allDefault}
        onReset={() => set((c) => ({ ...defaultEdit().enhance, enabled: c.enabled }))}
      />
    </InspectorSection>
  );
}
