// The small controls the Inspector's sections are made of: a slider row with its number text and
// reset, a percent slider, whole-pixel fields, check boxes, choice buttons, colour pickers and
// quick-size chips. Each passes plain values to its caller; none keeps the recipe itself.
import type { ComponentChildren } from "preact";
import { useId, useRef, useState } from "preact/hooks";
import { hexToRgb, rgbToHex } from "../../../i18n/format";
import type { Rgb } from "../../../ipc/records";
import { useT } from "../../../state/hooks";
import { fixedSizePresets } from "../../../state/presets";
import { onStep, parseDraft, valueText, wholeInRange, type Range } from "./numbers";

interface SliderRowProps extends Range {
  label: string;
  tip?: string;
  value: number;
  fallback: number;
  signed?: boolean;
  onChange: (v: number) => void;
}

/** A labelled range with a number text one may type into, and a reset to the default. */
export function SliderRow({ label, tip, value, fallback, signed = false, onChange, ...range }: SliderRowProps) {
  const t = useT();
  const id = useId();
  // The draft lives in a ref too, so that a blur right after Escape sees it already dropped.
  const [draft, setDraftState] = useState<string | null>(null);
  const draftRef = useRef<string | null>(null);
  const setDraft = (d: string | null) => {
    draftRef.current = d;
    setDraftState(d);
  };
  const decimals = range.decimals ?? 0;
  const commit = () => {
    const typed = draftRef.current;
    if (typed !== null) {
      const v = parseDraft(typed, range);
      if (v !== null) onChange(v);
    }
    setDraft(null);
  };
  const nudge = (dir: 1 | -1) => {
    const typed = draftRef.current === null ? null : parseDraft(draftRef.current, range);
    onChange(onStep((typed ?? value) + dir * range.step, range));
    setDraft(null);
  };
  return (
    <div class="slider-row">
      <label for={id} title={tip}>
        {label}
      </label>
      <input
        id={id}
        type="range"
        min={range.min}
        max={range.max}
        step={range.step}
        value={value}
        onInput={(e) => onChange(Number(e.currentTarget.value))}
        onDblClick={() => onChange(fallback)}
      />
      <input
        type="text"
        class="slider-number"
        inputMode="decimal"
        aria-label={label}
        value={draft ?? valueText(value, decimals, signed)}
        onFocus={(e) => e.currentTarget.select()}
        onInput={(e) => setDraft(e.currentTarget.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            commit();
            e.currentTarget.blur();
          } else if (e.key === "Escape") {
            setDraft(null);
            e.stopPropagation();
            e.currentTarget.blur();
          } else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
            e.preventDefault();
            nudge(e.key === "ArrowUp" ? 1 : -1);
          }
        }}
      />
      <button
        type="button"
        class="icon-button"
        title={t("enh.resetOne", { name: label })}
        aria-label={t("enh.resetOne", { name: label })}
        disabled={value === fallback}
        onClick={() => onChange(fallback)}
      >
        ↺
      </button>
    </div>
  );
}

interface PercentProps {
  label: string;
  /** The whole caption when the texts word it themselves ("Padding: 8%"). */
  caption?: string;
  value: number;
  min: number;
  max: number;
  step: number;
  scale?: number;
  unit?: string;
  onChange: (v: number) => void;
}

/** A label with the scaled value and its unit, over a range input. */
export function PercentSlider({
  label,
  caption,
  value,
  min,
  max,
  step,
  scale = 1,
  unit = "%",
  onChange,
}: PercentProps) {
  const id = useId();
  return (
    <div class="pct-slider">
      <label for={id}>{caption ?? `${label}: ${Math.round(value * scale * 10) / 10}${unit}`}</label>
      <input
        id={id}
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        aria-label={label}
        onInput={(e) => onChange(Number(e.currentTarget.value))}
      />
    </div>
  );
}

interface PxProps {
  label: string;
  value: number;
  placeholder: string;
  max?: number;
  onChange: (v: number) => void;
}

/** A whole-pixel size from 0 to max; 0 shows as the empty field with its placeholder. */
export function PxField({ label, value, placeholder, max = 20000, onChange }: PxProps) {
  const id = useId();
  return (
    <div class="px-field">
      <label for={id}>{label}</label>
      <span class="with-suffix">
        <input
          id={id}
          type="number"
          min={0}
          max={max}
          step={1}
          placeholder={placeholder}
          value={value > 0 ? String(value) : ""}
          onInput={(e) => onChange(wholeInRange(e.currentTarget.value, 0, max))}
        />
        <span class="suffix">px</span>
      </span>
    </div>
  );
}

interface CheckProps {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}

export function Check({ label, checked, disabled, onChange }: CheckProps) {
  return (
    <label class={`check-row${disabled ? " is-disabled" : ""}`}>
      <input
        type="checkbox"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.currentTarget.checked)}
      />
      <span>{label}</span>
    </label>
  );
}

interface ChoiceProps<T extends string> {
  label: string;
  value: T;
  options: readonly { value: T; label: string }[];
  onChange: (v: T) => void;
}

/** A row of buttons of which one is pressed. */
export function Choice<T extends string>({ label, value, options, onChange }: ChoiceProps<T>) {
  return (
    <div class="choice-group">
      <span class="group-label">{label}</span>
      <div class="choice" role="group" aria-label={label}>
        {options.map((o) => (
          <button key={o.value} type="button" aria-pressed={o.value === value} onClick={() => onChange(o.value)}>
            {o.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function ColorField({ label, value, onChange }: { label: string; value: Rgb; onChange: (c: Rgb) => void }) {
  return (
    <label class="color-field">
      <input type="color" value={rgbToHex(value)} onInput={(e) => onChange(hexToRgb(e.currentTarget.value))} />
      <span>{label}</span>
    </label>
  );
}

/** The quick sizes; the one equal to the current size is marked. */
export function SizeChips({
  width,
  height,
  onPick,
  children,
}: {
  width: number;
  height: number;
  onPick: (w: number, h: number) => void;
  children?: ComponentChildren;
}) {
  return (
    <div class="chips">
      {fixedSizePresets.map((p) => (
        <button
          key={p.id}
          type="button"
          class="chip"
          aria-pressed={p.width === width && p.height === height}
          onClick={() => onPick(p.width, p.height)}
        >
          {p.width} × {p.height}
        </button>
      ))}
      {children}
    </div>
  );
}

export function Group({
  title,
  children,
  action,
}: {
  title: string;
  children: ComponentChildren;
  action?: ComponentChildren;
}) {
  return (
    <div class="insp-group">
      <div class="insp-group-head">
        <h4>{title}</h4>
        {action}
      </div>
      {children}
    </div>
  );
}
