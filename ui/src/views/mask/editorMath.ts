// The mask editor's arithmetic that does not touch the screen: brush sizes and their slider, the
// zoom around a pointer, the key a keyboard event stands for, and the load of a saved edit list.
import type { OpDto } from "../../ipc/records";

/** The largest brush diameter on a proxy of w × h pixels. */
export const largestBrush = (w: number, h: number) => Math.max(8, Math.min(600, Math.round(Math.max(w, h) / 2)));

/** The slider's 0..100 position of a brush size: logarithmic from 2 to the largest. */
export const sizeToSlider = (size: number, largest: number) =>
  Math.round((Math.log(Math.max(2, size) / 2) / Math.log(largest / 2)) * 100);

export const sliderToSize = (position: number, largest: number) =>
  Math.max(2, Math.round(2 * Math.exp((position / 100) * Math.log(largest / 2))));

export const smallerBrush = (size: number) => Math.max(2, Math.round(size * 0.85));
export const largerBrush = (size: number, largest: number) => Math.min(largest, Math.round(size * 1.18) + 1);

export interface ZoomPan {
  zoom: number;
  panX: number;
  panY: number;
}

/**
 * Zoom by `factor`, within 0.2 to 40. With a pointer offset (dx, dy) from the stage's centre, the
 * point under the pointer stays where it is.
 */
export function zoomBy(v: ZoomPan, factor: number, at?: { dx: number; dy: number }): ZoomPan {
  const zoom = Math.min(40, Math.max(0.2, v.zoom * factor));
  if (!at || zoom === v.zoom) return { ...v, zoom };
  const { dx, dy } = at;
  return { zoom, panX: dx - ((dx - v.panX) / v.zoom) * zoom, panY: dy - ((dy - v.panY) / v.zoom) * zoom };
}

/**
 * The key an event stands for: its character when that is a letter, digit or bracket (lower
 * case), else what its physical key names (so the shortcuts work with a Thai layout), else null.
 */
export function shortcutKey(e: { key: string; code: string }): string | null {
  if (/^[a-zA-Z0-9[\]]$/.test(e.key)) return e.key.toLowerCase();
  const m = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code);
  if (m) return (m[1] ?? m[2]).toLowerCase();
  if (e.code === "BracketLeft") return "[";
  if (e.code === "BracketRight") return "]";
  return null;
}

/**
 * A saved edit list as refine_open gives it (any JSON value): its operations and cursor, or an
 * empty list for nothing stored. Throws for a list it cannot replay.
 */
export function readSavedEdits(value: unknown): { ops: OpDto[]; cursor: number } {
  if (value === null || value === undefined) return { ops: [], cursor: 0 };
  const v = value as { ops?: unknown; cursor?: unknown };
  if (typeof v !== "object" || !Array.isArray(v.ops)) throw new Error("the saved edit list cannot be read");
  const ops = v.ops.map((op): OpDto => {
    const o = op as Record<string, unknown>;
    if (o && o.op === "reset") return { op: "reset" };
    if (
      o &&
      o.op === "stroke" &&
      typeof o.mode === "string" &&
      typeof o.size === "number" &&
      Array.isArray(o.pts) &&
      o.pts.every((p) => typeof p === "number")
    ) {
      return {
        op: "stroke",
        mode: o.mode,
        size: o.size,
        softness: typeof o.softness === "number" ? o.softness : 0,
        pts: o.pts as number[],
      };
    }
    throw new Error("the saved edit list cannot be read");
  });
  const cursor = typeof v.cursor === "number" && Number.isFinite(v.cursor) ? Math.max(0, Math.floor(v.cursor)) : 0;
  return { ops, cursor };
}
