// The output options and the edit recipe the page starts from, and the repair of what the page's
// storage gives back. Every command that previews or exports sends these records whole, and the
// back end refuses a whole record for one bad key ("invalid args"), so a stored value is checked
// key by key: a value of the wrong type, outside its list or outside its range takes its
// default, and everything else stays as it was stored. Keys a section does not know are kept
// (the back end ignores them). Pure; every call gives fresh objects.
import {
  enumNames,
  type Anchor,
  type EditOptions,
  type Fingerprint,
  type ResizeOptions,
  type Rgb,
  type WatermarkOptions,
} from "../ipc/records";

type Loose = Record<string, unknown>;

export const anchors: readonly Anchor[] = enumNames.Anchor;

export function defaultOptions(): ResizeOptions {
  return {
    width: 1200,
    height: 1200,
    keepAspect: true,
    mode: "fit",
    allowUpscale: false,
    padColor: [255, 255, 255],
    padTransparent: false,
    format: "source",
    quality: 90,
    pngLevel: "balanced",
    nameSuffix: true,
  };
}

export function defaultWatermark(): WatermarkOptions {
  return {
    enabled: false,
    kind: "text",
    mode: "single",
    text: {
      content: "",
      font: "sarabun",
      bold: false,
      sizePct: 5,
      color: [255, 255, 255],
      opacity: 0.8,
      rotation: 0,
      align: "center",
      lineSpacing: 1.2,
      shadow: true,
    },
    image: { path: "", fingerprint: null, widthPct: 20, opacity: 0.8, rotation: 0 },
    place: { anchor: "bottomRight", marginPct: 3, custom: null },
    tile: { pattern: "staggered", spacingPct: 45, opacity: 0.22, rotation: -30 },
  };
}

export function defaultEdit(): EditOptions {
  return {
    compress: { targetBytes: null },
    rename: {
      enabled: false,
      prefix: "",
      keepName: true,
      numbering: true,
      start: 1,
      padding: 3,
      suffix: "",
      separator: "_",
    },
    crop: { enabled: false, aspect: { kind: "free" }, rect: { x: 0, y: 0, w: 1, h: 1 } },
    watermark: defaultWatermark(),
    enhance: {
      enabled: false,
      auto: { enabled: false, strength: 50 },
      light: { brightness: 0, contrast: 0, saturation: 0, exposure: 0, highlights: 0, shadows: 0 },
      sharpen: { enabled: false, amount: 0, radius: 1, threshold: 3 },
      deblur: { enabled: false, auto: true, sigma: 1.5, strength: 70 },
    },
    refine: { enabled: false, decontaminate: false, transparent: true, bg: [255, 255, 255] },
    autocenter: {
      enabled: false,
      width: 1200,
      height: 1200,
      paddingPct: 8,
      allowUpscale: false,
      background: "white",
      color: [255, 255, 255],
      alphaThreshold: 8,
      ignoreHaze: true,
    },
  };
}

// ---- The checks every normaliser is made of ----------------------------------------------------

/** The clamp rule: a finite number is limited to [min, max]; anything else is the default,
 * which is not limited. */
export function clamp(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, value));
}

/** The clamp rule, then rounded to a whole number. */
export function clampWhole(value: unknown, min: number, max: number, fallback: number): number {
  return Math.round(clamp(value, min, max, fallback));
}

function isObject(value: unknown): value is Loose {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A stored object, or an empty one for anything else (a list, a text, null). */
export function asObject(value: unknown): Loose {
  return isObject(value) ? value : {};
}

const bool = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);
const text = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);
function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}
const isWhole = (v: unknown, min: number, max: number): v is number =>
  typeof v === "number" && Number.isInteger(v) && v >= min && v <= max;

/** Three whole numbers in 0..255, else the fallback colour. */
function exactRgb(value: unknown, fallback: Rgb): Rgb {
  return Array.isArray(value) && value.length === 3 && value.every((c) => isWhole(c, 0, 255))
    ? [value[0], value[1], value[2]]
    : [...fallback];
}

