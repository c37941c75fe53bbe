// The export the page follows: its record (`ExportJob`), how the back end's progress and done
// events change it, and starting and cancelling it. One export is followed at a time. The record
// is always current; the views see a copy in the shared store, redrawn at most every 120 ms while
// progress pours in and at once for everything else. The page's single thread.
//
// A job is idle → running → (cancelling) → done, and running again at the next export. Only a
// failed start_batch makes it idle again: a cancel that fails leaves the job running (it is still
// running in the back end) so that its events are followed and it can be cancelled again.
import { messageOf } from "../i18n/errorText";
import { issueText } from "../i18n/watermarkIssues";
import { translator, type Translate } from "../i18n/texts";
import { invoke, logEvent } from "../ipc/commands";
import { onBatchDone, onBatchProgress } from "../ipc/events";
import { openDialog } from "../ipc/host";
import type {
  BatchDonePayload,
  BatchProgressPayload,
  BatchSummary,
  EditOptions,
  ItemOutcome,
  ResizeOptions,
  WatermarkIssue,
  WatermarkOptions,
} from "../ipc/records";
import { showToast } from "./actions";
import { onePerStore } from "./perStore";
import type { SharedState, Store } from "./store";
import type { Toast } from "./toast";

export type JobStatus = "idle" | "running" | "cancelling" | "done";

export interface ExportJob {
  id: number | null;
  status: JobStatus;
  /** Pictures sent; replaced by the "started" event's total. */
  total: number;
  /** Outcomes with ok; after the end the summary's succeeded. */
  done: number;
  failed: number;
  /** When the user started the export, in milliseconds of the page's clock. */
  startedAt: number;
  outDir: string;
  /** Newest first, at most RECENT_LIMIT. */
  recent: ItemOutcome[];
  failures: ItemOutcome[];
  summary: BatchSummary | null;
  reportPath: string | null;
}

export const RECENT_LIMIT = 500;
export const REDRAW_MS = 120;

export function idleJob(): ExportJob {
  return {
    id: null,
    status: "idle",
    total: 0,
    done: 0,
    failed: 0,
    startedAt: 0,
    outDir: "",
    recent: [],
    failures: [],
    summary: null,
    reportPath: null,
  };
}

export const isBusy = (job: Pick<ExportJob, "status">) => job.status === "running" || job.status === "cancelling";

/** A progress event applied to the job in place; false when it is not this job's. */
export function applyProgress(job: ExportJob, p: BatchProgressPayload): boolean {
  if (job.status === "idle" || job.status === "done") return false;
  if (job.id !== null && job.id !== p.jobId) return false;
  job.id = p.jobId;
  const e = p.event;
  if (e.type === "started") job.total = e.total;
  else if (e.type === "itemFinished") {
    if (e.outcome.ok) job.done += 1;
    else {
      job.failed += 1;
      job.failures = [...job.failures, e.outcome];
    }
    job.recent = [e.outcome, ...job.recent.slice(0, RECENT_LIMIT - 1)];
  }
  return true;
}

/** The done event applied to the job in place; false when it is not this job's. An idle page
 * follows no job, so a done event then (of a job started before a reload) is not taken up. */
export function applyDone(job: ExportJob, p: BatchDonePayload): boolean {
  if (job.status === "idle") return false;
  if (job.id !== null && job.id !== p.jobId) return false;
  Object.assign(job, {
    id: p.jobId,
    status: "done",
    summary: p.summary,
    reportPath: p.reportPath,
    done: p.summary.succeeded,
    failed: p.summary.failed,
    failures: p.summary.failures,
  });
  return true;
}

/** What the controller asks of the world; the tests give their own. */
export interface JobDeps {
  startBatch(
    paths: string[],
    options: ResizeOptions,
    edit: EditOptions | null,
    outDir: string,
    workers: number | null,
  ): Promise<number>;
  cancelBatch(jobId: number): Promise<boolean>;
  watermarkCheck(watermark: WatermarkOptions): Promise<WatermarkIssue[]>;
  openDialog: typeof openDialog;
  log: typeof logEvent;
  now: () => number;
}

const hostDeps: JobDeps = {
  startBatch: (paths, options, edit, outDir, workers) =>
    invoke("start_batch", { paths, options, edit, outDir, workers }),
  cancelBatch: (jobId) => invoke("cancel_batch", { jobId }),
  watermarkCheck: (watermark) => invoke("watermark_check", { watermark }),
  openDialog,
  log: logEvent,
  now: () => Date.now(),
};

