// Batch Jobs: the export the page follows in full (status, progress, figures, the program's memory
// while it runs, failed files and the per-file results), and below it the back end's job history
// with filters and entries that open. It only reads; besides cancelling the running job it
// changes nothing.
import { useEffect, useState } from "preact/hooks";
import { fileName, formatBytes, formatDuration } from "../../i18n/format";
import { invoke } from "../../ipc/commands";
import type { ItemOutcome, JobRecord } from "../../ipc/records";
import { useShared, useStore, useT } from "../../state/hooks";
import { isBusy, jobController, type ExportJob } from "../../state/jobs";
import { changeText, historyClass, jobFigures, jobStatus, reportButtonKey, type JobClass } from "../export/figures";
import { Figure, JobFigureList, useClock, useReveal } from "../export/JobSheet";
import "./jobs.css";

/** The newest outcomes the results table shows, and the failures listed. */
export const RESULT_ROWS = 300;
export const FAILURE_ROWS = 200;

type Filter = "all" | JobClass;
const filters: readonly {
  id: Filter;
  key: "job.filterAll" | "job.filterDone" | "job.filterErrors" | "job.filterCancelled";
}[] = [
  { id: "all", key: "job.filterAll" },
  { id: "done", key: "job.filterDone" },
  { id: "errors", key: "job.filterErrors" },
  { id: "cancelled", key: "job.filterCancelled" },
];

export const entryKey = (r: JobRecord) => `${r.id}-${r.startedAt}`;

