import { describe, expect, it } from "vitest";
import {
  largerBrush,
  largestBrush,
  readSavedEdits,
  shortcutKey,
  sizeToSlider,
  sliderToSize,
  smallerBrush,
  zoomBy,
} from "./editorMath";

describe("brush sizes", () => {
  it.each([
    [100, 60, 50],
    [3000, 2000, 600],
    [10, 10, 8],
  ])("the largest brush of a %i × %i proxy is %i", (w, h, want) => expect(largestBrush(w, h)).toBe(want));

  it("steps with the bracket keys and maps the slider logarithmically", () => {
    expect(largerBrush(40, 600)).toBe(48);
    expect(largerBrush(590, 600)).toBe(600);
    expect(smallerBrush(2)).toBe(2);
    expect(sizeToSlider(40, 600)).toBe(53);
    expect([45, 100, 0].map((p) => sliderToSize(p, 600))).toEqual([26, 600, 2]);
  });
});

describe("zoom", () => {
  it("keeps the point under the pointer and stays within 0.2 to 40", () => {
    const v = zoomBy({ zoom: 1, panX: 10, panY: 0 }, 2, { dx: 110, dy: 50 });
    expect(v).toEqual({ zoom: 2, panX: -90, panY: -50 });
    expect(zoomBy({ zoom: 40, panX: 5, panY: 5 }, 2, { dx: 100, dy: 100 })).toEqual({ zoom: 40, panX: 5, panY: 5 });
    expect(zoomBy({ zoom: 0.3, panX: 0, panY: 0 }, 0.5).zoom).toBe(0.2);
  });
});

describe("keys", () => {
  it.each([
    [{ key: "E", code: "KeyE" }, "e"],
    [{ key: "ำ", code: "KeyE" }, "e"],
    [{ key: "ๅ", code: "Digit1" }, "1"],
    [{ key: "บ", code: "BracketLeft" }, "["],
    [{ key: "]", code: "BracketRight" }, "]"],
    [{ key: " ", code: "Space" }, null],
  ])("%o is %s", (e, want) => expect(shortcutKey(e)).toBe(want));
});

describe("saved edit lists", () => {
  it("reads a list with its cursor and refuses one it cannot replay", () => {
    expect(readSavedEdits(null)).toEqual({ ops: [], cursor: 0 });
    const ops = [{ op: "stroke", mode: "erase", size: 4, softness: 0.5, pts: [1, 2] }, { op: "reset" }];
    expect(readSavedEdits({ ops, cursor: 1 })).toEqual({ ops, cursor: 1 });
    expect(() => readSavedEdits({ ops: [{ op: "stroke", mode: "erase", size: "big", pts: [] }], cursor: 0 })).toThrow();
    expect(() => readSavedEdits(7)).toThrow();
  });
});
