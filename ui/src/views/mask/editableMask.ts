// The mask the editor paints on: one person mask at proxy resolution, the operations made on it and
// their undo history. It paints with exactly the back end's brush arithmetic (core/mask/brush.cpp),
// so a saved edit list replayed there at full resolution gives what the user saw here, scaled up;
// the shared fixture testdata/brush-replay.json checks both give the same bytes. Knows nothing of
// the screen: every changed rectangle of `mask` goes to `onDirty`. Masks are one byte per pixel,
// row by row, 0 removed and 255 kept. The page's single thread.
import type { OpDto, StrokeOp } from "../../ipc/records";

/** A rectangle of pixels; x1 and y1 are exclusive. */
export interface Rect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** The bytes of one rectangle before and after a history entry, row by row. */
export interface Patch extends Rect {
  before: Uint8Array;
  after: Uint8Array;
}

export interface HistoryEntry {
  op: OpDto;
  /** None once given up to keep within the history's byte limit. */
  patch: Patch | null;
}

export interface BrushSettings {
  mode: string;
  size: number;
  softness: number;
}

/** The patch of entries that changed nothing but are recorded all the same. */
const EMPTY_PATCH: Patch = Object.freeze({
  x0: 0,
  y0: 0,
  x1: 0,
  y1: 0,
  before: new Uint8Array(0),
  after: new Uint8Array(0),
});

export const DEFAULT_HISTORY_BYTES = 268_435_456;

const isEmpty = (r: Rect) => r.x0 >= r.x1 || r.y0 >= r.y1;

// Half away from zero, into 0..255 (for the non-negative values painted, Math.round is the same).
const toByte = (v: number) => {
  const r = Math.round(v);
  return r <= 0 ? 0 : r >= 255 ? 255 : r;
};

// [floor(lo), ceil(hi)) cut to [0, limit), as the back end computes it.
function span(lo: number, hi: number, limit: number): [number, number] {
  const fl = Math.floor(lo);
  const a = 0 < fl ? fl : 0;
  const ce = Math.ceil(hi);
  const b = ce < limit ? ce : limit;
  return a < b ? [a, b] : [0, 0];
}

interface Stroke {
  mode: string;
  size: number;
  softness: number;
  radius: number;
  edge: number;
  target: number; // 0, 255, or -1 for the starting mask's value
  pts: number[];
  last: [number, number] | null;
  box: Rect | null;
}

export class EditableMask {
  readonly w: number;
  readonly h: number;
  /** The starting mask, never changed. */
  readonly ai: Uint8Array;
  /** The mask the user sees. */
  readonly mask: Uint8Array;
  /** The mask before the stroke being painted; equal to `mask` between strokes. */
  private readonly base: Uint8Array;
  /** The highest coverage the current stroke gave each pixel; 0 between strokes. */
  private readonly cov: Uint8Array;
  readonly log: HistoryEntry[] = [];
  cursor = 0;
  historyBytes = 0;
  readonly maxHistoryBytes: number;
  onDirty: ((x0: number, y0: number, x1: number, y1: number) => void) | null = null;
  private stroke: Stroke | null = null;

  constructor(w: number, h: number, start: Uint8Array, maxHistoryBytes = DEFAULT_HISTORY_BYTES) {
    if (!(Number.isInteger(w) && Number.isInteger(h) && w > 0 && h > 0) || start.length !== w * h) {
      throw new Error("mask size does not match the image");
    }
    this.w = w;
    this.h = h;
    this.ai = start.slice();
    this.mask = start.slice();
    this.base = start.slice();
    this.cov = new Uint8Array(w * h);
    this.maxHistoryBytes = maxHistoryBytes;
  }

  get busy(): boolean {
    return this.stroke !== null;
  }

  beginStroke({ mode, size, softness }: BrushSettings): void {
    if (this.stroke) throw new Error("stroke already in progress");
    if (!(Number.isFinite(size) && size >= 1)) throw new Error("size must be >= 1");
    const n = Number(softness);
    // Not finite counts as 0, as in the back end.
    const s = Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : 0;
    const half = size * 0.5;
    const radius = half + 0.5;
    this.stroke = {
      mode,
      size,
      softness: s,
      radius,
      edge: Math.max(radius - (1 - s) * half, 1),
      target: mode === "erase" ? 0 : mode === "restore" ? 255 : -1,
      pts: [],
      last: null,
      box: null,
    };
  }

