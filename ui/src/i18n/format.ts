// How the page writes sizes, dimensions, durations, file names and colours. Pure.
import type { Rgb } from "../ipc/records";

const units = ["KB", "MB", "GB", "TB"];

export function formatBytes(bytes: unknown): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "–";
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value >= 100 ? value.toFixed(0) : value.toFixed(1)} ${units[unit]}`;
}

export function formatDims(width: number, height: number): string {
  return `${width} × ${height}`;
}

export function formatDuration(ms: number): string {
  const s = Math.round(ms / 1000);
  if (s < 60) return `${(ms / 1000).toFixed(1)} s`;
  return `${Math.floor(s / 60)}m ${s % 60}s`;
}

export function fileName(path: string): string {
  const last = path.split(/[\\/]/).pop() ?? "";
  return last === "" ? path : last;
}

/** The text cut in its middle to `limit` characters, joined by "…". */
export function middleEllipsis(text: string, limit = 38): string {
  const chars = [...text];
  if (chars.length <= limit) return text;
  const n = Math.floor((limit - 1) / 2);
  return `${chars.slice(0, n).join("")}…${chars.slice(chars.length - n).join("")}`;
}

export function rgbToHex(rgb: Rgb): string {
  return `#${rgb.map((c) => Math.round(c).toString(16).padStart(2, "0")).join("")}`;
}

export function hexToRgb(text: string): Rgb {
  const m = /^#?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(text);
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : [255, 255, 255];
}