/** A list of three with each channel clamped (default 255) and rounded, else the fallback. */
function clampedRgb(value: unknown, fallback: Rgb): Rgb {
  if (!Array.isArray(value) || value.length !== 3) return [...fallback];
  return value.map((c) => clampWhole(c, 0, 255, 255)) as Rgb;
}

function fingerprint(value: unknown): Fingerprint | null {
  if (!isObject(value)) return null;
  const limit = Number.MAX_SAFE_INTEGER;
  return isWhole(value.size, 0, limit) && isWhole(value.mtime, 0, limit)
    ? { ...value, size: value.size, mtime: value.mtime }
    : null;
}

// ---- Output options ------------------------------------------------------------------------------

/** The largest output side the back end takes. */
export const MAX_SIDE = 20000;

export function normalizeOptions(stored: unknown): ResizeOptions {
  const s = asObject(stored);
  const d = defaultOptions();
  return {
    ...s,
    width: clampWhole(s.width, 0, MAX_SIDE, d.width),
    height: clampWhole(s.height, 0, MAX_SIDE, d.height),
    keepAspect: bool(s.keepAspect, d.keepAspect),
    mode: oneOf(s.mode, enumNames.FitMode, d.mode),
    allowUpscale: bool(s.allowUpscale, d.allowUpscale),
    padColor: exactRgb(s.padColor, d.padColor),
    padTransparent: bool(s.padTransparent, d.padTransparent),
    format: oneOf(s.format, enumNames.FormatChoice, d.format),
    quality: clampWhole(s.quality, 1, 100, d.quality),
    pngLevel: oneOf(s.pngLevel, enumNames.PngLevel, d.pngLevel),
    nameSuffix: bool(s.nameSuffix, d.nameSuffix),
  };
}

// ---- The recipe, section by section ---------------------------------------------------------------

export function normalizeWatermark(stored: unknown): WatermarkOptions {
  const s = asObject(stored);
  const d = defaultWatermark();
  const tx = asObject(s.text);
  const im = asObject(s.image);
  const pl = asObject(s.place);
  const ti = asObject(s.tile);
  const custom = pl.custom;
  return {
    ...s,
    enabled: false,
    kind: s.kind === "image" ? "image" : "text",
    mode: s.mode === "tiled" ? "tiled" : "single",
    text: {
      ...tx,
      content: text(tx.content, ""),
      font: text(tx.font, d.text.font),
      bold: bool(tx.bold, d.text.bold),
      // The size slider ends at 30; a stored size up to 40 is the back end's range and stays.
      sizePct: clamp(tx.sizePct, 1, 40, d.text.sizePct),
      color: clampedRgb(tx.color, d.text.color),
      opacity: clamp(tx.opacity, 0, 1, d.text.opacity),
      rotation: clamp(tx.rotation, -180, 180, d.text.rotation),
      align: oneOf(tx.align, enumNames.Align, d.text.align),
      lineSpacing: clamp(tx.lineSpacing, 0.8, 3, d.text.lineSpacing),
      shadow: bool(tx.shadow, d.text.shadow),
    },
    image: {
      ...im,
      path: text(im.path, d.image.path),
      fingerprint: fingerprint(im.fingerprint),
      widthPct: clamp(im.widthPct, 1, 100, d.image.widthPct),
      opacity: clamp(im.opacity, 0, 1, d.image.opacity),
      rotation: clamp(im.rotation, -180, 180, d.image.rotation),
    },
    place: {
      ...pl,
      anchor: oneOf(pl.anchor, anchors, d.place.anchor),
      marginPct: clamp(pl.marginPct, 0, 20, d.place.marginPct),
      custom:
        Array.isArray(custom) && custom.length === 2
          ? [clamp(custom[0], 0, 1, 0.5), clamp(custom[1], 0, 1, 0.5)]
          : null,
    },
    tile: {
      ...ti,
      pattern: ti.pattern === "grid" ? "grid" : "staggered",
      spacingPct: clamp(ti.spacingPct, 0, 150, d.tile.spacingPct),
      opacity: clamp(ti.opacity, 0, 1, d.tile.opacity),
      rotation: clamp(ti.rotation, -180, 180, d.tile.rotation),
    },
  };
}

const U32 = 4294967295;

