// The page's one background-removal job as the page follows it: started and cancelled here, fed by
// the back end's "lumeto-ai" and "lumeto-ai-done" events. Made once per page, on first use, and
// kept as long as the page, so a job started in the Workspace is still followed while another view
// shows. Views subscribe and redraw on every change. The page's single thread; the page trusts the
// back end to run one job at a time and checks no job id on events.
import { invoke } from "../../ipc/commands";
import { onAiDone, onAiProgress } from "../../ipc/events";
import type { AiDonePayload, AiProgressPayload, AiStatus } from "../../ipc/records";

export interface AiFailure {
  path: string;
  message: string;
}

export interface AiJobState {
  /** The last answer of ai_status, or null. */
  status: AiStatus | null;
  running: boolean;
  /** Raised for every picture the job gave a new mask. */
  masksVersion: number;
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

/** What the store needs of the back end; tests hand in their own. */
export interface AiBackEnd {
  status(): Promise<AiStatus>;
  start(paths: string[], overwrite: boolean): Promise<number>;
  cancel(jobId: number): Promise<unknown>;
  onProgress(h: (p: AiProgressPayload) => void): () => void;
  onDone(h: (p: AiDonePayload) => void): () => void;
}

export interface AiJobStore {
  get(): AiJobState;
  subscribe(listener: (s: AiJobState) => void): () => void;
  startBackgroundRemoval(paths: string[], overwrite: boolean): Promise<void>;
  cancelBackgroundRemoval(): Promise<void>;
  /** Asks ai_status again; a failure keeps the last answer. */
  refreshStatus(): Promise<void>;
}

/** What a new run starts from: no progress, no failures, no outcome yet. */
const fresh: Omit<AiJobState, "status" | "running" | "masksVersion"> = {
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

const idle: AiJobState = { status: null, running: false, masksVersion: 0, ...fresh };

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createAiJobStore(backEnd: AiBackEnd): AiJobStore {
  let state = idle;
  const listeners = new Set<(s: AiJobState) => void>();
  const set = (patch: Partial<AiJobState>) => {
    state = { ...state, ...patch };
    for (const l of [...listeners]) l(state);
  };
  const refreshStatus = () =>
    backEnd.status().then(
      (status) => set({ status }),
      () => undefined,
    );

  backEnd.onProgress((p) => {
    if (p.phase === "loading") return set({ loading: true });
    if (p.phase === "start") return set({ loading: false, index: p.index, total: p.total, currentPath: p.path });
    const patch: Partial<AiJobState> = { finished: state.finished + 1 };
    if (p.status === "done") patch.masksVersion = state.masksVersion + 1;
    else if (p.status === "skipped-alpha") patch.skippedAlpha = state.skippedAlpha + 1;
    else if (p.status === "failed") patch.failures = [...state.failures, { path: p.path, message: p.message ?? "" }];
    set(patch);
  });
  backEnd.onDone((p) => {
    set({ running: false, cancelling: false, loading: false, currentPath: null, lastDone: p, error: p.error ?? null });
    void refreshStatus();
  });
  void refreshStatus();

  return {
    get: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    refreshStatus,
    async startBackgroundRemoval(paths, overwrite) {
      if (state.running || paths.length === 0) return;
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
      if (!state.running || state.jobId === null || state.cancelling) return;
      set({ cancelling: true });
      await backEnd.cancel(state.jobId).catch(() => undefined);
    },
  };
}

let pageStore: AiJobStore | null = null;

/** The page's store, made on first use over the real back end. */
export function aiJobStore(): AiJobStore {
  pageStore ??= createAiJobStore({
    status: () => invoke("ai_status"),
    start: (paths, overwrite) => invoke("ai_remove_background", { paths, overwrite }),
    cancel: (jobId) => invoke("ai_cancel", { jobId }),
    onProgress: onAiProgress,
    onDone: onAiDone,
  });
  return pageStore;
}
