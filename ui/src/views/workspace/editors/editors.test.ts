import { describe, expect, it } from "vitest";
import type { CropAspect, CropOptions } from "../../../ipc/records";
import { cropPixelRect, reducedRatio, toFractions, type PixelRect } from "../inspector/cropMath";
import { boxCentre, centreLimits, keepCentre, snap, snapTargets } from "./boxGeometry";
import { drawRect, growFromCorner, moveRect, nudgeStep, resizeByHandle } from "./frameGeometry";

const free: CropAspect = { kind: "free" };
const ratio = (w: number, h: number): CropAspect => ({ kind: "ratio", w, h });
const crop = (x: number, y: number, w: number, h: number, aspect: CropAspect = free, enabled = true): CropOptions => ({
  enabled,
  aspect,
  rect: { x, y, w, h },
});
const px = (x: number, y: number, w: number, h: number): PixelRect => ({ x, y, w, h });

describe("the crop frame's rectangle is the back end's crop", () => {
  // The back end's own table for crop_rect (core/frame/geometry_test.cpp), case for case.
  it.each([
    [640, 480, crop(0, 0, 1, 1, free, false), px(0, 0, 640, 480)],
    [0, 0, crop(0.2, 0.2, 0.5, 0.5), px(0, 0, 0, 0)],
    [1001, 1001, crop(0.25, 0.25, 0.5, 0.5), px(250, 250, 501, 501)],
    [100, 100, crop(0.3, 0, 0, 1), px(30, 0, 1, 100)],
    [100, 100, crop(0.8, 0.8, -0.5, -0.5), px(80, 80, 1, 1)],
    [100, 50, crop(-1, -1, 5, 5), px(0, 0, 100, 50)],
    [100, 50, crop(1, 1, 1, 1), px(99, 49, 1, 1)],
    [100, 50, crop(NaN, 0.5, 0.5, 0.5), px(0, 0, 100, 50)],
    [100, 50, crop(0, 0, Infinity, 1), px(0, 0, 100, 50)],
    [100, 50, crop(0, 0, 1e308, 1e308), px(0, 0, 100, 50)],
    [1000, 800, crop(0, 0, 1, 1, ratio(1, 1)), px(100, 0, 800, 800)],
    [1000, 800, crop(0, 0, 1, 1, ratio(16, 9)), px(4, 121, 992, 558)],
    [1000, 800, crop(0, 0, 1, 1, ratio(32, 18)), px(4, 121, 992, 558)],
    [2, 2, crop(0, 0, 1, 1, ratio(3, 2)), px(0, 0, 2, 1)],
    [2, 2, crop(0, 0, 1, 1, ratio(2, 3)), px(0, 0, 1, 2)],
    [1, 1, crop(0, 0, 1, 1, ratio(1000, 1)), px(0, 0, 1, 1)],
    [1000, 800, crop(0, 0, 1, 1, ratio(0, 9)), px(0, 0, 1000, 800)],
    [101, 100, crop(0, 0, 1, 1, ratio(1, 1)), px(0, 0, 100, 100)],
    // A 16:9 frame on a 10 × 10 picture falls back to the nearest size: 10 × 6.
    [10, 10, crop(0, 0, 1, 1, ratio(16, 9)), px(0, 2, 10, 6)],
  ])("%i × %i %j", (W, H, c, expected) => {
    expect(cropPixelRect(W, H, c)).toEqual(expected);
  });

  it("gives back every whole-pixel rectangle it is written as fractions, free and locked", () => {
    const W = 4000;
    const H = 3000;
    for (const r of [
      px(0, 0, 4000, 3000),
      px(1, 2, 3, 4),
      px(1234, 777, 2001, 1999),
      px(3999, 2999, 1, 1),
      px(333, 111, 1200, 900),
    ]) {
      expect(cropPixelRect(W, H, { enabled: true, aspect: free, rect: toFractions(r, W, H) })).toEqual(r);
    }
    for (const r of [px(0, 0, 4000, 3000), px(333, 111, 1200, 900), px(7, 9, 4, 3)]) {
      expect(cropPixelRect(W, H, { enabled: true, aspect: ratio(4, 3), rect: toFractions(r, W, H) })).toEqual(r);
    }
  });
});

