import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { translator } from "../i18n/texts";
import { deliverEvent, useTransport, webkitTransport } from "../ipc/host";
import type { BatchSummary, InputItem, ItemOutcome } from "../ipc/records";
import {
  applyDone,
  applyProgress,
  createJobController,
  idleJob,
  RECENT_LIMIT,
  REDRAW_MS,
  type ExportJob,
  type JobDeps,
} from "./jobs";
import { createStore, initialState, type Store } from "./store";

const outcome = (index: number, ok = true): ItemOutcome => ({
  index,
  input: `/in/p${index}.jpg`,
  ok,
  output: ok ? `/out/p${index}.jpg` : null,
  error: ok ? null : "broken",
  errorKind: ok ? null : "corrupt",
  inWidth: 10,
  inHeight: 10,
  inBytes: 100,
  outWidth: 5,
  outHeight: 5,
  outBytes: 50,
  renamed: false,
  qualityUsed: null,
  targetMissed: false,
  refineNote: null,
  autocenterNote: null,
  elapsedMs: 1,
});
const summary = (patch: Partial<BatchSummary> = {}): BatchSummary => ({
  total: 2,
  succeeded: 2,
  failed: 0,
  skipped: 0,
  aborted: 0,
  cancelled: false,
  elapsedMs: 10,
  inputBytes: 200,
  outputBytes: 100,
  refineMissing: 0,
  autocenterWhole: 0,
  failures: [],
  ...patch,
});
const running = (patch: Partial<ExportJob> = {}): ExportJob => ({
  ...idleJob(),
  status: "running",
  total: 2,
  ...patch,
});
const finished = (jobId: number, index: number, ok = true) => ({
  jobId,
  event: { type: "itemFinished" as const, outcome: outcome(index, ok) },
});

describe("the job record", () => {
  it("takes its id from the first event and ignores other jobs' events", () => {
    const job = running();
    expect(applyProgress(job, { jobId: 7, event: { type: "started", total: 5 } })).toBe(true);
    expect([job.id, job.total]).toEqual([7, 5]);
    expect(applyProgress(job, finished(8, 0))).toBe(false);
    expect(applyProgress(job, finished(7, 0, false))).toBe(true);
    expect([job.done, job.failed, job.failures.length, job.recent.length]).toEqual([0, 1, 1, 1]);
  });

  it("ignores progress while idle or done, and keeps the 500 newest outcomes", () => {
    expect(applyProgress(idleJob(), finished(1, 0))).toBe(false);
    const job = running({ id: 1 });
    for (let i = 0; i < 2000; i++) applyProgress(job, finished(1, i));
    expect(job.recent.length).toBe(RECENT_LIMIT);
    expect(job.recent[0].index).toBe(1999);
    expect(job.done).toBe(2000);
    applyDone(job, { jobId: 1, summary: summary({ succeeded: 2000, total: 2000 }), reportPath: "/r.txt" });
    expect(applyProgress(job, finished(1, 5))).toBe(false);
    expect([job.status, job.done, job.reportPath]).toEqual(["done", 2000, "/r.txt"]);
  });

  it("takes the done event of its own job, or of any job before its id is known, never while idle", () => {
    expect(applyDone(running({ id: 3 }), { jobId: 4, summary: summary(), reportPath: null })).toBe(false);
    const early = running();
    expect(
      applyDone(early, { jobId: 4, summary: summary({ failed: 1, failures: [outcome(1, false)] }), reportPath: null }),
    ).toBe(true);
    expect([early.id, early.failed, early.failures.length]).toEqual([4, 1, 1]);
    expect(applyDone(idleJob(), { jobId: 4, summary: summary(), reportPath: null })).toBe(false);
  });
});

