import { describe, expect, it } from "vitest";
import { translator } from "../../../i18n/texts";
import type { CropOptions } from "../../../ipc/records";
import { defaultEdit, defaultOptions } from "../../../state/recipe";
import { cropPixelRect } from "./cropMath";
import { applyAspect, ratioMatch, setRectField, swapFrame } from "./cropMath";
import { onStep, parseDraft, parseSize, sizeFieldFor, wholeInRange } from "./numbers";
import { countKey } from "./RenameSection";
import { matchesDefaults } from "./shared";
import {
  autocenterSummary,
  compressSummary,
  cropSummary,
  enhanceSummary,
  renameSummary,
  resizeSummary,
  targetText,
  watermarkSummary,
} from "./summaries";

const t = translator("en");
const crop = (patch: Partial<CropOptions>): CropOptions => ({ ...defaultEdit().crop, enabled: true, ...patch });
const pic = { width: 4000, height: 3000 };

describe("the crop section's edits", () => {
  it("types the height of a 4:3 frame as whole multiples, x and y unchanged", () => {
    const c = setRectField(crop({ aspect: { kind: "ratio", w: 4, h: 3 } }), "h", 1000, pic);
    expect(cropPixelRect(4000, 3000, c)).toEqual({ x: 0, y: 0, w: 1332, h: 999 });
  });

  it("clamps typed positions and free sizes into the picture", () => {
    const free = crop({ rect: { x: 0, y: 0, w: 0.5, h: 0.5 } });
    expect(cropPixelRect(4000, 3000, setRectField(free, "x", 9999, pic)).x).toBe(2000);
    expect(cropPixelRect(4000, 3000, setRectField(free, "w", 0, pic)).w).toBe(1);
    expect(cropPixelRect(4000, 3000, setRectField(free, "h", 5000, pic)).h).toBe(3000);
  });

  it("applies a shape inside the current frame, or alone without a picture", () => {
    const c = applyAspect(crop({}), { kind: "ratio", w: 1, h: 1 }, pic);
    expect(cropPixelRect(4000, 3000, c)).toEqual({ x: 500, y: 0, w: 3000, h: 3000 });
    const alone = applyAspect(crop({ rect: { x: 0.1, y: 0.1, w: 0.2, h: 0.2 } }), { kind: "ratio", w: 3, h: 2 }, null);
    expect(alone.rect).toEqual({ x: 0.1, y: 0.1, w: 0.2, h: 0.2 });
    expect(alone.aspect).toEqual({ kind: "ratio", w: 3, h: 2 });
  });

  it("swaps a 16:9 frame to 9:16 about its centre", () => {
    const c = swapFrame(applyAspect(crop({}), { kind: "ratio", w: 16, h: 9 }, pic), pic);
    expect(c.aspect).toEqual({ kind: "ratio", w: 9, h: 16 });
    const r = cropPixelRect(4000, 3000, c);
    expect(r.w * 16).toBe(r.h * 9);
    expect(r.h).toBeLessThanOrEqual(3000);
    expect(Math.abs(r.x + r.w / 2 - 2000)).toBeLessThanOrEqual(9);
  });

  it("marks a ratio button for the stored ratio, also turned or unreduced", () => {
    expect(ratioMatch({ kind: "ratio", w: 3, h: 4 }, [4, 3])).toBe("turned");
    expect(ratioMatch({ kind: "ratio", w: 2, h: 2 }, [1, 1])).toBe("same");
    expect(ratioMatch({ kind: "free" }, [1, 1])).toBeNull();
  });
});

describe("typed numbers", () => {
  const exposure = { min: -3, max: 3, step: 0.1, decimals: 1 };
  it.each([
    ["+1,5", 1.5],
    ["7", 3],
    ["0.26", 0.3],
    ["-0.04", 0],
    ["abc", null],
    ["", null],
  ])("reads %s in the exposure text as %s", (text, v) => {
    expect(parseDraft(text, exposure)).toBe(v);
  });

  it("stays at the end of the range when stepped past it", () => {
    expect(onStep(100 + 1, { min: -100, max: 100, step: 1 })).toBe(100);
  });

  it("parses whole pixel sizes, anything else being 0", () => {
    expect([
      wholeInRange("1200.6", 0, 20000),
      wholeInRange("99999", 0, 20000),
      wholeInRange("x", 0, 20000),
      wholeInRange("", 0, 20000),
    ]).toEqual([1201, 20000, 0, 0]);
  });

  it("reads size targets and keeps the draft that still means the target", () => {
    expect(parseSize("1.50", "MB")).toBe(1572864);
    expect(parseSize("0", "KB")).toBeNull();
    expect(parseSize("0.0001", "KB")).toBe(1);
    expect(sizeFieldFor(1572864, { text: "1.50", unit: "MB" })).toEqual({ text: "1.50", unit: "MB" });
    expect(sizeFieldFor(1572864, null)).toEqual({ text: "1536", unit: "KB" });
    expect(sizeFieldFor(2097152, { text: "3", unit: "MB" })).toEqual({ text: "2", unit: "MB" });
    expect(sizeFieldFor(null, { text: "3", unit: "MB" })).toEqual({ text: "", unit: "KB" });
    expect([targetText(2097152), targetText(2097153)]).toEqual(["2 MB", "2048.000977 KB"]);
  });
});

