import { describe, expect, it } from "vitest";
import {
  clamp,
  defaultEdit,
  defaultOptions,
  defaultWatermark,
  normalizeEdit,
  normalizeOptions,
  normalizeWatermark,
} from "./recipe";

/** The recipe with one stored value at `path` (dotted), everything else absent. */
function stored(path: string, value: unknown): Record<string, unknown> {
  const root: Record<string, unknown> = {};
  const keys = path.split(".");
  let at = root;
  for (const k of keys.slice(0, -1)) at = (at[k] = {}) as Record<string, unknown>;
  at[keys.at(-1)!] = value;
  return root;
}
function read(obj: unknown, path: string): unknown {
  return path.split(".").reduce<unknown>((o, k) => (o as Record<string, unknown>)[k], obj);
}

describe("clamp rule", () => {
  it.each([
    [5, 5],
    [-3, 0],
    [99, 10],
    [Number.NaN, 7],
    [Number.POSITIVE_INFINITY, 7],
    ["5", 7],
    [null, 7],
    [undefined, 7],
    [true, 7],
  ])("%s gives %s", (v, expected) => expect(clamp(v, 0, 10, 7)).toBe(expected));
  it("leaves a default outside the range as it is", () => expect(clamp("x", 0, 10, 20)).toBe(20));
});

describe("output options", () => {
  it("start at the defaults from nothing, damaged storage and non-objects", () => {
    for (const s of [undefined, null, {}, [], "text", 4]) expect(normalizeOptions(s)).toEqual(defaultOptions());
  });

  // Each stored key is checked alone: one bad value takes its default and the rest stay.
  it.each([
    ["quality", 300, 100],
    ["quality", 0, 1],
    ["quality", "high", 90],
    ["quality", 77.6, 78],
    ["mode", "Fit", "fit"],
    ["mode", "pad", "pad"],
    ["format", "gif", "source"],
    ["format", "webp", "webp"],
    ["pngLevel", 2, "balanced"],
    ["width", -10, 0],
    ["width", 99999, 20000],
    ["width", "1200", 1200],
    ["height", 800.4, 800],
    ["keepAspect", "yes", true],
    ["keepAspect", false, false],
    ["allowUpscale", 1, false],
    ["padColor", [0, 0, 256], [255, 255, 255]],
    ["padColor", [0, 0], [255, 255, 255]],
    ["padColor", [1, 2, 3], [1, 2, 3]],
    ["padColor", [1.5, 2, 3], [255, 255, 255]],
    ["padTransparent", null, false],
    ["nameSuffix", 0, true],
  ])("%s stored as %j becomes %j", (key, value, expected) => {
    const o = normalizeOptions({ ...defaultOptions(), quality: 80, [key]: value });
    expect(o[key as keyof typeof o]).toEqual(expected);
    if (key !== "quality") expect(o.quality).toBe(80);
  });

  it("keeps keys the options do not define", () => {
    expect(normalizeOptions({ future: 1 })).toEqual({ ...defaultOptions(), future: 1 });
  });
});

