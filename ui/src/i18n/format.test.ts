import { describe, expect, it } from "vitest";
import { fileName, formatBytes, formatDims, formatDuration, hexToRgb, middleEllipsis, rgbToHex } from "./format";

describe("formatters", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [102400, "100 KB"],
    [150 * 1024 * 1024, "150 MB"],
    [1024 ** 3 * 2.25, "2.3 GB"],
    [1024 ** 5 * 3, "3072 TB"],
    [-1, "–"],
    [Number.NaN, "–"],
    [Number.POSITIVE_INFINITY, "–"],
    [null, "–"],
  ])("bytes %s → %s", (n, expected) => expect(formatBytes(n)).toBe(expected));

  it.each([
    [59400, "59.4 s"],
    [400, "0.4 s"],
    [61000, "1m 1s"],
    [59600, "1m 0s"],
    [3723000, "62m 3s"],
  ])("duration %s ms → %s", (ms, expected) => expect(formatDuration(ms)).toBe(expected));

  it.each([
    ["/photos/a b.jpg", "a b.jpg"],
    ["C:\\shots\\x.png", "x.png"],
    ["/photos/", "/photos/"],
    ["plain.webp", "plain.webp"],
  ])("file name of %s", (path, expected) => expect(fileName(path)).toBe(expected));

  it("cuts long names in the middle", () => {
    const name = "a".repeat(20) + "b".repeat(30);
    const cut = middleEllipsis(name);
    expect(cut).toBe("a".repeat(18) + "…" + "b".repeat(18));
    expect(middleEllipsis("x".repeat(38))).toBe("x".repeat(38));
    expect(middleEllipsis("สินค้า-ภาพถ่าย-ตัวอย่าง.jpg", 11)).toBe("สินค้…ง.jpg");
  });

  it.each([
    ["#ff8000", [255, 128, 0]],
    ["FF8000", [255, 128, 0]],
    ["#abc", [255, 255, 255]],
    ["#12345g", [255, 255, 255]],
    ["", [255, 255, 255]],
  ])("colour %s", (text, rgb) => expect(hexToRgb(text)).toEqual(rgb));

  it("writes colours in lower case and dimensions with ×", () => {
    expect(rgbToHex([255, 10, 171])).toBe("#ff0aab");
    expect(formatDims(1920, 1080)).toBe("1920 × 1080");
  });
});
