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
