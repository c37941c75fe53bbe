// The one-line summary each Inspector section shows in its header, so a closed section still tells
// what it will do. Pure: the recipe and options in, the text out.
import type { TextKey, Translate } from "../../../i18n/texts";
import type {
  AutoCenterOptions,
  CropOptions,
  EnhanceOptions,
  FontListEntry,
  FormatChoice,
  RenameOptions,
  ResizeOptions,
  WatermarkOptions,
} from "../../../ipc/records";
import { isWholePicture } from "./cropMath";

export const KB = 1024;
export const MB = 1024 * 1024;

/** A number rounded to 6 decimals with the trailing zeros dropped: 1.5, 300, 2048.000977. */
export function plainNumber(n: number): string {
  return String(Number(n.toFixed(6)));
}

/** The mode's label without a parenthesised tail. */
function modeLabel(t: Translate, mode: ResizeOptions["mode"]): string {
  return t(`rs.${mode}` as TextKey)
    .replace(/\s*\([^)]*\)\s*$/, "")
    .trim();
}

export function resizeSummary(t: Translate, o: ResizeOptions): string {
  const side = (n: number) => (n > 0 ? String(n) : t("rs.auto"));
  const size = `${side(o.width)} × ${side(o.height)}`;
  return o.keepAspect && o.width > 0 && o.height > 0 ? `${size} · ${modeLabel(t, o.mode)}` : size;
}

export function cropSummary(t: Translate, crop: CropOptions): string {
  if (!crop.enabled) return t("acc.off");
  const free = crop.aspect.kind !== "ratio";
  const shape = crop.aspect.kind === "ratio" ? `${crop.aspect.w}:${crop.aspect.h}` : t("crop.free");
  return free && isWholePicture(crop.rect) ? shape : `${shape} · ${t("acc.custom")}`;
}

const lightKeys = ["brightness", "contrast", "saturation", "exposure", "highlights", "shadows"] as const;

export function enhanceSummary(t: Translate, e: EnhanceOptions): string {
  if (!e.enabled) return t("acc.off");
  const items: string[] = [];
  if (e.auto.enabled && e.auto.strength > 0) items.push(t("enh.sumAuto", { n: Math.round(e.auto.strength) }));
  for (const key of lightKeys) {
    const v = e.light[key];
    if (v === 0) continue;
    const shown = key === "exposure" ? `${(Math.round(v * 10) / 10).toFixed(1)} EV` : String(Math.round(v));
    items.push(`${t(`enh.${key}`)} ${v > 0 ? "+" : ""}${shown}`);
  }
  if (e.sharpen.enabled && e.sharpen.amount > 0) items.push(t("enh.sumSharpen", { n: Math.round(e.sharpen.amount) }));
  if (e.deblur.enabled && e.deblur.strength > 0) items.push(t("enh.sumDeblur", { n: Math.round(e.deblur.strength) }));
  if (items.length === 0) return t("enh.sumNone");
  if (items.length <= 3) return items.join(" · ");
  return `${items.slice(0, 3).join(" · ")} · ${t("enh.sumMore", { n: items.length - 3 })}`;
}

export function autocenterSummary(t: Translate, a: AutoCenterOptions): string {
  if (!a.enabled) return t("ac.sumOff");
  const side = (n: number) => (n > 0 ? n : "—");
  return t("ac.sumOn", { w: side(a.width), h: side(a.height), p: Math.round(a.paddingPct) });
}

const oneDecimal = (n: number) => String(Math.round(n * 10) / 10);

export function watermarkSummary(t: Translate, w: WatermarkOptions, fonts: readonly FontListEntry[]): string {
  if (!w.enabled) return t("acc.off");
  const isText = w.kind === "text";
  const hasText = w.text.content.trim() !== "";
  const hasLogo = w.image.path !== "";
  if (w.mode === "tiled") {
    const content = isText ? (hasText ? t("wm.text") : t("acc.noText")) : hasLogo ? t("acc.logo") : t("acc.noLogo");
    const pattern = w.tile.pattern === "grid" ? t("wm.patGrid") : t("wm.patStag");
    return [t("acc.tiled"), content, pattern, `${Math.round(w.tile.spacingPct)}%`].join(" · ");
  }
  if (isText) {
    const font = fonts.find((f) => f.id === w.text.font)?.name ?? w.text.font;
    return [t("acc.single"), t("wm.text"), hasText ? font : t("acc.noText"), `${oneDecimal(w.text.sizePct)}%`].join(
      " · ",
    );
  }
  const where = !hasLogo ? t("acc.noLogo") : w.place.custom ? t("acc.custom") : t(`acc.a.${w.place.anchor}`);
  return [t("acc.single"), t("acc.logo"), where, `${Math.round(w.image.widthPct)}%`].join(" · ");
}

export function formatName(t: Translate, f: FormatChoice): string {
  return { source: t("rs.formatSource"), jpeg: "JPEG", png: "PNG", webp: "WebP" }[f];
}

/** The size target applies to JPEG outputs: the format JPEG, or the source's when it is one. */
export const targetApplies = (f: FormatChoice) => f === "jpeg" || f === "source";

export function targetText(bytes: number): string {
  return bytes >= MB && bytes % MB === 0 ? `${bytes / MB} MB` : `${plainNumber(bytes / KB)} KB`;
}

export function compressSummary(t: Translate, target: number | null, format: FormatChoice): string {
  if (!targetApplies(format)) return t("acc.cpNA", { fmt: formatName(t, format) });
  if (target === null) return t("acc.off");
  return `${formatName(t, format)} · ${t("acc.target", { size: targetText(target) })}`;
}

export function renameSummary(t: Translate, r: RenameOptions): string {
  if (!r.enabled) return t("acc.off");
  const parts: string[] = [];
  if (r.prefix !== "") parts.push(t("acc.rnPrefix", { p: r.prefix }));
  if (r.suffix !== "") parts.push(t("acc.rnSuffix", { s: r.suffix }));
  if (r.numbering) parts.push(t("acc.rnNumber"));
  return parts.length === 0 ? t("acc.rnKeep") : parts.join(" · ");
}