describe("frame gestures", () => {
  const r43 = reducedRatio(ratio(4, 3))!;
  const r169 = reducedRatio(ratio(16, 9))!;

  it("keeps a 4:3 frame dragged from a corner in whole multiples of 4:3 on a 4000 × 3000 picture", () => {
    const start = px(1000, 750, 2000, 1500);
    for (const [x, y] of [
      [3999.4, 2999],
      [2500.2, 2000.7],
      [1000.5, 3000],
      [123, 456],
      [4000, 1000],
      [1001, 751],
    ]) {
      for (const handle of ["se", "nw", "ne", "sw"] as const) {
        const r = resizeByHandle(4000, 3000, start, handle, x, y, r43);
        expect(r.w % 4).toBe(0);
        expect(r.h).toBe((r.w / 4) * 3);
        expect(r.x >= 0 && r.y >= 0 && r.x + r.w <= 4000 && r.y + r.h <= 3000).toBe(true);
        expect(
          cropPixelRect(4000, 3000, { enabled: true, aspect: ratio(4, 3), rect: toFractions(r, 4000, 3000) }),
        ).toEqual(r);
      }
    }
  });

  it.each([
    // start, handle, pointer, ratio → rectangle
    [px(100, 100, 200, 100), "se", [350.4, 260.6], null, px(100, 100, 250, 161)],
    [px(100, 100, 200, 100), "nw", [500, 500], null, px(299, 199, 1, 1)], // keeps 1 px to the opposite edge
    [px(100, 100, 200, 100), "e", [-50, 0], null, px(100, 100, 1, 100)],
    [px(100, 100, 200, 100), "n", [0, -40], null, px(100, 0, 200, 200)],
    [px(100, 100, 400, 300), "se", [900, 450], r43, px(100, 100, 800, 600)],
    [px(100, 100, 400, 300), "e", [700, 0], r43, px(100, 25, 600, 450)], // about the vertical centre
    [px(100, 100, 400, 300), "w", [-200, 0], r43, px(0, 63, 500, 375)], // no further than the left edge
    [px(100, 100, 400, 300), "s", [0, 900], r43, px(0, 100, 600, 450)], // as wide as the centre allows
  ] as const)("resizes %j by %s to %j", (start, handle, [x, y], rt, expected) => {
    expect(resizeByHandle(1000, 1000, start, handle, x, y, rt)).toEqual(expected);
  });

  it("draws free frames in any direction and locked ones from the right edge to the left", () => {
    expect(drawRect(300, 200, 250, 150, 40.4, 20.6, null)).toEqual(px(40, 21, 210, 129));
    expect(drawRect(300, 200, 10, 10, 10, 10, null)).toEqual(px(10, 10, 1, 1));
    expect(drawRect(300, 200, 300, 200, 500, 500, null)).toEqual(px(299, 199, 1, 1));
    // Starting at the right edge (sx = W) with a locked shape grows to the left.
    const r = drawRect(1600, 900, 1600, 0, 2000, 450, r169);
    expect(r).toEqual(px(800, 0, 800, 450));
    expect(drawRect(1600, 900, 1600, 900, 0, 0, r169)).toEqual(px(0, 0, 1600, 900));
    expect(growFromCorner(1600, 900, 0, 0, 1, 1, 1600, 100, r169)).toEqual(px(0, 0, 1600, 900));
  });

  it("moves within the picture and nudges by 1 % of the longer side, 0.1 % with Shift", () => {
    expect(moveRect(300, 200, px(10, 10, 100, 100), -20.6, 500)).toEqual(px(0, 100, 100, 100));
    expect([
      nudgeStep(6000, 4000, false),
      nudgeStep(6000, 4000, true),
      nudgeStep(300, 200, false),
      nudgeStep(300, 200, true),
    ]).toEqual([60, 6, 3, 1]);
  });
});

describe("watermark box geometry", () => {
  const frame = { fw: 1000, fh: 500, box: [0.8, 0.8, 0.1, 0.1] as const, marginPct: 4 };

  it("limits the centre to keep the mark and its margin inside, and snaps to the anchor centres", () => {
    // The margin is 4 % of the shorter side, 20 px: 0.02 of the width, 0.04 of the height.
    const near = (got: readonly number[], want: number[]) => got.forEach((v, i) => expect(v).toBeCloseTo(want[i], 12));
    near(centreLimits(frame), [0.07, 0.09]);
    near(keepCentre([0, 2], frame), [0.07, 0.91]);
    near(keepCentre([0.3, 0.4], frame), [0.3, 0.4]);
    const targets = snapTargets(frame);
    near(targets.x, [0.07, 0.5, 0.93]);
    near(targets.y, [0.09, 0.5, 0.91]);
    // 8 screen pixels on a 400 px axis are 0.02.
    expect(snap(0.515, targets.x, 400)).toBe(0.5);
    expect(snap(0.521, targets.x, 400)).toBe(0.521);
    expect(snap(0.5, [0.49, 0.51], 400)).toBe(0.51); // a later target wins a tie
    near(boxCentre([0.8, 0.8, 0.1, 0.1]), [0.85, 0.85]);
    // A mark wider than the room is held at the middle.
    near(centreLimits({ ...frame, box: [0, 0, 1.2, 0.1] }), [0.5, 0.09]);
  });
});
