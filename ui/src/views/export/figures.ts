// The figures the job sheet and the Batch Jobs view show of an export: progress, status and size
// change. Pure.
import { errorText } from "../../i18n/errorText";
import type { TextKey, Translate } from "../../i18n/texts";
import type { JobRecord } from "../../ipc/records";
import { isBusy, type ExportJob } from "../../state/jobs";

export interface JobFigures {
  processed: number;
  percent: number;
  elapsed: number;
  cancelled: boolean;
  failures: number;
}

/** `withSkipped`: pictures a cancellation left out count as processed (the Batch Jobs view), or
 * not (the job sheet, whose percent never counts them). */
export function jobFigures(job: ExportJob, now: number, withSkipped: boolean): JobFigures {
  const s = job.summary;
  const processed = s ? s.succeeded + s.failed + (withSkipped ? s.skipped : 0) : job.done + job.failed;
  const ratio = job.total > 0 ? Math.round((processed / job.total) * 100) : 0;
  return {
    processed,
    percent: withSkipped ? ratio : Math.min(100, ratio),
    elapsed: s ? s.elapsedMs : isBusy(job) ? Math.max(0, now - job.startedAt) : 0,
    cancelled: s?.cancelled ?? false,
    failures: s ? s.failed : job.failed,
  };
}

export type Badge = "run" | "warn" | "ok";

export function jobStatus(job: ExportJob): { key: TextKey; badge: Badge } {
  const s = job.summary;
  if (job.status === "cancelling") return { key: "job.cancelling", badge: "run" };
  if (job.status === "running") return { key: "job.running", badge: "run" };
  if (s?.cancelled) return { key: "job.cancelled", badge: "warn" };
  if ((s ? s.failed : job.failed) > 0) return { key: "job.doneErrors", badge: "warn" };
  return { key: "job.done", badge: "ok" };
}

export type JobClass = "done" | "errors" | "cancelled";

/** A finished job's class: a cancelled job is "cancelled" whatever failed in it. */
export function historyClass(r: Pick<JobRecord, "cancelled" | "failed">): JobClass {
  if (r.cancelled) return "cancelled";
  return r.failed > 0 ? "errors" : "done";
}

/** The change from `before` to `after` bytes: "+12%", "-40%", or "–" without a size before. */
export function changeText(before: number, after: number): string {
  if (!(before > 0)) return "–";
  const pct = Math.round(((after - before) / before) * 100);
  return `${pct > 0 ? "+" : ""}${pct}%`;
}

/** The report button's text: the report of a job with failures is an error report. */
export function reportButtonKey(failed: number): TextKey {
  return failed > 0 ? "job.openReport" : "sheet.openReportOk";
}

/** What the page says when showing `path` in the file manager failed with `error`: the back end
 * tells a path that is gone ("not found: …") from a desktop on which no file manager answered. */
export function revealFailureText(t: Translate, error: unknown, path: string): string {
  return errorText(t, error, { no_file_manager: "job.noFileManager" }, "job.openFailed", { path });
}
