// The sheet over the Workspace that follows the export the page started: status, progress, the
// figures, the picture just done, failures and notes, and the ways on (cancel, the output folder,
// the report, Batch Jobs, back to editing). Escape closes it once the job is no longer running.
import { useEffect, useRef, useState } from "preact/hooks";
import { fileName, formatBytes, formatDuration } from "../../i18n/format";
import type { Translate } from "../../i18n/texts";
import { invoke } from "../../ipc/commands";
import { useShared, useStore, useT } from "../../state/hooks";
import { isBusy, jobController, type ExportJob } from "../../state/jobs";
import "./export.css";
import { changeText, jobFigures, jobStatus, reportButtonKey, revealFailureText, type JobFigures } from "./figures";

export const SHEET_FAILURES = 5;

/** The page's clock, ticking every `ms` while `on`. */
export function useClock(on: boolean, ms: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    setNow(Date.now());
    if (!on) return;
    const timer = setInterval(() => setNow(Date.now()), ms);
    return () => clearInterval(timer);
  }, [on, ms]);
  return now;
}

/** Shows a folder or file in the file manager; the text tells why the last attempt failed (null
 * when it did not) and is cleared by the next one (or by `clear`). */
export function useReveal(t: Translate): [string | null, (path: string) => Promise<void>, () => void] {
  const [failure, setFailure] = useState<string | null>(null);
  const reveal = async (path: string) => {
    setFailure(null);
    try {
      await invoke("reveal_in_finder", { path });
    } catch (e) {
      setFailure(revealFailureText(t, e, path));
    }
  };
  return [failure, reveal, () => setFailure(null)];
}

export function JobSheet() {
  const t = useT();
  const store = useStore();
  const job = useShared((s) => s.job);
  const shown = useShared((s) => s.jobSheet);
  const busy = isBusy(job);
  const now = useClock(shown && busy, 500);
  const [openFailed, reveal] = useReveal(t);
  const keepEditing = useRef<HTMLButtonElement>(null);
  const hide = () => store.set({ jobSheet: false });

  useEffect(() => {
    if (!shown) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !isBusy(store.get().job)) hide();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [shown]);
  useEffect(() => {
    if (shown && !busy) keepEditing.current?.focus();
  }, [shown, busy]);

  if (!shown || job.status === "idle") return null;
  const f = jobFigures(job, now, false);
  const status = jobStatus(job);
  const s = job.summary;
  const newest = job.recent[0];
  const missed = job.recent.filter((o) => o.targetMissed).length;

  return (
    <div class="overlay job-veil">
      <div
        class="sheet job-sheet"
        role="dialog"
        aria-modal="true"
        aria-labelledby="job-sheet-title"
        data-testid="job-sheet"
      >
        <div class="job-head">
          <span class={`job-badge is-${status.badge}`} data-testid="job-status">
            {t(status.key)}
          </span>
        </div>
        <h2 id="job-sheet-title">{t("sheet.title", { n: f.processed, total: job.total })}</h2>
        <div
          class={`progress${f.cancelled ? " is-warn" : ""}`}
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={f.percent}
          aria-labelledby="job-sheet-title"
        >
          <div class="progress-bar" style={{ width: `${f.percent}%` }} />
        </div>
        <JobFigureList job={job} figures={f} />
        {busy && newest && (
          <p class="job-current" title={newest.input} data-testid="job-current">
            {fileName(newest.input)}
            {newest.ok && newest.output && ` → ${fileName(newest.output)}`}
          </p>
        )}
        {f.cancelled && <p class="hint">{t("job.cancelNote")}</p>}
        {!busy && job.failures.length > 0 && (
          <ul class="job-failures">
            {job.failures.slice(0, SHEET_FAILURES).map((o) => (
              <li key={o.index}>
                <span title={o.input}>{fileName(o.input)}</span> <span class="error-text">{o.error}</span>
              </li>
            ))}
          </ul>
        )}
        {!busy && missed > 0 && <p class="hint is-warn">{t("sheet.targetMissed", { n: missed })}</p>}
        {!busy && s && s.autocenterWhole > 0 && <p class="hint">{t("ac.summaryWhole", { n: s.autocenterWhole })}</p>}
        {!busy && s && s.refineMissing > 0 && <p class="hint">{t("ref.summaryMissing", { n: s.refineMissing })}</p>}
        <div class="row job-buttons">
          {busy ? (
            <button
              type="button"
              class="danger"
              disabled={job.status === "cancelling"}
              data-testid="job-cancel"
              onClick={() => jobController(store).cancel()}
            >
              {t("job.cancel")}
            </button>
          ) : (
            <>
              {job.outDir !== "" && (
                <button type="button" onClick={() => void reveal(job.outDir)}>
                  {t("job.showFolder")}
                </button>
              )}
              {job.reportPath && (
                <button type="button" data-testid="job-report" onClick={() => void reveal(job.reportPath as string)}>
                  {t(reportButtonKey(f.failures))}
                </button>
              )}
              <button
                type="button"
                onClick={() => {
                  hide();
                  store.set({ view: "jobs" });
                }}
              >
                {t("sheet.viewJobs")}
              </button>
              <button ref={keepEditing} type="button" class="primary" onClick={hide}>
                {t("sheet.keepEditing")}
              </button>
            </>
          )}
        </div>
        {!busy && !job.reportPath && f.failures === 0 && <p class="hint">{t("sheet.noReport")}</p>}
        {openFailed && <p class="error-text">{openFailed}</p>}
        <p class="hint job-stay">{t("sheet.stay")}</p>
      </div>
    </div>
  );
}

/** The job's figures: totals, elapsed time, the memory while it runs (Batch Jobs only) and the
 * size change, with its percentage where `withPercent`. */
export function JobFigureList({
  job,
  figures: f,
  memory = null,
  withPercent = false,
}: {
  job: ExportJob;
  figures: JobFigures;
  memory?: number | null;
  withPercent?: boolean;
}) {
  const t = useT();
  const s = job.summary;
  const change = s && withPercent && s.inputBytes > 0 ? ` (${changeText(s.inputBytes, s.outputBytes)})` : "";
  return (
    <dl class="job-figures">
      <Figure label={t("job.total")} value={s ? s.total : job.total} />
      <Figure label={t("job.completed")} value={s ? s.succeeded : job.done} />
      <Figure label={t("job.failed")} value={f.failures} marked={f.failures > 0} />
      {s && <Figure label={t("job.cancelledCount")} value={s.skipped} marked={s.skipped > 0} />}
      <Figure label={t("job.elapsed")} value={formatDuration(f.elapsed)} />
      {isBusy(job) && memory !== null && <Figure label={t("job.appMemory")} value={formatBytes(memory)} />}
      {s && s.succeeded > 0 && (
        <Figure
          label={t("job.totalChange")}
          value={`${formatBytes(s.inputBytes)} → ${formatBytes(s.outputBytes)}${change}`}
        />
      )}
    </dl>
  );
}

export function Figure({ label, value, marked = false }: { label: string; value: string | number; marked?: boolean }) {
  return (
    <div class={`figure${marked ? " is-marked" : ""}`}>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}
