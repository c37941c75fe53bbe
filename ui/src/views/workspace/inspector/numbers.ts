// How the Inspector reads numbers people type: slider number texts (step, decimals, range), whole
// pixel fields, and the size target with its unit and the draft kept in storage. Pure.
import { KB, MB, plainNumber } from "./summaries";

export interface Range {
  min: number;
  max: number;
  step: number;
  decimals?: number;
}

/** v on the step grid, written to decimals + 2 places so that 0.1 steps stay exact, clamped. */
export function onStep(v: number, { min, max, step, decimals = 0 }: Range): number {
  const snapped = Number((Math.round(v / step) * step).toFixed(decimals + 2));
  return Math.min(max, Math.max(min, snapped));
}

/** A typed slider text as a value: the first comma is a point, a leading "+" is dropped; null
 * when it is not a finite number. */
export function parseDraft(text: string, range: Range): number | null {
  const cleaned = text.trim().replace(",", ".").replace(/^\+/, "");
  if (cleaned === "") return null;
  const v = Number(cleaned);
  return Number.isFinite(v) ? onStep(v, range) : null;
}

/** A slider value as its number text: its decimals and, when signed, "+" above 0. */
export function valueText(v: number, decimals: number, signed: boolean): string {
  return `${signed && v > 0 ? "+" : ""}${v.toFixed(decimals)}`;
}

/** A whole number in [min, max]; anything unparsable is 0. */
export function wholeInRange(text: string, min: number, max: number): number {
  const v = Math.round(Number(text.trim()));
  return Number.isFinite(v) && text.trim() !== "" ? Math.min(max, Math.max(min, v)) : Math.max(min, 0);
}

// ---- Size target -------------------------------------------------------------------------------

export type SizeUnit = "KB" | "MB";
export interface SizeField {
  text: string;
  unit: SizeUnit;
}

export const unitBytes = (u: SizeUnit) => (u === "MB" ? MB : KB);

/** Bytes for a text in a unit: a number above 0 gives at least 1 byte; anything else nothing. */
export function parseSize(text: string, unit: SizeUnit): number | null {
  if (text.trim() === "") return null;
  const n = Number(text.trim());
  return Number.isFinite(n) && n > 0 ? Math.max(1, Math.round(n * unitBytes(unit))) : null;
}

export const sizeText = (bytes: number, unit: SizeUnit) => plainNumber(bytes / unitBytes(unit));

/** The field for a target: the stored draft when it still means exactly that target, else MB
 * for a whole number of megabytes and KB for anything else. */
export function sizeFieldFor(target: number | null, draft: unknown): SizeField {
  if (target === null) return { text: "", unit: "KB" };
  if (typeof draft === "object" && draft !== null) {
    const d = draft as Record<string, unknown>;
    if ((d.unit === "KB" || d.unit === "MB") && typeof d.text === "string" && parseSize(d.text, d.unit) === target) {
      return { text: d.text, unit: d.unit };
    }
  }
  const unit: SizeUnit = target >= MB && target % MB === 0 ? "MB" : "KB";
  return { text: sizeText(target, unit), unit };
}
