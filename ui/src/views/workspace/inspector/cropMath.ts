// The crop section's edits of the crop: choosing a shape, turning it, typing the frame in pixels.
// The recipe keeps the rectangle as fractions of the upright picture; everything shown or typed
// is whole pixels of the picture as the import measured it (W × H), by the geometry the frame
// editor on the preview uses too. Pure.
import type { CropAspect, CropOptions, CropRect } from "../../../ipc/records";
import { cropPixelRect, ratioSize, reducedRatio, toFractions, type PixelRect, type Ratio } from "../editors/cropGeometry";

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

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