describe("edit recipe", () => {
  it("starts at the defaults from nothing and from damaged storage", () => {
    for (const s of [undefined, null, {}, [], "{broken", 0]) expect(normalizeEdit(s)).toEqual(defaultEdit());
  });

  it("turns every tool off but rename, and keeps the size target", () => {
    const on = { enabled: true };
    const e = normalizeEdit({
      compress: { targetBytes: 500000 },
      rename: on,
      crop: on,
      watermark: on,
      enhance: on,
      refine: { enabled: true, decontaminate: true },
      autocenter: on,
    });
    expect(e.rename.enabled).toBe(true);
    expect(e.compress.targetBytes).toBe(500000);
    for (const s of [e.crop, e.watermark, e.enhance, e.refine, e.autocenter]) expect(s.enabled).toBe(false);
    expect(e.refine.decontaminate).toBe(false);
  });

  it.each([
    // watermark
    ["watermark.text.sizePct", 99, 40],
    ["watermark.text.sizePct", 35, 35],
    ["watermark.text.sizePct", "big", 5],
    ["watermark.text.sizePct", 0, 1],
    ["watermark.text.content", 12, ""],
    ["watermark.text.content", "© Shop", "© Shop"],
    ["watermark.text.color", [300, -4, 12.4], [255, 0, 12]],
    ["watermark.text.color", [1, "x", 3], [1, 255, 3]],
    ["watermark.text.color", "#fff", [255, 255, 255]],
    ["watermark.text.opacity", 2, 1],
    ["watermark.text.rotation", -400, -180],
    ["watermark.text.lineSpacing", 0.1, 0.8],
    ["watermark.text.align", "justify", "center"],
    ["watermark.text.font", null, "sarabun"],
    ["watermark.text.bold", "true", false],
    ["watermark.text.shadow", 0, true],
    ["watermark.kind", "image", "image"],
    ["watermark.kind", "logo", "text"],
    ["watermark.mode", "tiled", "tiled"],
    ["watermark.mode", "Tiled", "single"],
    ["watermark.image.widthPct", 0, 1],
    ["watermark.image.opacity", Number.NaN, 0.8],
    ["watermark.image.rotation", 190, 180],
    ["watermark.image.path", ["a"], ""],
    ["watermark.image.fingerprint", { size: 10, mtime: 20 }, { size: 10, mtime: 20 }],
    ["watermark.image.fingerprint", { size: 10 }, null],
    ["watermark.image.fingerprint", { size: -1, mtime: 2 }, null],
    ["watermark.place.anchor", "middle", "bottomRight"],
    ["watermark.place.anchor", "topLeft", "topLeft"],
    ["watermark.place.marginPct", 25, 20],
    ["watermark.place.custom", [2, "x"], [1, 0.5]],
    ["watermark.place.custom", [0.25, 0.75], [0.25, 0.75]],
    ["watermark.place.custom", [0.5], null],
    ["watermark.tile.pattern", "grid", "grid"],
    ["watermark.tile.pattern", "dots", "staggered"],
    ["watermark.tile.spacingPct", 151, 150],
    ["watermark.tile.opacity", -1, 0],
    ["watermark.tile.rotation", "x", -30],
    // crop
    ["crop.rect", { x: 0.1, y: 0.2, w: 0.5, h: 0.5 }, { x: 0.1, y: 0.2, w: 0.5, h: 0.5 }],
    ["crop.rect", { x: 0.1, y: 0.2, w: Number.NaN, h: 0.5 }, { x: 0, y: 0, w: 1, h: 1 }],
    ["crop.rect", "full", { x: 0, y: 0, w: 1, h: 1 }],
    ["crop.aspect", { kind: "ratio", w: 4, h: 3 }, { kind: "ratio", w: 4, h: 3 }],
    ["crop.aspect", { kind: "ratio", w: 4.5, h: 3 }, { kind: "free" }],
    ["crop.aspect", { kind: "ratio", w: 0, h: 3 }, { kind: "free" }],
    ["crop.aspect", { kind: "square" }, { kind: "free" }],
    // enhance
    ["enhance.auto.enabled", true, true],
    ["enhance.auto.enabled", "true", false],
    ["enhance.auto.strength", 101, 100],
    ["enhance.light.brightness", -150, -100],
    ["enhance.light.exposure", 5, 3],
    ["enhance.light.shadows", "dark", 0],
    ["enhance.sharpen.amount", 250, 200],
    ["enhance.sharpen.radius", 0, 0.3],
    ["enhance.sharpen.threshold", 31, 30],
    ["enhance.deblur.auto", false, false],
    ["enhance.deblur.auto", 0, true],
    ["enhance.deblur.sigma", 9, 4],
    ["enhance.deblur.strength", null, 70],
    // refine
    ["refine.transparent", false, false],
    ["refine.transparent", "no", true],
    ["refine.bg", [0, 0, 0], [0, 0, 0]],
    ["refine.bg", [0, 0, 256], [255, 255, 255]],
    // autocenter
    ["autocenter.color", [255, 255, 256], [255, 255, 255]],
    ["autocenter.width", 25000, 20000],
    ["autocenter.height", 640.6, 641],
    ["autocenter.paddingPct", 41, 40],
    ["autocenter.background", "custom", "custom"],
    ["autocenter.background", "black", "white"],
    ["autocenter.alphaThreshold", 0, 1],
    ["autocenter.alphaThreshold", 300, 254],
    ["autocenter.allowUpscale", 1, false],
    ["autocenter.ignoreHaze", false, false],
    // rename and compress, overlaid with checks
    ["rename.prefix", 5, ""],
    ["rename.start", -2, 0],
    ["rename.padding", 40, 12],
    ["rename.separator", "-", "-"],
    ["rename.keepName", "no", true],
    ["compress.targetBytes", 1.5, null],
    ["compress.targetBytes", -1, null],
    ["compress.targetBytes", "200KB", null],
  ])("%s stored as %j becomes %j", (path, value, expected) => {
    expect(read(normalizeEdit(stored(path, value)), path)).toEqual(expected);
  });

  it("keeps keys a section does not define", () => {
    const e = normalizeEdit({ crop: { note: "x" }, watermark: { text: { extra: 1 } }, other: true });
    expect(read(e, "crop.note")).toBe("x");
    expect(read(e, "watermark.text.extra")).toBe(1);
    expect(read(e, "other")).toBe(true);
  });

  it("gives the watermark defaults when applied to nothing", () => {
    expect(normalizeWatermark(undefined)).toEqual(defaultWatermark());
  });

  it("gives fresh objects each time", () => {
    const a = normalizeEdit({});
    a.refine.bg[0] = 0;
    a.crop.rect.x = 0.5;
    expect(normalizeEdit({})).toEqual(defaultEdit());
  });
});