export interface JobController {
  /** Exports the selected pictures (in list order) or all of them. */
  start(which: "selected" | "all"): Promise<void>;
  cancel(): void;
  /** Listens to the back end's export events; returns the means to stop. */
  follow(): () => void;
  /** The record as it is now, ahead of the store's copy. */
  current(): ExportJob;
}

/** Asks for the output folder; a chosen folder becomes the output folder and is returned. */
export async function chooseOutDir(
  store: Store,
  t: Translate,
  deps: Pick<JobDeps, "openDialog"> = hostDeps,
): Promise<string | null> {
  const answer = await deps.openDialog({ directory: true, multiple: false, title: t("rs.folder") }).catch(() => null);
  const path = Array.isArray(answer) ? (answer[0] ?? null) : answer;
  if (!path) return null;
  store.set({ outDir: path });
  return path;
}

export function createJobController(store: Store, deps: JobDeps = hostDeps): JobController {
  let job = store.get().job;
  let redraw: ReturnType<typeof setTimeout> | null = null;
  const t = () => translator(store.get().lang);
  const error = (text: Toast["text"]) => showToast(store, { kind: "error", text });
  const failed = (e: unknown) => {
    const message = messageOf(e);
    error(() => message);
  };

  const publish = (patch: Partial<SharedState> = {}) => store.set({ ...patch, job: { ...job } });
  const publishSoon = () => {
    if (redraw !== null) return;
    redraw = setTimeout(() => {
      redraw = null;
      publish();
    }, REDRAW_MS);
  };

  async function sendCancel(target: ExportJob, id: number) {
    try {
      await deps.cancelBatch(id);
    } catch (e) {
      deps.log("error", `cancel_batch failed: ${messageOf(e)}`);
      if (job === target && target.status === "cancelling") target.status = "running";
      publish();
      failed(e);
    }
  }

  return {
    current: () => job,

    async start(which) {
      const s = store.get();
      const chosen = new Set(s.selection);
      const pictures = which === "all" ? s.pictures : s.pictures.filter((p) => chosen.has(p.path));
      if (pictures.length === 0 || !(s.options.width > 0 || s.options.height > 0) || isBusy(job)) return;
      if (s.edit.watermark.enabled) {
        let blocking;
        try {
          blocking = (await deps.watermarkCheck(s.edit.watermark)).find((i) => i.blocking);
        } catch (e) {
          const message = messageOf(e);
          return error((t) => `${t("wm.blocked")} ${message}`);
        }
        if (blocking) return error((t) => `${t("wm.blocked")} ${issueText(t, blocking)}`);
      }
      const folder = store.get().outDir ?? (await chooseOutDir(store, t(), deps));
      // A second press while the first waited on the check or the dialog starts nothing.
      if (!folder || isBusy(job)) return;
      const started: ExportJob = {
        ...idleJob(),
        status: "running",
        total: pictures.length,
        startedAt: deps.now(),
        outDir: folder,
      };
      job = started;
      publish({ jobSheet: true });
      try {
        const id = await deps.startBatch(
          pictures.map((p) => p.path),
          s.options,
          s.edit,
          folder,
          store.get().workers,
        );
        if (job !== started) return;
        if (started.id === null) started.id = id;
        publish();
        if (started.id === id && started.status === "cancelling") await sendCancel(started, id);
      } catch (e) {
        if (job !== started) return;
        deps.log("error", `start_batch failed: ${messageOf(e)}`);
        job = idleJob();
        publish({ jobSheet: false });
        failed(e);
      }
    },

    cancel() {
      if (job.status !== "running") return;
      job.status = "cancelling";
      publish();
      if (job.id !== null) void sendCancel(job, job.id);
    },

    follow() {
      const stopProgress = onBatchProgress((p) => {
        if (applyProgress(job, p)) publishSoon();
      });
      const stopDone = onBatchDone((p) => {
        if (applyDone(job, p)) publish({ historyVersion: store.get().historyVersion + 1 });
      });
      return () => {
        stopProgress();
        stopDone();
        if (redraw !== null) clearTimeout(redraw);
        redraw = null;
      };
    },
  };
}

/** The store's one export controller. */
export const jobController = onePerStore((store) => createJobController(store));
