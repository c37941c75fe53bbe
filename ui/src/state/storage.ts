import type { Lang } from "../i18n/texts";

// The page's own preferences, as JSON text under "lumeto."-prefixed keys. A missing, damaged or
// unreachable value reads as the default; a failed write is dropped.
export function readStored<T>(key: string, fallback: T): T {
  try {
    const text = globalThis.localStorage?.getItem(key);
    if (text === null || text === undefined) return fallback;
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function writeStored(key: string, value: unknown): void {
  try {
    globalThis.localStorage?.setItem(key, JSON.stringify(value));
  } catch {
    // Full or disabled storage must never stop the page.
  }
}

/** What the page keeps under each of its keys. */
export interface StoredValues {
  "lumeto.lang": Lang;
  "lumeto.theme": "system" | "light" | "dark";
  /** Parallel export workers; null for automatic. */
  "lumeto.workers": number | null;
  /** Output options, overlaid on the defaults key by key. */
  "lumeto.options": Record<string, unknown>;
  /** The edit recipe, repaired section by section when read back. */
  "lumeto.edit": Record<string, unknown>;
  "lumeto.outDir": string | null;
  /** Which Inspector sections are open. */
  "lumeto.acc": Record<string, boolean>;
  "lumeto.gallery.mode": "grid" | "list";
  /** Gallery cell width in pixels. */
  "lumeto.gallery.size": number;
  /** Gallery panel height in pixels. */
  "lumeto.gallery.h": number;
  /** The size target as last typed; null when none was kept. */
  "lumeto.compressDraft": { text: string; unit: "KB" | "MB" } | null;
}

export type StoredKey = keyof StoredValues;

const storedDefaults: { [K in StoredKey]: () => StoredValues[K] } = {
  "lumeto.lang": () => "th",
  "lumeto.theme": () => "system",
  "lumeto.workers": () => null,
  "lumeto.options": () => ({}),
  "lumeto.edit": () => ({}),
  "lumeto.outDir": () => null,
  "lumeto.acc": () => ({}),
  "lumeto.gallery.mode": () => "grid",
  "lumeto.gallery.size": () => 120,
  "lumeto.gallery.h": () => 280,
  "lumeto.compressDraft": () => null,
};

export const storedKeys = Object.keys(storedDefaults) as StoredKey[];

/** The value under one of the page's own keys, or that key's default (a fresh copy each time). */
export function readPreference<K extends StoredKey>(key: K): StoredValues[K] {
  return readStored(key, storedDefaults[key]());
}
