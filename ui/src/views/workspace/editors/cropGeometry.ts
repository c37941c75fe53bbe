// The crop rectangle in whole pixels of the upright W × H picture from the recipe's fractions and
// shape, by the back end's own rules (crop_rect in core/frame/geometry.cpp): the same clamping,
// rounding, lowest-terms ratio, largest fitting size and centring, so that the frame shown is
// the crop exported. Pure.
import type { CropAspect, CropOptions, CropRect } from "../../../ipc/records";

export interface PixelRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** A ratio a:b in lowest terms. */
export type Ratio = readonly [number, number];

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
// The back end's round_saturated on the values that reach it here (never negative).
const roundUp0 = (v: number) => (v > 0 ? Math.round(v) : 0);

function gcd(a: number, b: number): number {
  while (b !== 0) [a, b] = [b, a % b];
  return a;
}

/** The shape's ratio in lowest terms; none for the free shape or a side not above 0. */
export function reducedRatio(aspect: CropAspect): Ratio | null {
  if (aspect.kind !== "ratio" || !(aspect.w > 0) || !(aspect.h > 0)) return null;
  const g = gcd(aspect.w, aspect.h);
  return [aspect.w / g, aspect.h / g];
}

/** The largest size of ratio a:b inside w × h: whole multiples of a:b when one fits. */
export function largestRatioRect(w: number, h: number, a: number, b: number): [number, number] {
  const k = Math.min(Math.floor(w / a), Math.floor(h / b));
  if (k >= 1) return [k * a, k * b];
  const r = a / b;
  if (w / h > r) return [Math.min(w, Math.max(1, Math.round(h * r))), h];
  return [w, Math.min(h, Math.max(1, Math.round(w / r)))];
}

/** A size of exactly the ratio near the wanted width that fits the room. */
export function ratioSize(want: number, [a, b]: Ratio, roomW: number, roomH: number): [number, number] {
  let k = Math.floor(Math.min(want / a, roomW / a, roomH / b));
  if (k < 1 && roomW >= a && roomH >= b) k = 1;
  if (k >= 1) return [k * a, k * b];
  const w = clamp(Math.round(want), 1, Math.max(1, Math.floor(roomW)));
  return [w, clamp(Math.round((w * b) / a), 1, Math.max(1, Math.floor(roomH)))];
}

export function cropPixelRect(W: number, H: number, crop: CropOptions): PixelRect {
  if (!crop.enabled || W === 0 || H === 0) return { x: 0, y: 0, w: W, h: H };
  const r = crop.rect;
  const finite = [r.x, r.y, r.w, r.h].every(Number.isFinite);
  // A huge finite x + w overflows to infinity, which the clamp turns into the far edge.
  const [x0, y0, x1, y1] = finite ? [clamp(r.x, 0, 1), clamp(r.y, 0, 1), clamp(r.x + r.w, 0, 1), clamp(r.y + r.h, 0, 1)] : [0, 0, 1, 1];
  const left = Math.min(roundUp0(x0 * W), W - 1);
  const top = Math.min(roundUp0(y0 * H), H - 1);
  const right = clamp(roundUp0(x1 * W), left + 1, W);
  const bottom = clamp(roundUp0(y1 * H), top + 1, H);
  const ratio = reducedRatio(crop.aspect);
  if (!ratio) return { x: left, y: top, w: right - left, h: bottom - top };
  const [w, h] = largestRatioRect(right - left, bottom - top, ratio[0], ratio[1]);
  return { x: left + Math.floor((right - left - w) / 2), y: top + Math.floor((bottom - top - h) / 2), w, h };
}

/** The pixel rectangle as the recipe stores it: fractions of the picture's width and height. */
export function toFractions(r: PixelRect, W: number, H: number): CropRect {
  return { x: r.x / W, y: r.y / H, w: r.w / W, h: r.h / H };
}