  strokeTo(x: number, y: number): void {
    const st = this.stroke;
    if (!st) throw new Error("no stroke in progress");
    if (!Number.isFinite(x) || !Number.isFinite(y)) return;
    st.pts.push(x, y);
    const [ax, ay] = st.last ?? [x, y];
    st.last = [x, y];
    const box = this.paintSegment(st, ax, ay, x, y);
    if (isEmpty(box)) return;
    st.box = st.box
      ? {
          x0: Math.min(st.box.x0, box.x0),
          y0: Math.min(st.box.y0, box.y0),
          x1: Math.max(st.box.x1, box.x1),
          y1: Math.max(st.box.y1, box.y1),
        }
      : box;
    this.onDirty?.(box.x0, box.y0, box.x1, box.y1);
  }

  /** Ends the stroke; gives its operation when it was recorded, else null. */
  endStroke(force = false): StrokeOp | null {
    const st = this.stroke;
    if (!st) throw new Error("no stroke in progress");
    this.stroke = null;
    const op: StrokeOp = { op: "stroke", mode: st.mode, size: st.size, softness: st.softness, pts: st.pts };
    const box = st.box;
    if (!box) {
      if (!force) return null;
      this.record(op, EMPTY_PATCH);
      return op;
    }
    const before = this.copyOut(this.base, box);
    const after = this.copyOut(this.mask, box);
    this.copyRect(this.mask, this.base, box);
    for (let y = box.y0; y < box.y1; y++) this.cov.fill(0, y * this.w + box.x0, y * this.w + box.x1);
    if (!sameBytes(before, after)) {
      this.record(op, { ...box, before, after });
      return op;
    }
    if (!force) return null;
    this.record(op, EMPTY_PATCH);
    return op;
  }

  get canUndo(): boolean {
    return !this.stroke && this.cursor > 0 && this.log[this.cursor - 1].patch !== null;
  }

  get canRedo(): boolean {
    return !this.stroke && this.cursor < this.log.length && this.log[this.cursor].patch !== null;
  }

  undo(): boolean {
    if (!this.canUndo) return false;
    this.cursor--;
    const patch = this.log[this.cursor].patch as Patch;
    this.writeBack(patch, patch.before);
    return true;
  }

  redo(): boolean {
    if (!this.canRedo) return false;
    const patch = this.log[this.cursor].patch as Patch;
    this.cursor++;
    this.writeBack(patch, patch.after);
    return true;
  }

  /** Back to the starting mask; true when an entry was recorded. */
  reset(force = false): boolean {
    if (this.stroke) throw new Error("stroke in progress");
    const { w, h, mask, ai } = this;
    let x0 = w,
      y0 = h,
      x1 = 0,
      y1 = 0;
    for (let y = 0; y < h; y++) {
      const row = y * w;
      for (let x = 0; x < w; x++) {
        if (mask[row + x] !== ai[row + x]) {
          if (x < x0) x0 = x;
          if (x >= x1) x1 = x + 1;
          if (y < y0) y0 = y;
          y1 = y + 1;
        }
      }
    }
    if (x1 === 0) {
      if (!force) return false;
      this.record({ op: "reset" }, EMPTY_PATCH);
      return true;
    }
    const rect = { x0, y0, x1, y1 };
    this.record({ op: "reset" }, { ...rect, before: this.copyOut(mask, rect), after: this.copyOut(ai, rect) });
    this.copyRect(ai, mask, rect);
    this.copyRect(ai, this.base, rect);
    this.onDirty?.(x0, y0, x1, y1);
    return true;
  }

  /** Every entry's operation, the undone ones after the cursor included. */
  ops(): OpDto[] {
    return this.log.map((e) => e.op);
  }

  private paintSegment(st: Stroke, ax: number, ay: number, bx: number, by: number): Rect {
    const reach = st.radius + 1;
    const [x0, x1] = span(Math.min(ax, bx) - reach, Math.max(ax, bx) + reach, this.w);
    const [y0, y1] = span(Math.min(ay, by) - reach, Math.max(ay, by) + reach, this.h);
    const box = { x0, y0, x1, y1 };
    if (isEmpty(box)) return box;
    const { w, mask, base, cov, ai } = this;
    const { radius, edge, target } = st;
    const dx = bx - ax,
      dy = by - ay,
      len2 = dx * dx + dy * dy;
    const r2 = radius * radius;
    for (let y = y0; y < y1; y++) {
      const py = y + 0.5;
      const row = y * w;
      for (let x = x0; x < x1; x++) {
        const px = x + 0.5;
        let t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
        t = t > 1 ? 1 : t > 0 ? t : 0;
        const ex = px - (ax + t * dx),
          ey = py - (ay + t * dy);
        const d2 = ex * ex + ey * ey;
        if (!(d2 < r2)) continue;
        const v = Math.min((radius - Math.sqrt(d2)) / edge, 1);
        const c = toByte(v * v * (3 - 2 * v) * 255);
        const i = row + x;
        if (c <= cov[i]) continue;
        cov[i] = c;
        const goal = target < 0 ? ai[i] : target;
        mask[i] = toByte((goal * c + (255 - c) * base[i]) / 255);
      }
    }
    return box;
  }