/** The stored recipe repaired; every tool is off again except rename, whose switch survives. */
export function normalizeEdit(stored: unknown): EditOptions {
  const s = asObject(stored);
  const d = defaultEdit();

  const cp = asObject(s.compress);
  const target = cp.targetBytes;
  const compress = {
    ...cp,
    targetBytes: isWhole(target, 0, Number.MAX_SAFE_INTEGER) ? target : null,
  };

  const rn = asObject(s.rename);
  const rename = {
    ...rn,
    enabled: bool(rn.enabled, d.rename.enabled),
    prefix: text(rn.prefix, d.rename.prefix),
    keepName: bool(rn.keepName, d.rename.keepName),
    numbering: bool(rn.numbering, d.rename.numbering),
    start: clampWhole(rn.start, 0, U32, d.rename.start),
    padding: clampWhole(rn.padding, 0, 12, d.rename.padding),
    suffix: text(rn.suffix, d.rename.suffix),
    separator: text(rn.separator, d.rename.separator),
  };

  const cr = asObject(s.crop);
  const rect = asObject(cr.rect);
  const aspect = asObject(cr.aspect);
  const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
  const crop = {
    ...cr,
    enabled: false,
    rect:
      finite(rect.x) && finite(rect.y) && finite(rect.w) && finite(rect.h)
        ? { x: rect.x, y: rect.y, w: rect.w, h: rect.h }
        : d.crop.rect,
    aspect:
      aspect.kind === "ratio" && isWhole(aspect.w, 1, U32) && isWhole(aspect.h, 1, U32)
        ? { kind: "ratio" as const, w: aspect.w, h: aspect.h }
        : d.crop.aspect,
  };

  const en = asObject(s.enhance);
  const auto = asObject(en.auto);
  const light = asObject(en.light);
  const sharpen = asObject(en.sharpen);
  const deblur = asObject(en.deblur);
  const hundred = (v: unknown) => clamp(v, -100, 100, 0);
  const enhance = {
    ...en,
    enabled: false,
    auto: { ...auto, enabled: auto.enabled === true, strength: clamp(auto.strength, 0, 100, 50) },
    light: {
      ...light,
      brightness: hundred(light.brightness),
      contrast: hundred(light.contrast),
      saturation: hundred(light.saturation),
      exposure: clamp(light.exposure, -3, 3, 0),
      highlights: hundred(light.highlights),
      shadows: hundred(light.shadows),
    },
    sharpen: {
      ...sharpen,
      enabled: sharpen.enabled === true,
      amount: clamp(sharpen.amount, 0, 200, 0),
      radius: clamp(sharpen.radius, 0.3, 3, 1),
      threshold: clamp(sharpen.threshold, 0, 30, 3),
    },
    deblur: {
      ...deblur,
      enabled: deblur.enabled === true,
      auto: deblur.auto !== false,
      sigma: clamp(deblur.sigma, 0.3, 4, 1.5),
      strength: clamp(deblur.strength, 0, 100, 70),
    },
  };

  const rf = asObject(s.refine);
  const refine = {
    ...rf,
    enabled: false,
    decontaminate: false,
    transparent: rf.transparent !== false,
    bg: exactRgb(rf.bg, d.refine.bg),
  };

  const ac = asObject(s.autocenter);
  const autocenter = {
    ...ac,
    enabled: false,
    width: clampWhole(ac.width, 0, MAX_SIDE, d.autocenter.width),
    height: clampWhole(ac.height, 0, MAX_SIDE, d.autocenter.height),
    paddingPct: clamp(ac.paddingPct, 0, 40, d.autocenter.paddingPct),
    allowUpscale: ac.allowUpscale === true,
    background: oneOf(ac.background, enumNames.Background, d.autocenter.background),
    color: exactRgb(ac.color, d.autocenter.color),
    alphaThreshold: clampWhole(ac.alphaThreshold, 1, 254, d.autocenter.alphaThreshold),
    ignoreHaze: ac.ignoreHaze !== false,
  };

  return {
    ...s,
    compress,
    rename,
    crop,
    watermark: normalizeWatermark(s.watermark),
    enhance,
    refine,
    autocenter,
  };
}
