// The built-in output sizes, shared by the Presets view, the Inspector's quick sizes and the
// auto-centre canvas sizes (the last two leave out the automatic-height one). A height of 0
// means automatic.
import type { ResizeOptions } from "../ipc/records";

export type PresetKind = "square" | "wide" | "autoH";

export interface SizePreset {
  id: string;
  width: number;
  height: number;
  kind: PresetKind;
}

export const sizePresets: readonly SizePreset[] = [
  { id: "sq800", width: 800, height: 800, kind: "square" },
  { id: "sq1000", width: 1000, height: 1000, kind: "square" },
  { id: "sq1200", width: 1200, height: 1200, kind: "square" },
  { id: "sq1600", width: 1600, height: 1600, kind: "square" },
  { id: "sq2000", width: 2000, height: 2000, kind: "square" },
  { id: "w1280", width: 1280, height: 720, kind: "wide" },
  { id: "w1920", width: 1920, height: 1080, kind: "wide" },
  { id: "auto1200", width: 1200, height: 0, kind: "autoH" },
];

/** The presets with a fixed height: the quick sizes and the canvas sizes. */
export const fixedSizePresets = sizePresets.filter((p) => p.kind !== "autoH");

/** The options fit the picture into the preset's size, keeping its aspect. */
export function presetInUse(p: SizePreset, o: ResizeOptions): boolean {
  return o.width === p.width && o.height === p.height && o.keepAspect && o.mode === "fit";
}

/** The options with the preset's size, fitted with the aspect kept; nothing else changes. */
export function applyPreset(p: SizePreset, o: ResizeOptions): ResizeOptions {
  return { ...o, width: p.width, height: p.height, keepAspect: true, mode: "fit" };
}
