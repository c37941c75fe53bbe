import { describe, expect, it } from "vitest";
import type { AiDonePayload, AiProgressPayload, AiStatus } from "../ipc/records";
import { createAiJobController, type AiBackEnd } from "./aiJob";
import { aiDone, aiProgress } from "./aiJob.fixtures";
import { createStore, initialState } from "./store";

const status: AiStatus = {
  engine: "mediapipe",
  personOnly: true,
  available: true,
  reason: null,
  notice: "",
  modelLoaded: false,
  provider: "cpu",
  modelPath: null,
  jobRunning: false,
  devBuild: false,
};

function fakeBackEnd() {
  const calls: string[] = [];
  let progress: (p: AiProgressPayload) => void = () => undefined;
  let done: (p: AiDonePayload) => void = () => undefined;
  let answerStart: (id: number | Error) => void = () => undefined;
  const backEnd: AiBackEnd = {
    status: () => (calls.push("status"), Promise.resolve(status)),
    start: (paths, overwrite) => {
      calls.push(`start ${paths.join(",")} ${overwrite}`);
      return new Promise((resolve, reject) => {
        answerStart = (v) => (v instanceof Error ? reject(v) : resolve(v));
      });
    },
    cancel: (id) => (calls.push(`cancel ${id}`), Promise.reject(new Error("gone"))),
    onProgress: (h) => ((progress = h), () => undefined),
    onDone: (h) => ((done = h), () => undefined),
  };
  const event = (
    phase: AiProgressPayload["phase"],
    index: number,
    path: string,
    st: AiProgressPayload["status"] = null,
    message: string | null = null,
  ) => progress(aiProgress({ jobId: 7, phase, index, total: 3, path, status: st, message }));
  const finish = (p: Partial<AiDonePayload>) => done(aiDone({ jobId: 7, total: 3, ...p }));
  return { backEnd, calls, event, finish, answer: (v: number | Error) => answerStart(v) };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

/** A page store with the job followed over `backEnd`; `get` reads the job's record. */
function followed(backEnd: AiBackEnd) {
  const page = createStore({ ...initialState(), lang: "en" });
  const jobs = createAiJobController(page, backEnd);
  jobs.follow();
  return {
    page,
    get: () => page.get().ai,
    startBackgroundRemoval: jobs.startBackgroundRemoval,
    cancelBackgroundRemoval: jobs.cancelBackgroundRemoval,
  };
}

describe("the background-removal job", () => {
  it("follows a job from its start to its end", async () => {
    const f = fakeBackEnd();
    const store = followed(f.backEnd);
    await tick();
    expect(store.get().status).toEqual(status);
    void store.startBackgroundRemoval(["/a.jpg", "/b.jpg", "/c.png"], false);
    expect(store.get()).toMatchObject({ running: true, total: 3, jobId: null });
    // Cancel is refused until the job id is known.
    await store.cancelBackgroundRemoval();
    expect(f.calls).not.toContain("cancel 7");
    f.answer(7);
    await tick();
    f.event("loading", 0, "");
    expect(store.get().loading).toBe(true);
    f.event("start", 1, "/a.jpg");
    expect(store.get()).toMatchObject({ loading: false, index: 1, currentPath: "/a.jpg" });
    f.event("end", 1, "/a.jpg", "done");
    f.event("end", 2, "/b.jpg", "failed", "corrupt");
    f.event("end", 3, "/c.png", "skipped-alpha");
    expect(store.get()).toMatchObject({
      finished: 3,
      skippedAlpha: 1,
      failures: [{ path: "/b.jpg", message: "corrupt" }],
    });
    expect(store.page.get().maskVersion).toBe(1);
    // A second start while one runs does nothing.
    await store.startBackgroundRemoval(["/x.jpg"], true);
    expect(f.calls.filter((c) => c.startsWith("start"))).toHaveLength(1);
    f.finish({ done: 1, failed: 1, skippedAlpha: 1 });
    expect(store.get()).toMatchObject({ running: false, currentPath: null, error: null, lastDone: { done: 1 } });
    await tick();
    expect(f.calls.filter((c) => c === "status")).toHaveLength(2);
  });

  it("sends cancel once, ignoring its failure", async () => {
    const f = fakeBackEnd();
    const store = followed(f.backEnd);
    void store.startBackgroundRemoval(["/a.jpg"], true);
    f.answer(7);
    await tick();
    await store.cancelBackgroundRemoval();
    await store.cancelBackgroundRemoval();
    expect(store.get().cancelling).toBe(true);
    expect(f.calls.filter((c) => c.startsWith("cancel"))).toEqual(["cancel 7"]);
    f.finish({ cancelled: true });
    expect(store.get()).toMatchObject({ running: false, cancelling: false, lastDone: { cancelled: true } });
  });

  it("ends a refused start with its error, and a new start clears the last outcome", async () => {
    const f = fakeBackEnd();
    const store = followed(f.backEnd);
    void store.startBackgroundRemoval(["/a.jpg"], false);
    f.answer(new Error("A background removal is already running"));
    await tick();
    expect(store.get()).toMatchObject({ running: false, error: "A background removal is already running" });
    void store.startBackgroundRemoval(["/a.jpg"], false);
    expect(store.get()).toMatchObject({ running: true, error: null, lastDone: null });
  });
});
