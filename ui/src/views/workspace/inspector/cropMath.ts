// The crop rectangle in whole pixels of the upright W × H picture from the recipe's fractions and
// shape, by the back end's own rules (crop_rect in core/frame/geometry.cpp): the same clamping,
// rounding, lowest-terms ratio, largest fitting size and centring, so that the frame shown is the
// crop exported; and the crop section's edits of it (choosing a shape, turning it, typing the
// frame in pixels). The frame editor on the preview uses the same geometry. Pure.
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
  const [x0, y0, x1, y1] = finite
    ? [clamp(r.x, 0, 1), clamp(r.y, 0, 1), clamp(r.x + r.w, 0, 1), clamp(r.y + r.h, 0, 1)]
    : [0, 0, 1, 1];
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

export const isWholePicture = (r: CropRect) => r.x === 0 && r.y === 0 && r.w === 1 && r.h === 1;

/** A picture's width and height, or none when either is not above 0. */
export type Size = { width: number; height: number } | null;

/** The crop with a new shape: the largest rectangle of that shape inside the current frame,
 * centred in it; without a picture only the shape changes. */
export function applyAspect(crop: CropOptions, aspect: CropAspect, pic: Size, frame?: PixelRect): CropOptions {
  if (!pic) return { ...crop, aspect };
  const { width: W, height: H } = pic;
  const current = frame ?? cropPixelRect(W, H, crop);
  const next = cropPixelRect(W, H, { enabled: true, aspect, rect: toFractions(current, W, H) });
  return { ...crop, aspect, rect: toFractions(next, W, H) };
}

/** The crop turned between landscape and portrait about the frame's centre. */
export function swapFrame(crop: CropOptions, pic: NonNullable<Size>): CropOptions {
  const ratio = reducedRatio(crop.aspect);
  if (!ratio || crop.aspect.kind !== "ratio") return crop;
  const { width: W, height: H } = pic;
  const f0 = cropPixelRect(W, H, crop);
  const cx = f0.x + f0.w / 2;
  const cy = f0.y + f0.h / 2;
  const f = Math.min(1, W / f0.h, H / f0.w);
  const w = Math.max(1, Math.floor(f0.h * f));
  const h = Math.max(1, Math.floor(f0.w * f));
  const turned: PixelRect = {
    x: clamp(Math.round(cx - w / 2), 0, W - w),
    y: clamp(Math.round(cy - h / 2), 0, H - h),
    w,
    h,
  };
  return applyAspect(crop, { kind: "ratio", w: crop.aspect.h, h: crop.aspect.w }, pic, turned);
}

export type RectField = "x" | "y" | "w" | "h";

/** The crop after typing `value` into one of the pixel fields. */
export function setRectField(crop: CropOptions, field: RectField, value: number, pic: NonNullable<Size>): CropOptions {
  const { width: W, height: H } = pic;
  const v = Math.round(value);
  const r = { ...cropPixelRect(W, H, crop) };
  const ratio = reducedRatio(crop.aspect);
  if (field === "x") r.x = clamp(v, 0, W - r.w);
  else if (field === "y") r.y = clamp(v, 0, H - r.h);
  else if (!ratio) {
    if (field === "w") r.w = clamp(v, 1, W - r.x);
    else r.h = clamp(v, 1, H - r.y);
  } else {
    const [a, b] = ratio;
    const want = field === "w" ? v : (v * a) / b;
    [r.w, r.h] = ratioSize(Math.min(want, W - r.x, ((H - r.y) * a) / b), ratio, W - r.x, H - r.y);
  }
  return { ...crop, rect: toFractions(r, W, H) };
}

/** The shapes offered besides free. */
export const cropRatios: readonly Ratio[] = [
  [1, 1],
  [4, 3],
  [3, 2],
  [16, 9],
];

/** How a ratio button stands against the stored shape: marked as given, marked turned, or not. */
export function ratioMatch(aspect: CropAspect, [a, b]: Ratio): "same" | "turned" | null {
  const stored = reducedRatio(aspect);
  if (!stored) return null;
  if (stored[0] === a && stored[1] === b) return "same";
  if (a !== b && stored[0] === b && stored[1] === a) return "turned";
  return null;
}

/** Square, landscape and portrait pictures are there together. */
export function mixedShapes(pictures: readonly { width: number; height: number }[]): boolean {
  const kinds = new Set(pictures.map((p) => Math.sign(p.width - p.height)));
  return kinds.size > 1;
}