describe("section summaries", () => {
  it("sums up the size and its fitting", () => {
    const o = defaultOptions();
    expect(resizeSummary(t, o)).toBe("1200 × 1200 · Fit");
    expect(resizeSummary(t, { ...o, height: 0 })).toBe("1200 × auto");
    expect(resizeSummary(t, { ...o, mode: "pad", keepAspect: false })).toBe("1200 × 1200");
  });

  it("sums up the crop", () => {
    expect(cropSummary(t, { ...crop({}), enabled: false })).toBe("Off");
    expect(cropSummary(t, crop({}))).toBe("Free");
    expect(cropSummary(t, crop({ rect: { x: 0.1, y: 0, w: 0.9, h: 1 } }))).toBe("Free · Custom");
    expect(cropSummary(t, crop({ aspect: { kind: "ratio", w: 4, h: 3 } }))).toBe("4:3 · Custom");
  });

  it("lists three enhance items and counts the rest", () => {
    const e = defaultEdit().enhance;
    const five = {
      ...e,
      enabled: true,
      auto: { enabled: true, strength: 50 },
      light: { ...e.light, brightness: 10, exposure: -0.54, shadows: 3 },
      sharpen: { ...e.sharpen, enabled: true, amount: 40 },
    };
    expect(enhanceSummary(t, five)).toBe("Auto 50% · Brightness +10 · Exposure -0.5 EV · +2 more");
    expect(enhanceSummary(t, { ...e, enabled: true })).toBe("Nothing set");
    expect(enhanceSummary(t, e)).toBe("Off");
  });

  it("sums up auto-centre and the watermark", () => {
    const a = defaultEdit().autocenter;
    expect(autocenterSummary(t, { ...a, enabled: true, width: 0, paddingPct: 8.4 })).toBe("—×1200 px, padding 8%");
    const w = { ...defaultEdit().watermark, enabled: true };
    expect(watermarkSummary(t, w, [])).toBe("Single · Text · no text yet · 5%");
    expect(
      watermarkSummary(t, { ...w, text: { ...w.text, content: "© Shop" } }, [
        { id: "sarabun", name: "Sarabun", thai: true },
      ]),
    ).toBe("Single · Text · Sarabun · 5%");
    expect(watermarkSummary(t, { ...w, kind: "image", image: { ...w.image, path: "/l.png" } }, [])).toBe(
      "Single · Logo · Bottom right · 20%",
    );
    expect(watermarkSummary(t, { ...w, mode: "tiled", kind: "image" }, [])).toBe(
      "Tiled · no logo chosen · Staggered · 45%",
    );
  });

  it("sums up compress and rename", () => {
    expect(compressSummary(t, null, "jpeg")).toBe("Off");
    expect(compressSummary(t, 307200, "source")).toBe("Same as original · Target 300 KB");
    expect(compressSummary(t, 307200, "png")).toBe("PNG · size target not used");
    const r = { ...defaultEdit().rename, enabled: true };
    expect(renameSummary(t, { ...r, prefix: "shop" })).toBe("Prefix shop · Running Number");
    expect(renameSummary(t, { ...r, numbering: false })).toBe("Original names");
    expect([countKey(1, 1), countKey(1, 0), countKey(200, 1), countKey(200, 0)]).toEqual([
      "rn.countOneOk",
      "rn.countOne",
      "rn.countOk",
      "rn.count",
    ]);
  });
});

describe("defaults", () => {
  it("compares by the default's keys whatever their order, ignoring unknown ones", () => {
    const d = defaultEdit().watermark;
    const stored = { extra: 1, ...d, place: { custom: null, marginPct: 3, anchor: "bottomRight" as const } };
    expect(matchesDefaults(stored, d)).toBe(true);
    expect(matchesDefaults({ ...d, tile: { ...d.tile, opacity: 0.3 } }, d)).toBe(false);
  });
});
