// The Workspace's picture list operations beyond import (state/actions.ts): picking with the
// Shift and Ctrl/Cmd rules, select all, removal from the list and clearing it. Nothing here
// touches a file on disk. The page's single thread.
import type { SharedState, Store } from "./store";

export interface PickModifiers {
  shift?: boolean;
  ctrl?: boolean;
  meta?: boolean;
}

type Selection = Pick<SharedState, "pictures" | "selection" | "active" | "anchor">;

/** The selection after picking `path`; the picked picture always becomes the active one. */
export function picked(
  s: Selection,
  path: string,
  mods: PickModifiers,
): Pick<SharedState, "selection" | "active" | "anchor"> {
  if (mods.shift && s.anchor !== null) {
    const from = s.pictures.findIndex((p) => p.path === s.anchor);
    const to = s.pictures.findIndex((p) => p.path === path);
    if (from >= 0 && to >= 0) {
      const [lo, hi] = from <= to ? [from, to] : [to, from];
      return { active: path, anchor: s.anchor, selection: s.pictures.slice(lo, hi + 1).map((p) => p.path) };
    }
  }
  if (mods.ctrl || mods.meta) {
    const selection = s.selection.includes(path) ? s.selection.filter((p) => p !== path) : [...s.selection, path];
    return { active: path, anchor: path, selection };
  }
  return { active: path, anchor: path, selection: [path] };
}

export function pick(store: Store, path: string, mods: PickModifiers = {}): void {
  store.set(picked(store.get(), path, mods));
}

export function selectAll(store: Store): void {
  store.set({ selection: store.get().pictures.map((p) => p.path) });
}

/** Takes the selected pictures off the list; the anchor stays, so a later Shift pick falls back. */
export function removeSelected(store: Store): void {
  const s = store.get();
  if (s.selection.length === 0) return;
  const gone = new Set(s.selection);
  store.set({
    pictures: s.pictures.filter((p) => !gone.has(p.path)),
    active: s.active !== null && gone.has(s.active) ? null : s.active,
    selection: [],
  });
}

export function clearList(store: Store): void {
  store.set({ pictures: [], selection: [], rejected: [], active: null, anchor: null });
}
