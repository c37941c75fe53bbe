import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import type { OpDto, StrokeOp } from "../../ipc/records";
import { EditableMask, maskStats, opsToFull, opsToProxy, replayEdits } from "./editableMask";

const filled = (w: number, h: number, v: number) => new Uint8Array(w * h).fill(v);

function fnv1a64(bytes: Uint8Array): string {
  let h = 0xcbf29ce484222325n;
  for (const b of bytes) h = ((h ^ BigInt(b)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return h.toString(16).padStart(16, "0");
}

function paint(m: EditableMask, mode: string, size: number, softness: number, pts: number[], force = false) {
  m.beginStroke({ mode, size, softness });
  for (let k = 0; k + 1 < pts.length; k += 2) m.strokeTo(pts[k], pts[k + 1]);
  return m.endStroke(force);
}

describe("the brush arithmetic", () => {
  // Size 40, softness 0.3 (R 20.5, F 6.5), one dot at the centre of pixel (50, 50): the pixel at
  // distance d along the row gets the listed value.
  const cases: [string, number, number, number][] = [
    ["erase, 18 px out (coverage 84)", 255, 18, 171],
    ["restore, 18 px out", 0, 18, 84],
    ["erase, 14 px out (full coverage)", 255, 14, 0],
    ["erase, 20 px out (outside the edge)", 255, 21, 255],
  ];
  it.each(cases)("%s", (_name, from, d, want) => {
    const m = new EditableMask(101, 101, filled(101, 101, from));
    paint(m, from === 255 ? "erase" : "restore", 40, 0.3, [50.5, 50.5]);
    expect(m.mask[50 * 101 + 50 + d]).toBe(want);
  });

  it("passes over a pixel twice as if once, and a second stroke starts from the first's result", () => {
    const m = new EditableMask(101, 101, filled(101, 101, 255));
    paint(m, "erase", 40, 0.3, [50.5, 50.5, 90.5, 50.5, 50.5, 50.5]);
    expect(m.mask[50 * 101 + 32]).toBe(171);
    paint(m, "erase", 40, 0.3, [50.5, 50.5]);
    expect(m.mask[50 * 101 + 32]).toBe(115);
  });

  it("reverts to the starting mask and skips points that are not finite", () => {
    const start = filled(40, 40, 255);
    start.fill(0, 0, 40 * 20);
    const m = new EditableMask(40, 40, start);
    paint(m, "erase", 80, 0, [20, 20]);
    expect(maskStats(m.mask).removedPct).toBe(100);
    m.beginStroke({ mode: "revert", size: 100, softness: 0 });
    m.strokeTo(20, 20);
    m.strokeTo(Number.NaN, 3);
    m.endStroke();
    expect(m.mask).toEqual(start);
    expect(m.ops()[1]).toMatchObject({ mode: "revert", pts: [20, 20] });
  });

  it("reports each painted segment's box and refuses misuse", () => {
    const m = new EditableMask(50, 50, filled(50, 50, 255));
    const boxes: number[][] = [];
    m.onDirty = (...r) => boxes.push(r);
    expect(() => m.strokeTo(1, 1)).toThrow("no stroke in progress");
    expect(() => m.endStroke()).toThrow("no stroke in progress");
    expect(() => m.beginStroke({ mode: "erase", size: 0.5, softness: 0 })).toThrow("size must be >= 1");
    expect(() => m.beginStroke({ mode: "erase", size: Number.POSITIVE_INFINITY, softness: 0 })).toThrow(
      "size must be >= 1",
    );
    m.beginStroke({ mode: "erase", size: 4, softness: Number.NaN });
    expect(m.busy).toBe(true);
    expect(() => m.beginStroke({ mode: "erase", size: 4, softness: 0 })).toThrow("stroke already in progress");
    expect(() => m.reset()).toThrow("stroke in progress");
    m.strokeTo(10, 10);
    m.strokeTo(20, 10);
    expect(m.endStroke()).toMatchObject({ softness: 0, pts: [10, 10, 20, 10] });
    expect(boxes).toEqual([
      [6, 6, 14, 14],
      [6, 6, 24, 14],
    ]);
  });

  it("gives a constructor error for a starting mask of the wrong size", () => {
    expect(() => new EditableMask(4, 4, filled(4, 3, 0))).toThrow("mask size does not match the image");
    expect(() => new EditableMask(0, 4, filled(0, 4, 0))).toThrow("mask size does not match the image");
  });
});

describe("the history", () => {
  it("records nothing for a stroke that changed no pixel, unless forced", () => {
    const m = new EditableMask(30, 30, filled(30, 30, 0));
    expect(paint(m, "erase", 10, 0.5, [15, 15])).toBeNull();
    expect(paint(m, "erase", 10, 0.5, [-50, -50])).toBeNull();
    expect(m.log.length).toBe(0);
    expect(m.canUndo).toBe(false);
    expect(paint(m, "erase", 10, 0.5, [15, 15], true)).not.toBeNull();
    expect(m.log[0].patch?.before.length).toBe(0);
  });

  it("resets only when the mask differs from the start; a forced empty reset undoes to nothing", () => {
    const m = new EditableMask(30, 30, filled(30, 30, 255));
    expect(m.reset()).toBe(false);
    expect(m.reset(true)).toBe(true);
    expect(m.undo()).toBe(true);
    expect(m.redo()).toBe(true);
    expect(m.mask).toEqual(filled(30, 30, 255));
    paint(m, "erase", 6, 0, [10, 10]);
    const boxes: number[][] = [];
    m.onDirty = (...r) => boxes.push(r);
    expect(m.reset()).toBe(true);
    expect(boxes).toEqual([[7, 7, 13, 13]]);
    expect(m.mask).toEqual(filled(30, 30, 255));
    expect(m.undo()).toBe(true);
    expect(m.mask[10 * 30 + 10]).toBe(0);
  });

  it("drops the undone entries when a new stroke is recorded", () => {
    const m = new EditableMask(60, 20, filled(60, 20, 255));
    for (const x of [10, 30, 50]) paint(m, "erase", 6, 0, [x, 10]);
    m.undo();
    m.undo();
    expect(m.canRedo).toBe(true);
    paint(m, "erase", 6, 0, [30, 5]);
    expect(m.ops().map((op) => (op as StrokeOp).pts)).toEqual([
      [10, 10],
      [30, 5],
    ]);
    expect(m.cursor).toBe(2);
    expect(m.redo()).toBe(false);
  });

  it("gives up the oldest patches beyond the byte limit but keeps their operations", () => {
    // A 300-pixel patch each: a stroke whose box is the whole 20 × 15 mask.
    const m = new EditableMask(20, 15, filled(20, 15, 255), 1000);
    paint(m, "erase", 60, 0, [10, 7]);
    expect(m.historyBytes).toBe(600);
    paint(m, "restore", 60, 0, [10, 7]);
    expect(m.historyBytes).toBe(600);
    expect(m.log[0].patch).toBeNull();
    expect(m.undo()).toBe(true);
    expect(m.undo()).toBe(false);
    expect(m.ops().length).toBe(2);
  });

  it("replays a stored list with its cursor, the rest redoable", () => {
    const ops: OpDto[] = [10, 30, 50].map((x) => ({ op: "stroke", mode: "erase", size: 6, softness: 0, pts: [x, 10] }));
    const m = replayEdits(60, 20, filled(60, 20, 255), ops, 1);
    expect(m.cursor).toBe(1);
    expect(m.ops()).toEqual(ops);
    expect(m.mask[10 * 60 + 30]).toBe(255);
    expect(m.redo() && m.redo()).toBe(true);
    expect(m.mask[10 * 60 + 50]).toBe(0);
  });
});

describe("coordinates", () => {
  it("scales sizes to at least 1 both ways", () => {
    const stored: OpDto[] = [{ op: "stroke", mode: "erase", size: 3, softness: 0.2, pts: [40, 80] }, { op: "reset" }];
    expect(opsToProxy(stored, 0.25)).toEqual([
      { op: "stroke", mode: "erase", size: 1, softness: 0.2, pts: [10, 20] },
      { op: "reset" },
    ]);
    const painted: OpDto[] = [{ op: "stroke", mode: "restore", size: 2, softness: 0, pts: [1, 2.5] }];
    expect(opsToFull(painted, 0.25)).toEqual([{ op: "stroke", mode: "restore", size: 8, softness: 0, pts: [4, 10] }]);
    expect(opsToFull([{ op: "stroke", mode: "erase", size: 40, softness: 0, pts: [] }], 0.5)[0]).toMatchObject({
      size: 80,
    });
  });
});

// The fixture the back end's brush engine is checked against too (core/mask/brush_test.cpp).
describe("the shared replay fixture", () => {
  interface Fixture {
    width: number;
    height: number;
    start: { fill: number; rects: [number, number, number, number, number][] };
    ops: OpDto[];
    cursor: number;
    fnv1a64: string;
  }
  const f = JSON.parse(
    readFileSync(resolve(import.meta.dirname, "../../../../testdata/brush-replay.json"), "utf8"),
  ) as Fixture;
  const start = filled(f.width, f.height, f.start.fill);
  for (const [x, y, w, h, v] of f.start.rects) {
    for (let row = y; row < y + h; row++) start.fill(v, row * f.width + x, row * f.width + x + w);
  }

  it("gives the back end's mask", () => {
    const m = replayEdits(f.width, f.height, start, f.ops, f.cursor);
    expect(fnv1a64(m.mask)).toBe(f.fnv1a64);
    expect(fnv1a64(m.mask)).toBe("1ec3df200c65199e");
    // The operations as recorded: the unpaired last number of a point list is not a point.
    expect(m.ops().map((op) => (op.op === "stroke" ? op.pts.length : -1))).toEqual(
      f.ops.map((op) => (op.op === "stroke" ? op.pts.length & ~1 : -1)),
    );
    expect(m.cursor).toBe(f.cursor);
    expect(m.canRedo).toBe(true);
  });

  it("gives it when painted live, stroke by stroke", () => {
    const m = new EditableMask(f.width, f.height, start);
    for (const op of f.ops.slice(0, f.cursor)) {
      if (op.op === "reset") m.reset();
      else paint(m, op.mode, op.size, op.softness, op.pts);
    }
    expect(fnv1a64(m.mask)).toBe(f.fnv1a64);
  });
});