  private record(op: OpDto, patch: Patch): void {
    for (const dropped of this.log.splice(this.cursor)) this.historyBytes -= patchBytes(dropped.patch);
    this.log.push({ op, patch });
    this.cursor++;
    this.historyBytes += patchBytes(patch);
    for (let i = 0; i < this.log.length - 1 && this.historyBytes > this.maxHistoryBytes; i++) {
      const entry = this.log[i];
      if (!entry.patch) continue;
      this.historyBytes -= patchBytes(entry.patch);
      entry.patch = null;
    }
  }

  private writeBack(rect: Rect, bytes: Uint8Array): void {
    if (isEmpty(rect)) return;
    const rw = rect.x1 - rect.x0;
    for (let y = rect.y0; y < rect.y1; y++) {
      const from = (y - rect.y0) * rw;
      this.mask.set(bytes.subarray(from, from + rw), y * this.w + rect.x0);
    }
    this.copyRect(this.mask, this.base, rect);
    this.onDirty?.(rect.x0, rect.y0, rect.x1, rect.y1);
  }

  private copyOut(src: Uint8Array, r: Rect): Uint8Array {
    const rw = r.x1 - r.x0;
    const out = new Uint8Array(rw * (r.y1 - r.y0));
    for (let y = r.y0; y < r.y1; y++) out.set(src.subarray(y * this.w + r.x0, y * this.w + r.x1), (y - r.y0) * rw);
    return out;
  }

  private copyRect(src: Uint8Array, dst: Uint8Array, r: Rect): void {
    for (let y = r.y0; y < r.y1; y++) dst.set(src.subarray(y * this.w + r.x0, y * this.w + r.x1), y * this.w + r.x0);
  }
}

const patchBytes = (p: Patch | null) => (p ? p.before.length + p.after.length : 0);

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** An operation scaled by `factor`: a stroke's points times it, its size too but at least 1. */
function scaleOp(op: OpDto, factor: number): OpDto {
  if (op.op !== "stroke") return op;
  return { ...op, size: Math.max(1, op.size * factor), pts: op.pts.map((v) => v * factor) };
}

/** Proxy operations in picture coordinates, `scale` being proxy width ÷ picture width. */
export const opsToFull = (ops: OpDto[], scale: number): OpDto[] => ops.map((op) => scaleOp(op, 1 / scale));

/** Picture operations on the proxy. */
export const opsToProxy = (ops: OpDto[], scale: number): OpDto[] => ops.map((op) => scaleOp(op, scale));

/**
 * A new mask over `start` with a saved edit list (in proxy coordinates) replayed: every operation
 * recorded, then the ones past `cursor` undone, so they can be redone.
 */
export function replayEdits(
  w: number,
  h: number,
  start: Uint8Array,
  ops: readonly OpDto[],
  cursor: number,
): EditableMask {
  const m = new EditableMask(w, h, start);
  for (const op of ops) {
    if (op.op === "reset") {
      m.reset(true);
      continue;
    }
    m.beginStroke(op);
    const pts = op.pts;
    for (let k = 0; k + 1 < pts.length; k += 2) m.strokeTo(pts[k], pts[k + 1]);
    m.endStroke(true);
  }
  const undos = ops.length - Math.min(cursor, ops.length);
  for (let i = 0; i < undos && m.undo(); i++);
  return m;
}

/** The removed and kept shares of a mask in percent: bytes 0 and bytes 255. */
export function maskStats(mask: Uint8Array): { removedPct: number; keptPct: number } {
  let removed = 0,
    kept = 0;
  for (let i = 0; i < mask.length; i++) {
    const v = mask[i];
    if (v === 0) removed++;
    else if (v === 255) kept++;
  }
  const n = mask.length || 1;
  return { removedPct: (removed * 100) / n, keptPct: (kept * 100) / n };
}
