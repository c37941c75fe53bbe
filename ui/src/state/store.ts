// The one store of what several views share, and the stored preferences it starts from and keeps
// written. Views read it through useShared (state/hooks.ts) and change it with `set`; a change that
// leaves every value as it was tells nobody. The page's single thread only.
import { languages, type Lang } from "../i18n/texts";
import type { EditOptions, InputItem, RejectedInput, ResizeOptions } from "../ipc/records";
import { idleAiJob, type AiJobState } from "./aiJob";
import { idleJob, type ExportJob } from "./jobs";
import { normalizeEdit, normalizeOptions } from "./recipe";
import { readPreference, writeStored, type StoredKey, type StoredValues } from "./storage";
import type { Toast } from "./toast";
import { idleUpdate, type UpdateView } from "./update";

export const viewIds = ["workspace", "ai", "jobs", "presets", "help", "settings"] as const;
export type ViewId = (typeof viewIds)[number];

export type Theme = StoredValues["lumeto.theme"];
export const themes: readonly Theme[] = ["system", "light", "dark"];
/** The worker counts one may choose besides automatic (null). */
export const workerChoices = [1, 2, 3, 4, 6, 8] as const;
export type InspectorTab = "edit" | "export";

export interface SharedState {
  /** The view shown; not kept across restarts. */
  view: ViewId;
  lang: Lang;
  theme: Theme;
  /** Parallel export workers; null for automatic. */
  workers: number | null;
  options: ResizeOptions;
  edit: EditOptions;
  outDir: string | null;
  /** Which Inspector sections are open. */
  acc: Record<string, boolean>;
  tab: InspectorTab;
  /** The imported pictures in import order; a path occurs once. */
  pictures: InputItem[];
  /** The selected pictures' paths in the order they were picked; may be empty. */
  selection: string[];
  /** The picture the preview shows and per-picture controls use. */
  active: string | null;
  /** Where a Shift range starts; never shown. */
  anchor: string | null;
  /** Files the last import refused. */
  rejected: RejectedInput[];
  importing: boolean;
  toast: Toast | null;
  /** Files are dragged over the window. */
  dragOver: boolean;
  bugReportOpen: boolean;
  /** The background-removal job the page follows (state/aiJob.ts); idle until the first. */
  ai: AiJobState;
  /** The updater as the page knows it (state/update.ts). */
  update: UpdateView;
  /** The export the page follows (state/jobs.ts); idle until the first. */
  job: ExportJob;
  /** The job sheet is to be shown over the Workspace. */
  jobSheet: boolean;
  /** Raised after every finished export; the Batch Jobs view reloads the history on it. */
  historyVersion: number;
  /** The program's version as the back end reports it; null until it has. */
  appVersion: string | null;
  /** Raised whenever a picture's saved mask may have changed; previews and the mask status follow it. */
  maskVersion: number;
  /** Path → the picture has a saved mask; null until the first answer since the page started. */
  maskStatus: Record<string, boolean> | null;
  /** The mask editor asked for, shown while its picture is the active one. */
  maskEditor: MaskEditorRequest | null;
}

export interface MaskEditorRequest {
  path: string;
  tool: "erase" | "restore";
  /** The brush size as a percentage of the slider. */
  sizePct: number;
}

/** Which shared values are preferences, under which storage key. */
const persisted = {
  lang: "lumeto.lang",
  theme: "lumeto.theme",
  workers: "lumeto.workers",
  options: "lumeto.options",
  edit: "lumeto.edit",
  outDir: "lumeto.outDir",
  acc: "lumeto.acc",
} as const satisfies { [S in keyof SharedState]?: StoredKey };
type Persisted = typeof persisted;

/** Inspector sections open on a fresh start: resize alone. */
export const defaultOpenSections: Readonly<Record<string, boolean>> = {
  resize: true,
  autocenter: false,
  refine: false,
  crop: false,
  enhance: false,
  enhanceAdv: false,
  resizeAdv: false,
  wm: false,
  wmMore: false,
  compress: false,
  rename: false,
};

// What storage gave back, checked: a value of the wrong kind reads as the default.
const repair: { [S in keyof Persisted]: (v: StoredValues[Persisted[S]]) => SharedState[S] } = {
  lang: (v) => (languages.includes(v) ? v : "th"),
  theme: (v) => (themes.includes(v) ? v : "system"),
  workers: (v) => ((workerChoices as readonly unknown[]).includes(v) ? v : null),
  options: (v) => normalizeOptions(v),
  edit: (v) => normalizeEdit(v),
  outDir: (v) => (typeof v === "string" && v !== "" ? v : null),
  acc: (v) => {
    const open: Record<string, boolean> = { ...defaultOpenSections };
    if (typeof v === "object" && v !== null && !Array.isArray(v)) {
      for (const [k, b] of Object.entries(v)) if (typeof b === "boolean") open[k] = b;
    }
    return open;
  },
};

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
    Object.entries(persisted).map(([field, key]) => [
      field,
      (repair[field as keyof Persisted] as (v: unknown) => unknown)(readPreference(key)),
    ]),
  ) as { [S in keyof Persisted]: SharedState[S] };
  return {
    view: "workspace",
    tab: "edit",
    pictures: [],
    selection: [],
    active: null,
    anchor: null,
    rejected: [],
    importing: false,
    toast: null,
    dragOver: false,
    bugReportOpen: false,
    ai: idleAiJob(),
    update: idleUpdate(),
    job: idleJob(),
    jobSheet: false,
    historyVersion: 0,
    appVersion: null,
    maskVersion: 0,
    maskStatus: null,
    maskEditor: null,
    ...stored,
  };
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

/** The pictures the Inspector works on: the selected ones in list order, or all when none is. */
export function scopePictures(state: Pick<SharedState, "pictures" | "selection">): InputItem[] {
  if (state.selection.length === 0) return state.pictures;
  const selected = new Set(state.selection);
  return state.pictures.filter((p) => selected.has(p.path));
}
