import { describe, expect, it } from "vitest";
import type { BatchSummary } from "../../ipc/records";
import { idleJob, type ExportJob } from "../../state/jobs";
import { exportBlocker, withoutMask } from "./ExportFooter";
import { changeText, historyClass, jobFigures, jobStatus } from "./figures";
import { steps } from "./StepBar";

const summary = (patch: Partial<BatchSummary>): BatchSummary => ({
  total: 10,
  succeeded: 4,
  failed: 0,
  skipped: 6,
  aborted: 0,
  cancelled: true,
  elapsedMs: 1500,
  inputBytes: 1000,
  outputBytes: 500,
  refineMissing: 0,
  autocenterWhole: 0,
  failures: [],
  ...patch,
});
const job = (patch: Partial<ExportJob>): ExportJob => ({
  ...idleJob(),
  status: "running",
  total: 10,
  startedAt: 1000,
  ...patch,
});

describe("job figures", () => {
  it("counts a cancellation's skipped pictures in Batch Jobs only", () => {
    const cancelled = job({ status: "done", summary: summary({}) });
    expect(jobFigures(cancelled, 0, false)).toMatchObject({
      processed: 4,
      percent: 40,
      elapsed: 1500,
      cancelled: true,
    });
    expect(jobFigures(cancelled, 0, true)).toMatchObject({ processed: 10, percent: 100 });
  });

  it("runs the clock while busy and never goes past 100 %", () => {
    expect(jobFigures(job({ done: 12, failed: 1 }), 4000, false)).toMatchObject({
      processed: 13,
      percent: 100,
      elapsed: 3000,
      failures: 1,
    });
    expect(jobFigures(job({ total: 0 }), 4000, false).percent).toBe(0);
    expect(jobFigures(job({ status: "done", summary: null }), 4000, false).elapsed).toBe(0);
  });

  it.each([
    [job({ status: "cancelling" }), "job.cancelling", "run"],
    [job({}), "job.running", "run"],
    [job({ status: "done", summary: summary({ failed: 2 }) }), "job.cancelled", "warn"],
    [job({ status: "done", summary: summary({ cancelled: false, failed: 2 }) }), "job.doneErrors", "warn"],
    [job({ status: "done", summary: summary({ cancelled: false, skipped: 0, succeeded: 10 }) }), "job.done", "ok"],
  ])("tells the status %#", (j, key, badge) => {
    expect(jobStatus(j)).toEqual({ key, badge });
  });

  it("classes history entries and writes size changes", () => {
    expect([
      historyClass({ cancelled: true, failed: 3 }),
      historyClass({ cancelled: false, failed: 3 }),
      historyClass({ cancelled: false, failed: 0 }),
    ]).toEqual(["cancelled", "errors", "done"]);
    expect([changeText(100, 150), changeText(100, 40), changeText(100, 100), changeText(0, 5)]).toEqual([
      "+50%",
      "-60%",
      "0%",
      "–",
    ]);
  });
});

describe("the way to an export", () => {
  it("gives the first reason the export buttons cannot be pressed", () => {
    expect([
      exportBlocker(0, false, true, 0),
      exportBlocker(3, false, true, 0),
      exportBlocker(3, true, true, 0),
      exportBlocker(3, true, false, 0),
      exportBlocker(3, true, false, 1),
    ]).toEqual(["rs.needImages", "rs.invalid", "rs.busy", "rs.needSelect", null]);
  });

  it("counts only the scope's pictures known to have no mask", () => {
    expect(withoutMask(["/a", "/b", "/c"], { "/a": true, "/b": false })).toBe(1);
    expect(withoutMask(["/a"], null)).toBe(0);
  });

  it("steps from import to a running export", () => {
    const view = (...a: Parameters<typeof steps>) => steps(...a).map((s) => `${s.state}:${s.key}`);
    expect(view(0, "edit", false, false)).toEqual([
      "cur:step.import",
      "todo:step.edit",
      "todo:step.preview",
      "todo:step.export",
    ]);
    expect(view(3, "edit", false, false)).toEqual([
      "done:step.importN",
      "cur:step.edit",
      "todo:step.preview",
      "todo:step.export",
    ]);
    expect(view(3, "export", false, false)).toEqual([
      "done:step.importN",
      "done:step.edit",
      "done:step.preview",
      "cur:step.exportFolder",
    ]);
    expect(view(3, "export", true, true)).toEqual([
      "done:step.importN",
      "done:step.edit",
      "done:step.preview",
      "cur:step.exportRunning",
    ]);
    expect(view(3, "edit", true, true)[3]).toBe("todo:step.exportRunning");
  });
});
