import { describe, expect, it } from "vitest";
import { defaultOptions } from "./recipe";
import { applyPreset, fixedSizePresets, presetInUse, sizePresets } from "./presets";

const byId = (id: string) => sizePresets.find((p) => p.id === id)!;
const inUse = (o = defaultOptions()) => sizePresets.filter((p) => presetInUse(p, o)).map((p) => p.id);

describe("size presets", () => {
  it("mark the square 1200 in use with the default options, and none at 1201", () => {
    expect(inUse()).toEqual(["sq1200"]);
    expect(inUse({ ...defaultOptions(), width: 1201 })).toEqual([]);
    expect(inUse({ ...defaultOptions(), keepAspect: false })).toEqual([]);
  });

  it("set the size, keep the aspect and fit, and leave everything else", () => {
    const before = { ...defaultOptions(), mode: "pad" as const, format: "png" as const, quality: 70 };
    expect(applyPreset(byId("w1920"), before)).toEqual({
      ...before,
      width: 1920,
      height: 1080,
      keepAspect: true,
      mode: "fit",
    });
    const auto = applyPreset(byId("auto1200"), before);
    expect([auto.width, auto.height]).toEqual([1200, 0]);
    expect(inUse(auto)).toEqual(["auto1200"]);
  });

  it("leave the automatic height out of the quick sizes", () => {
    expect(fixedSizePresets.map((p) => p.id)).toEqual([
      "sq800",
      "sq1000",
      "sq1200",
      "sq1600",
      "sq2000",
      "w1280",
      "w1920",
    ]);
  });
});
