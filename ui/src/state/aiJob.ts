// The page's one background-removal job: its record (`AiJobState`, kept in the shared store as
// `ai`), starting and cancelling it, and the back end's "lumeto-ai" and "lumeto-ai-done" events
// followed from the root for the page's life, so that what a job does reaches the store while any
// view shows. Every picture the job gives a new mask raises the store's `maskVersion`; a job that
// finished pictures switches the background step of the recipe on, once, when its result
// arrives, and what the user chooses later stays. The page's single thread; the page trusts the
// back end to run one job at a time and checks no job id on events.
import { messageOf } from "../i18n/errorText";
import { invoke } from "../ipc/commands";
import { onAiDone, onAiProgress } from "../ipc/events";
import type { AiDonePayload, AiProgressPayload, AiStatus } from "../ipc/records";
import { onePerStore } from "./perStore";
import type { Store } from "./store";

export interface AiFailure {
  path: string;
  message: string;
}

export interface AiJobState {
  /** The last answer of ai_status, or null. */
  status: AiStatus | null;
  running: boolean;
  cancelling: boolean;
  jobId: number | null;
  total: number;
  /** 1-based number of the picture in work. */
  index: number;
  finished: number;
  currentPath: string | null;
  /** The model is being loaded before the first picture. */
  loading: boolean;
  skippedAlpha: number;
  failures: AiFailure[];
  lastDone: AiDonePayload | null;
  error: string | null;
}

/** What the job needs of the back end; tests hand in their own. */
export interface AiBackEnd {
  status(): Promise<AiStatus>;
  start(paths: string[], overwrite: boolean): Promise<number>;
  cancel(jobId: number): Promise<unknown>;
  onProgress(h: (p: AiProgressPayload) => void): () => void;
  onDone(h: (p: AiDonePayload) => void): () => void;
}

export interface AiJobController {
  startBackgroundRemoval(paths: string[], overwrite: boolean): Promise<void>;
  cancelBackgroundRemoval(): Promise<void>;
  /** Asks ai_status again; a failure keeps the last answer. */
  refreshStatus(): Promise<void>;
  /** Listens to the back end's job events and asks for the status; returns the means to stop. */
  follow(): () => void;
}

/** What a new run starts from: no progress, no failures, no outcome yet. */
const fresh: Omit<AiJobState, "status" | "running"> = {
  cancelling: false,
  jobId: null,
  total: 0,
  index: 0,
  finished: 0,
  currentPath: null,
  loading: false,
  skippedAlpha: 0,
  failures: [],
  lastDone: null,
  error: null,
};

export function idleAiJob(): AiJobState {
  return { status: null, running: false, ...fresh };
}

const hostBackEnd: AiBackEnd = {
  status: () => invoke("ai_status"),
  start: (paths, overwrite) => invoke("ai_remove_background", { paths, overwrite }),
  cancel: (jobId) => invoke("ai_cancel", { jobId }),
  onProgress: onAiProgress,
  onDone: onAiDone,
};

export function createAiJobController(store: Store, backEnd: AiBackEnd = hostBackEnd): AiJobController {
  const job = () => store.get().ai;
  const set = (patch: Partial<AiJobState>) => store.set({ ai: { ...job(), ...patch } });
  const refreshStatus = () =>
    backEnd.status().then(
      (status) => set({ status }),
      () => undefined,
    );

  const progress = (p: AiProgressPayload) => {
    if (p.phase === "loading") return set({ loading: true });
    if (p.phase === "start") return set({ loading: false, index: p.index, total: p.total, currentPath: p.path });
    const s = job();
    const patch: Partial<AiJobState> = { finished: s.finished + 1 };
    if (p.status === "skipped-alpha") patch.skippedAlpha = s.skippedAlpha + 1;
    else if (p.status === "failed") patch.failures = [...s.failures, { path: p.path, message: p.message ?? "" }];
    set(patch);
    if (p.status === "done") store.set({ maskVersion: store.get().maskVersion + 1 });
  };
  const done = (p: AiDonePayload) => {
    set({ running: false, cancelling: false, loading: false, currentPath: null, lastDone: p, error: p.error ?? null });
    const { edit } = store.get();
    if (p.done > 0 && !edit.refine.enabled) store.set({ edit: { ...edit, refine: { ...edit.refine, enabled: true } } });
    void refreshStatus();
  };

  return {
    refreshStatus,
    async startBackgroundRemoval(paths, overwrite) {
      if (job().running || paths.length === 0) return;
      set({ ...fresh, running: true, total: paths.length });
      try {
        const jobId = await backEnd.start(paths, overwrite);
        // A job that ended before its id arrived keeps its outcome.
        set({ jobId });
      } catch (e) {
        set({ running: false, error: messageOf(e) });
      }
    },
    async cancelBackgroundRemoval() {
      const s = job();
      if (!s.running || s.jobId === null || s.cancelling) return;
      set({ cancelling: true });
      await backEnd.cancel(s.jobId).catch(() => undefined);
    },
    follow() {
      const stopProgress = backEnd.onProgress(progress);
      const stopDone = backEnd.onDone(done);
      void refreshStatus();
      return () => {
        stopProgress();
        stopDone();
      };
    },
  };
}

/** The store's one background-removal controller, over `backEnd` (the host's unless a test gives
 * its own) when this is the first call for the store. */
export const aiJobController = onePerStore((store, backEnd?: AiBackEnd) => createAiJobController(store, backEnd));
