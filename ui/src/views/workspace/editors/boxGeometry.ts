// The watermark box's centre on the edited picture (fw × fh px, box [x, y, w, h] as fractions):
// the limits that keep the mark and its margin inside, the snap targets at the centres of the
// nine anchor positions, and snapping within 8 screen pixels. Pure.

export type Centre = [number, number];
export type WmBox = readonly [number, number, number, number];

export const SNAP_PX = 8;

export interface BoxFrame {
  fw: number;
  fh: number;
  box: WmBox;
  marginPct: number;
}

const marginPx = (f: BoxFrame) => (f.marginPct / 100) * Math.min(f.fw, f.fh);

/** The lowest centre on each axis; the highest is 1 minus it. */
export function centreLimits(f: BoxFrame): Centre {
  const m = marginPx(f);
  return [Math.min(0.5, f.box[2] / 2 + m / f.fw), Math.min(0.5, f.box[3] / 2 + m / f.fh)];
}

export function keepCentre(c: Centre, f: BoxFrame): Centre {
  const [lx, ly] = centreLimits(f);
  return [Math.min(1 - lx, Math.max(lx, c[0])), Math.min(1 - ly, Math.max(ly, c[1]))];
}

export function snapTargets(f: BoxFrame): { x: number[]; y: number[] } {
  const m = marginPx(f);
  const axis = (size: number, extent: number) => [
    Math.min(0.5, m / size + extent / 2),
    0.5,
    Math.max(0.5, 1 - m / size - extent / 2),
  ];
  return { x: axis(f.fw, f.box[2]), y: axis(f.fh, f.box[3]) };
}

/** v moved to the nearest target within 8 screen pixels on an axis `screenPx` long; a later target wins a tie. */
export function snap(v: number, targets: readonly number[], screenPx: number): number {
  const threshold = SNAP_PX / screenPx;
  let best: number | null = null;
  let bestDistance = Infinity;
  for (const t of targets) {
    const d = Math.abs(v - t);
    if (d <= threshold && d <= bestDistance) {
      best = t;
      bestDistance = d;
    }
  }
  return best ?? v;
}

export const boxCentre = (box: WmBox): Centre => [box[0] + box[2] / 2, box[1] + box[3] / 2];
