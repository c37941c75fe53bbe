// The one store of what several views share, and the stored preferences it starts from and keeps
// written. Views read it through useShared (state/hooks.ts) and change it with `set`; a change that
// leaves every value as it was tells nobody. The page's single thread only.
import type { Lang } from "../i18n/texts";
import { readPreference, writeStored, type StoredKey, type StoredValues } from "./storage";

export const viewIds = ["workspace", "ai", "jobs", "presets", "help", "settings"] as const;
export type ViewId = (typeof viewIds)[number];

export interface SharedState {
  /** The view shown; not kept across restarts. */
  view: ViewId;
  lang: Lang;
}

/** Which shared values are preferences, under which storage key. */
const persisted = {
  lang: "lumeto.lang",
} as const satisfies { [S in keyof SharedState]?: StoredKey };
type Persisted = typeof persisted;

export interface Store {
  get(): SharedState;
  set(patch: Partial<SharedState>): void;
  /** Calls `listener` after every change; returns the means to stop. */
  subscribe(listener: (state: SharedState) => void): () => void;
}

export function createStore(initial: SharedState): Store {
  let state = initial;
  const listeners = new Set<(s: SharedState) => void>();
  return {
    get: () => state,
    set(patch) {
      const changed = (Object.keys(patch) as (keyof SharedState)[]).some((k) => !Object.is(patch[k], state[k]));
      if (!changed) return;
      state = { ...state, ...patch };
      for (const l of [...listeners]) l(state);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The state a fresh page starts with: the stored preferences, everything else at its default. */
export function initialState(): SharedState {
  const stored = Object.fromEntries(
    Object.entries(persisted).map(([field, key]) => [field, readPreference(key)]),
  ) as { [S in keyof Persisted]: StoredValues[Persisted[S]] };
  return { view: "workspace", ...stored };
}

/** Writes the preferences now and again whenever one changes; returns the means to stop. */
export function persistPreferences(store: Store): () => void {
  let written: Partial<SharedState> = {};
  const write = (state: SharedState) => {
    for (const [field, key] of Object.entries(persisted) as [keyof Persisted, StoredKey][]) {
      if (Object.hasOwn(written, field) && Object.is(written[field], state[field])) continue;
      writeStored(key, state[field]);
      written = { ...written, [field]: state[field] };
    }
  };
  write(store.get());
  return store.subscribe(write);
}