export function JobsView() {
  const t = useT();
  const job = useShared((s) => s.job);
  const version = useShared((s) => s.historyVersion);
  const [history, setHistory] = useState<JobRecord[]>([]);

  useEffect(() => {
    let live = true;
    invoke("list_history").then(
      (list) => live && setHistory(list),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [version]);

  return (
    <div class="view view-wide jobs-view">
      <h1>{t("job.title")}</h1>
      {/* After a restart the page follows no job, but the history may list the last one: the
          "nothing started yet" card stands only when there is none. */}
      {job.status !== "idle" ? (
        <CurrentJob job={job} />
      ) : (
        history.length === 0 && (
          <div class="card card-muted" data-testid="job-none">
            <p>{t("job.none")}</p>
          </div>
        )
      )}
      {history.length > 0 && <History history={history} />}
    </div>
  );
}

function CurrentJob({ job }: { job: ExportJob }) {
  const t = useT();
  const store = useStore();
  const busy = isBusy(job);
  const now = useClock(busy, 1000);
  const memory = useMemory(busy);
  const f = jobFigures(job, now, true);
  const status = jobStatus(job);
  const s = job.summary;
  const rows = job.recent.slice(0, RESULT_ROWS);
  const [openFailed, reveal] = useReveal(t);
  return (
    <section class="card job-card" data-testid="job-current-card" aria-label={t("job.recent")}>
      <div class="job-card-head">
        <div>
          <span class={`job-badge is-${status.badge}`} data-testid="jobs-status">
            {t(status.key)}
          </span>
          <div class="mono muted">{job.outDir}</div>
        </div>
        {busy && (
          <div class="row">
            <button
              type="button"
              class="danger"
              disabled={job.status === "cancelling"}
              onClick={() => jobController(store).cancel()}
            >
              {t("job.cancel")}
            </button>
          </div>
        )}
      </div>
      <div
        class={`progress${f.cancelled ? " is-warn" : ""}`}
        role="progressbar"
        aria-label={t(status.key)}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={f.percent}
      >
        <div class="progress-bar" style={{ width: `${Math.min(100, f.percent)}%` }} />
      </div>
      <JobFigureList job={job} figures={f} memory={memory} withPercent />
      {f.cancelled && <p class="hint">{t("job.cancelNote")}</p>}
      {!busy && s && s.autocenterWhole > 0 && <p class="hint">{t("ac.summaryWhole", { n: s.autocenterWhole })}</p>}
      {!busy && s && s.refineMissing > 0 && <p class="hint">{t("ref.summaryMissing", { n: s.refineMissing })}</p>}
      {!busy && (
        <div class="row">
          {job.outDir !== "" && (
            <button type="button" onClick={() => void reveal(job.outDir)}>
              {t("job.showFolder")}
            </button>
          )}
          {job.reportPath && (
            <button type="button" onClick={() => void reveal(job.reportPath as string)}>
              {t(reportButtonKey(f.failures))}
            </button>
          )}
        </div>
      )}
      {!busy && openFailed && <p class="error-text">{openFailed}</p>}
      <h2>{t("job.failures")}</h2>
      {job.failures.length === 0 ? (
        <p class="muted">{t("job.noFailures")}</p>
      ) : (
        <ul class="job-failures" data-testid="jobs-failures">
          {job.failures.slice(0, FAILURE_ROWS).map((o) => (
            <li key={o.index}>
              <span title={o.input}>{fileName(o.input)}</span> <span class="error-text">{o.error}</span>
            </li>
          ))}
        </ul>
      )}
      <h2>{t("job.results")}</h2>
      <table class="job-results" data-testid="jobs-results">
        <thead>
          <tr>
            <th>{t("job.file")}</th>
            <th>{t("job.before")}</th>
            <th>{t("job.after")}</th>
            <th>{t("job.change")}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((o) => (
            <ResultRow key={o.index} o={o} />
          ))}
        </tbody>
      </table>
      {job.recent.length > RESULT_ROWS && <p class="hint">{t("job.moreHidden", { n: RESULT_ROWS })}</p>}
    </section>
  );
}

function ResultRow({ o }: { o: ItemOutcome }) {
  const t = useT();
  return (
    <tr class={o.ok ? undefined : "is-failed"}>
      <td>
        <span title={o.input}>{fileName(o.input)}</span>
        {o.ok && o.output ? (
          <>
            {" "}
            <span title={o.output}>→ {fileName(o.output)}</span>
            {o.renamed && <span class="muted"> · {t("job.renamed")}</span>}
          </>
        ) : (
          <div class="error-text">{o.error}</div>
        )}
      </td>
      <td>{o.inWidth > 0 ? `${o.inWidth}×${o.inHeight} · ${formatBytes(o.inBytes)}` : "–"}</td>
      <td>{o.ok ? `${o.outWidth}×${o.outHeight} · ${formatBytes(o.outBytes)}` : "–"}</td>
      <td>{o.ok ? changeText(o.inBytes, o.outBytes) : "–"}</td>
    </tr>
  );
}

/** The program's resident memory every second while `on`; the last value stays on a failure. */
function useMemory(on: boolean): number | null {
  const [memory, setMemory] = useState<number | null>(null);
  useEffect(() => {
    if (!on) return;
    let live = true;
    const ask = () =>
      invoke("process_memory").then(
        (m) => live && m.rssBytes !== null && setMemory(m.rssBytes),
        () => undefined,
      );
    const timer = setInterval(ask, 1000);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [on]);
  return memory;
}

function History({ history }: { history: JobRecord[] }) {
  const t = useT();
  const lang = useShared((s) => s.lang);
  const [filter, setFilter] = useState<Filter>("all");
  const [open, setOpen] = useState<string | null>(null);
  const [openFailed, reveal, clearFailed] = useReveal(t);
  const count = (f: Filter) => (f === "all" ? history.length : history.filter((r) => historyClass(r) === f).length);
  const shown = history.filter((r) => filter === "all" || historyClass(r) === filter);
  const when = (r: JobRecord) => new Date(r.startedAt * 1000).toLocaleString(lang === "th" ? "th-TH" : "en-GB");
  const classKey = { cancelled: "job.cancelled", errors: "job.doneErrors", done: "job.done" } as const;
  return (
    <section class="jobs-history" aria-label={t("job.history")}>
      <h2>{t("job.history")}</h2>
      <div class="chips" role="group" aria-label={t("job.history")}>
        {filters.map((f) => (
          <button key={f.id} type="button" class="chip" aria-pressed={filter === f.id} onClick={() => setFilter(f.id)}>
            {t(f.key)} · {count(f.id)}
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <p class="muted">{t("job.noMatch")}</p>
      ) : (
        <ul class="history-list" data-testid="history">
          {shown.map((r) => {
            const key = entryKey(r);
            const isOpen = open === key;
            const cls = historyClass(r);
            return (
              <li key={key} class="card history-entry">
                <button
                  type="button"
                  class="history-head"
                  aria-expanded={isOpen}
                  onClick={() => {
                    setOpen(isOpen ? null : key);
                    clearFailed();
                  }}
                >
                  <span class="history-id">
                    #{r.id} · {when(r)}
                  </span>
                  <span class={`job-badge is-${cls === "done" ? "ok" : "warn"}`}>{t(classKey[cls])}</span>
                  <span class="history-sum">
                    {r.succeeded}/{r.total} {t("job.completed")}
                    {r.failed > 0 && ` · ${r.failed} ${t("job.failed")}`}
                    {r.skipped > 0 && ` · ${r.skipped} ${t("job.cancelledCount")}`}
                    {` · ${formatDuration(r.elapsedMs)}`}
                  </span>
                  <span class="chevron" aria-hidden="true">
                    {isOpen ? "▾" : "▸"}
                  </span>
                </button>
                {isOpen && (
                  <div class="history-body">
                    <dl class="job-figures">
                      <Figure label={t("job.total")} value={r.total} />
                      <Figure label={t("job.completed")} value={r.succeeded} />
                      <Figure label={t("job.failed")} value={r.failed} marked={r.failed > 0} />
                      <Figure label={t("job.cancelledCount")} value={r.skipped} marked={r.skipped > 0} />
                      <Figure label={t("job.elapsed")} value={formatDuration(r.elapsedMs)} />
                      {r.succeeded > 0 && r.inputBytes > 0 && (
                        <Figure
                          label={t("job.totalChange")}
                          value={`${formatBytes(r.inputBytes)} → ${formatBytes(r.outputBytes)}`}
                        />
                      )}
                    </dl>
                    <p>
                      {t("job.outFolder")}: <span class="mono">{r.outDir}</span>
                    </p>
                    {r.cancelled && <p class="hint">{t("job.cancelNote")}</p>}
                    <div class="row">
                      {r.outDir !== "" && (
                        <button type="button" onClick={() => void reveal(r.outDir)}>
                          {t("job.showFolder")}
                        </button>
                      )}
                      {r.reportPath ? (
                        <button type="button" onClick={() => void reveal(r.reportPath as string)}>
                          {t(reportButtonKey(r.failed))}
                        </button>
                      ) : (
                        <span class="muted">{t("job.noReportOld")}</span>
                      )}
                    </div>
                    {openFailed && <p class="error-text">{openFailed}</p>}
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
