// The crop frame's pointer and key operations on a W × H picture: moving, resizing by one of the
// eight handles, growing from a fixed corner and drawing a new frame, with the free shape or a
// ratio locked in lowest terms. They give whole-pixel rectangles; what is stored is that
// rectangle as fractions, and the frame shown is cropPixelRect of it again (the back end's own
// crop_rect rules), so the frame drawn is exactly the crop exported. Pure.
import { ratioSize, type PixelRect, type Ratio } from "../inspector/cropMath";

export type Handle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";
export const handles: readonly Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
/** A pointer coordinate as a whole pixel on the picture's edge lines or between them. */
const onPicture = (v: number, size: number) => clamp(Math.round(v), 0, size);

export function moveRect(W: number, H: number, r: PixelRect, dx: number, dy: number): PixelRect {
  return { x: clamp(r.x + Math.round(dx), 0, W - r.w), y: clamp(r.y + Math.round(dy), 0, H - r.h), w: r.w, h: r.h };
}

/** The arrow keys' step: 1 % of the longer side, 0.1 % with Shift, never under 1 px. */
export function nudgeStep(W: number, H: number, fine: boolean): number {
  return Math.max(1, Math.round(Math.max(W, H) * (fine ? 0.001 : 0.01)));
}

/** A locked frame grown from the fixed corner (fx, fy) in the directions sx, sy towards the pointer. */
export function growFromCorner(
  W: number,
  H: number,
  fx: number,
  fy: number,
  sx: 1 | -1,
  sy: 1 | -1,
  px: number,
  py: number,
  ratio: Ratio,
): PixelRect {
  const r = ratio[0] / ratio[1];
  const dxp = Math.max(0, (px - fx) * sx);
  const dyp = Math.max(0, (py - fy) * sy);
  const roomW = sx > 0 ? W - fx : fx;
  const roomH = sy > 0 ? H - fy : fy;
  const want = Math.min(Math.max(dxp, dyp * r), roomW, roomH * r);
  const [w, h] = ratioSize(want, ratio, roomW, roomH);
  return { x: sx > 0 ? fx : fx - w, y: sy > 0 ? fy : fy - h, w, h };
}

export function resizeByHandle(
  W: number,
  H: number,
  start: PixelRect,
  handle: Handle,
  pointerX: number,
  pointerY: number,
  ratio: Ratio | null,
): PixelRect {
  const px = onPicture(pointerX, W);
  const py = onPicture(pointerY, H);
  let left = start.x;
  let top = start.y;
  let right = start.x + start.w;
  let bottom = start.y + start.h;
  const west = handle.includes("w");
  const east = handle.includes("e");
  const north = handle.includes("n");
  const south = handle.includes("s");
  if (!ratio) {
    if (west) left = clamp(px, 0, right - 1);
    if (east) right = clamp(px, left + 1, W);
    if (north) top = clamp(py, 0, bottom - 1);
    if (south) bottom = clamp(py, top + 1, H);
    return { x: left, y: top, w: right - left, h: bottom - top };
  }
  const r = ratio[0] / ratio[1];
  if (handle.length === 2) {
    return growFromCorner(
      W,
      H,
      west ? right : left,
      north ? bottom : top,
      west ? -1 : 1,
      north ? -1 : 1,
      px,
      py,
      ratio,
    );
  }
  if (east || west) {
    const fixed = east ? left : right;
    const cy = top + start.h / 2;
    const roomW = east ? W - left : right;
    const roomH = 2 * Math.min(cy, H - cy);
    const want = Math.min(Math.max(0, (px - fixed) * (east ? 1 : -1)), roomW, roomH * r);
    const [w, h] = ratioSize(want, ratio, roomW, roomH);
    return { x: east ? left : right - w, y: clamp(Math.round(cy - h / 2), 0, H - h), w, h };
  }
  const fixed = south ? top : bottom;
  const cx = left + start.w / 2;
  const roomH = south ? H - top : bottom;
  const roomW = 2 * Math.min(cx, W - cx);
  const wantH = Math.min(Math.max(0, (py - fixed) * (south ? 1 : -1)), roomH, roomW / r);
  const [w, h] = ratioSize(wantH * r, ratio, roomW, roomH);
  return { x: clamp(Math.round(cx - w / 2), 0, W - w), y: south ? top : bottom - h, w, h };
}

/** A new frame drawn from the press (sx, sy) to the pointer. */
export function drawRect(
  W: number,
  H: number,
  startX: number,
  startY: number,
  pointerX: number,
  pointerY: number,
  ratio: Ratio | null,
): PixelRect {
  const sx = onPicture(startX, W);
  const sy = onPicture(startY, H);
  const px = onPicture(pointerX, W);
  const py = onPicture(pointerY, H);
  if (!ratio) {
    const left = Math.min(Math.min(sx, px), W - 1);
    const top = Math.min(Math.min(sy, py), H - 1);
    return {
      x: left,
      y: top,
      w: Math.max(1, Math.min(Math.max(sx, px), W) - left),
      h: Math.max(1, Math.min(Math.max(sy, py), H) - top),
    };
  }
  return growFromCorner(W, H, sx, sy, px >= sx && sx < W ? 1 : -1, py >= sy && sy < H ? 1 : -1, px, py, ratio);
}