describe("starting and cancelling an export", () => {
  const pics: InputItem[] = ["a", "b", "c"].map((n) => ({
    path: `/in/${n}.jpg`,
    name: `${n}.jpg`,
    width: 10,
    height: 10,
    sizeBytes: 1,
    format: "jpeg",
    modified: 0,
  }));
  let store: Store;
  let deps: JobDeps & {
    [K in "startBatch" | "cancelBatch" | "watermarkCheck" | "openDialog" | "log"]: ReturnType<typeof vi.fn>;
  };
  let answer: { resolve: (id: number) => void; reject: (e: Error) => void };

  beforeEach(() => {
    localStorage.clear();
    store = createStore({
      ...initialState(),
      lang: "en",
      pictures: pics,
      selection: ["/in/c.jpg", "/in/a.jpg"],
      outDir: "/out",
    });
    deps = {
      startBatch: vi.fn(() => new Promise<number>((resolve, reject) => (answer = { resolve, reject }))),
      cancelBatch: vi.fn(async () => true),
      watermarkCheck: vi.fn(async () => []),
      openDialog: vi.fn(async () => null),
      log: vi.fn(),
      now: () => 1000,
    } as never;
  });
  afterEach(() => {
    vi.useRealTimers();
    useTransport(null);
  });

  it("sends the selected pictures in list order with the whole recipe and the workers", async () => {
    const c = createJobController(store, deps);
    const started = c.start("selected");
    await Promise.resolve();
    expect(deps.startBatch).toHaveBeenCalledWith(
      ["/in/a.jpg", "/in/c.jpg"],
      store.get().options,
      store.get().edit,
      "/out",
      null,
    );
    expect(store.get().job).toMatchObject({ status: "running", total: 2, outDir: "/out", startedAt: 1000 });
    expect(store.get().jobSheet).toBe(true);
    answer.resolve(9);
    await started;
    expect(store.get().job.id).toBe(9);
  });

  it("sends a cancel pressed before the id was known as soon as start_batch answers", async () => {
    const c = createJobController(store, deps);
    const started = c.start("all");
    await Promise.resolve();
    c.cancel();
    expect(store.get().job.status).toBe("cancelling");
    expect(deps.cancelBatch).not.toHaveBeenCalled();
    answer.resolve(4);
    await started;
    expect(deps.cancelBatch).toHaveBeenCalledWith(4);
  });

  it("keeps following a job whose late cancel failed, and lets it be cancelled again", async () => {
    deps.cancelBatch.mockRejectedValueOnce(new Error("lost"));
    const c = createJobController(store, deps);
    const started = c.start("all");
    await Promise.resolve();
    c.cancel();
    answer.resolve(4);
    await started;
    expect(store.get().job).toMatchObject({ id: 4, status: "running" });
    expect(store.get().jobSheet).toBe(true);
    expect(deps.log).toHaveBeenCalledWith("error", "cancel_batch failed: lost");
    expect(store.get().toast?.kind).toBe("error");
    expect(store.get().toast?.text(translator("en"))).toBe("lost");
    expect(applyProgress(c.current(), finished(4, 0))).toBe(true);
    c.cancel();
    expect(deps.cancelBatch).toHaveBeenLastCalledWith(4);
  });

  it("goes back to idle only when start_batch fails", async () => {
    const c = createJobController(store, deps);
    const started = c.start("all");
    await Promise.resolve();
    answer.reject(new Error("Choose an output folder first"));
    await started;
    expect(store.get().job).toEqual(idleJob());
    expect(store.get().jobSheet).toBe(false);
    expect(deps.log).toHaveBeenCalledWith("error", "start_batch failed: Choose an output folder first");
    expect(store.get().toast?.text(translator("en"))).toBe("Choose an output folder first");
  });

  it("stops before sending anything on a blocking watermark issue, a failed check or no folder", async () => {
    const wm = { ...store.get().edit.watermark, enabled: true };
    store.set({ edit: { ...store.get().edit, watermark: wm } });
    deps.watermarkCheck.mockResolvedValueOnce([
      { code: "unsupportedGlyph", blocking: false, detail: "x" },
      { code: "textEmpty", blocking: true, detail: "" },
    ]);
    const c = createJobController(store, deps);
    await c.start("all");
    expect(store.get().toast?.text(translator("en"))).toBe(
      "Export not started: fix the watermark first. Type some text to see the watermark.",
    );
    deps.watermarkCheck.mockRejectedValueOnce(new Error("boom"));
    await c.start("all");
    expect(store.get().toast?.text(translator("en"))).toBe("Export not started: fix the watermark first. boom");
    store.set({ outDir: null, edit: { ...store.get().edit, watermark: { ...wm, enabled: false } } });
    await c.start("all");
    expect(deps.openDialog).toHaveBeenCalledWith({ directory: true, multiple: false, title: "Output folder" });
    expect(deps.startBatch).not.toHaveBeenCalled();
    expect(store.get().job.status).toBe("idle");
  });

  it("redraws progress at most every 120 ms and the end at once, raising the history version", async () => {
    vi.useFakeTimers();
    useTransport(webkitTransport({ postMessage: async () => "null" }));
    const c = createJobController(store, deps);
    const stop = c.follow();
    const started = c.start("all");
    await Promise.resolve();
    const changes: ExportJob[] = [];
    store.subscribe((s) => changes.push(s.job));
    for (let i = 0; i < 50; i++) deliverEvent("lumeto-batch", JSON.stringify(finished(2, i)));
    expect(changes.length).toBe(0);
    vi.advanceTimersByTime(REDRAW_MS);
    expect(changes.length).toBe(1);
    expect(changes[0].done).toBe(50);
    deliverEvent(
      "lumeto-batch-done",
      JSON.stringify({ jobId: 2, summary: summary({ succeeded: 50, total: 50 }), reportPath: null }),
    );
    expect(store.get().job.status).toBe("done");
    expect(store.get().historyVersion).toBe(1);
    answer.resolve(2);
    await started;
    expect(store.get().job.status).toBe("done");
    stop();
  });
});
