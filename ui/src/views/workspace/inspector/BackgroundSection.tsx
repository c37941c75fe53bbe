// The Inspector's background section: cut people out of the background with each picture's saved
// mask. It starts a background-removal job over the active picture or the whole scope and shows
// the job the root follows (state/aiJob.ts), opens the mask editor with the eraser or the restore
// brush, imports or deletes the active picture's mask and holds the cut-out's output options. Its
// confirmation, message and brush size live only as long as it is shown; the job outlives it. The
// page's single thread.
import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";
import { fileName, hexToRgb, rgbToHex } from "../../../i18n/format";
import { messageOf } from "../../../i18n/errorText";
import { invokeMaskChange } from "../../../ipc/commands";
import { openDialog } from "../../../ipc/host";
import type { InputItem, ResizeOptions } from "../../../ipc/records";
import { aiJobController } from "../../../state/aiJob";
import { useShared, useStore, useT } from "../../../state/hooks";
import "./backgroundSection.css";
import { InspectorSection, SubSection } from "./InspectorSection";
import type { RecipeSection } from "./shared";

export interface BackgroundSectionProps extends RecipeSection<"refine"> {
  /** The output format: JPEG keeps no transparency. */
  format: ResizeOptions["format"];
  active: InputItem | null;
  scope: InputItem[];
}

type Confirmation = "one" | "all" | "reset" | null;
interface Message {
  kind: "info" | "error";
  text: string;
}

const pct = (v: number) => v.toFixed(1);

/** An error shown as the plain "something went wrong" notice, with the details as its tooltip. */
function ErrorNotice({ detail }: { detail: string }) {
  const t = useT();
  return (
    <p class="bg-notice is-error" role="alert" title={detail}>
      {t("rm.error")}
    </p>
  );
}

function Step({ n, title, children }: { n: number; title: string; children: ComponentChildren }) {
  return (
    <div class="bg-step">
      <h4 class="bg-step-title">
        <span class="bg-step-n">{n}</span>
        {title}
      </h4>
      {children}
    </div>
  );
}

export function BackgroundSection(props: BackgroundSectionProps) {
  const t = useT();
  const { open, onOpen, fold, value, change, format, scope: scopeItems } = props;
  const [outOpen, setOutOpen] = fold("refineOut");
  const activeItem = props.active;
  const active = activeItem?.path ?? null;
  const store = useStore();
  const maskStatus = useShared((s) => s.maskStatus);
  const job = useShared((s) => s.ai);
  const jobs = aiJobController(store);

  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const [confirm, setConfirm] = useState<Confirmation>(null);
  const [brush, setBrush] = useState(45);

  const reportChanged = () => store.set({ maskVersion: store.get().maskVersion + 1 });

  useEffect(() => {
    setMessage(null);
    setConfirm(null);
  }, [active]);

  const scope = scopeItems.map((p) => p.path);
  const known = maskStatus !== null;
  const has = active !== null && maskStatus?.[active] === true;
  const without = known ? scope.filter((p) => !maskStatus[p]).length : 0;
  const withMask = known ? scope.filter((p) => maskStatus[p]).length : 0;
  const controlsFree = !busy && !job.running;
  const aiShown = job.status !== null && job.status.engine !== "none";
  const aiReady = aiShown && job.status?.available === true;

  const summary =
    value.enabled && without > 0 ? t("ref.sumMissing", { n: without }) : has ? t("ref.sumHas") : t("ref.sumNone");

  const start = (paths: string[], overwrite: boolean) => {
    setConfirm(null);
    void jobs.startBackgroundRemoval(paths, overwrite);
  };
  const runOne = () => {
    if (!active) return;
    if (has) setConfirm("one");
    else start([active], false);
  };
  const runAll = () => {
    if (withMask > 0) setConfirm("all");
    else start(scope, false);
  };

  const guarded = async (work: () => Promise<string | null>) => {
    if (busy) return;
    setBusy(true);
    setMessage(null);
    try {
      const info = await work();
      if (info !== null) {
        setMessage({ kind: "info", text: info });
        reportChanged();
      }
    } catch (e) {
      setMessage({ kind: "error", text: t("ref.failed", { e: messageOf(e) }) });
    } finally {
      setBusy(false);
    }
  };
  const importMask = () =>
    guarded(async () => {
      if (!active) return null;
      const answer = await openDialog({
        multiple: false,
        directory: false,
        title: t("ref.importTitle"),
        filters: [{ name: "PNG", extensions: ["png"] }],
      });
      const file = Array.isArray(answer) ? answer[0] : answer;
      if (!file) return null;
      const stats = await invokeMaskChange("refine_import_mask", { path: active, maskPath: file });
      return t("ref.imported", { rem: pct(stats.removedPct), kept: pct(stats.keptPct) });
    });
  const deleteMask = () => {
    setConfirm(null);
    void guarded(async () => {
      if (!active) return null;
      await invokeMaskChange("refine_clear", { path: active });
      return t("ref.cleared");
    });
  };
  const edit = (tool: "erase" | "restore") => {
    if (!active) return;
    setMessage(null);
    store.set({ maskEditor: { path: active, tool, sizePct: brush } });
  };

  const failures = job.failures;
  const outcome = () => {
    if (job.running) return null;
    if (job.error !== null) return <ErrorNotice detail={job.error} />;
    const done = job.lastDone;
    if (!done) return null;
    let main;
    if (done.cancelled) main = <p class="bg-notice">{t("rm.cancelled", { n: done.done })}</p>;
    else if (done.failed > 0) {
      main = (
        <p
          class="bg-notice is-error"
          role="alert"
          title={failures.map((f) => `${fileName(f.path)}: ${f.message}`).join("\n")}
        >
          {t("rm.partial", {
            done: done.done,
            failed: done.failed,
            names: failures
              .slice(0, 3)
              .map((f) => fileName(f.path))
              .join(", "),
          })}
        </p>
      );
    } else main = <p class="bg-notice is-ok">{t("rm.success", { n: done.done })}</p>;
    return (
      <div class="bg-outcome" data-testid="bg-outcome">
        {main}
        {job.skippedAlpha > 0 && <p class="hint">{t("ai.rm.alphaSkip", { n: job.skippedAlpha })}</p>}
        {done.done > 0 && <p class="hint">{t("rm.next")}</p>}
      </div>
    );
  };

  const confirmBox = (text: string, buttons: ComponentChildren) => (
    <div class="bg-confirm" role="alertdialog" aria-label={text}>
      <p>{text}</p>
      <div class="bg-confirm-buttons">{buttons}</div>
    </div>
  );

  const flag = (key: "transparent" | "decontaminate", label: string) => (
    <label class="bg-check">
      <input
        type="checkbox"
        checked={value[key]}
        onChange={(e) => {
          const on = e.currentTarget.checked;
          change((r) => ({ ...r, [key]: on }));
        }}
      />
      {label}
    </label>
  );

  return (
    <InspectorSection
      id="refine"
      icon="refine"
      title={t("ref.title")}
      summary={summary}
      toggle={{ checked: value.enabled, onChange: (on) => change((r) => ({ ...r, enabled: on })) }}
      open={open}
      onOpen={onOpen}
    >
      <div class="bg-body">
        <p class="hint">{t("ref.safe")}</p>
        {activeItem ? (
          <p class="bg-active" data-testid="bg-active">
            <span class="bg-active-name" title={activeItem.path}>
              {fileName(activeItem.path)}
            </span>{" "}
            <span class={has ? "bg-has" : "muted"}>
              {!known ? t("ref.statusChecking") : has ? t("ref.statusHas") : t("ref.statusNone")}
            </span>
          </p>
        ) : (
          <p class="hint">{t("ref.pickFirst")}</p>
        )}

        {aiShown && (
          <Step n={1} title={t("rm.step1")}>
            {job.status?.personOnly ? (
              <p class="hint">{t("rm.personOnly")}</p>
            ) : (
              <span class="badge" title={t("ai.rm.badge")}>
                {t("rm.badgeShort")}
              </span>
            )}
            {!aiReady && (
              <p class="bg-notice is-error" title={job.status?.reason ?? undefined}>
                {t("rm.notReady")}
              </p>
            )}
            <button type="button" class="btn" disabled={!active || !controlsFree || !aiReady} onClick={runOne}>
              {t("rm.runOne")}
            </button>
            <button
              type="button"
              class="btn"
              disabled={scope.length === 0 || !controlsFree || !aiReady}
              onClick={runAll}
            >
              {t("rm.runAll", { n: scope.length })}
            </button>
            {confirm === "one" &&
              confirmBox(
                t("rm.askOne"),
                <>
                  <button
                    type="button"
                    class="btn btn-small btn-primary"
                    onClick={() => active && start([active], true)}
                  >
                    {t("rm.replace")}
                  </button>
                  <button type="button" class="btn btn-small" onClick={() => setConfirm(null)}>
                    {t("rm.keep")}
                  </button>
                </>,
              )}
            {confirm === "all" &&
              confirmBox(
                t("rm.askAll", { n: withMask }),
                <>
                  <button type="button" class="btn btn-small btn-primary" onClick={() => start(scope, true)}>
                    {t("rm.replaceAll")}
                  </button>
                  <button type="button" class="btn btn-small" onClick={() => start(scope, false)}>
                    {t("rm.onlyNew")}
                  </button>
                  <button type="button" class="btn btn-small" onClick={() => setConfirm(null)}>
                    {t("rm.cancelAsk")}
                  </button>
                </>,
              )}
            {job.running && (
              <div class="bg-progress" data-testid="bg-progress">
                <progress max={Math.max(job.total, 1)} value={job.finished} />
                <p class="bg-progress-line">
                  {job.loading
                    ? t("rm.preparing")
                    : t("rm.progress", {
                        i: Math.max(job.index, 1),
                        n: job.total,
                        name: job.currentPath ? fileName(job.currentPath) : "",
                      })}
                </p>
                <button
                  type="button"
                  class="btn btn-small"
                  disabled={job.cancelling || job.jobId === null}
                  onClick={() => void jobs.cancelBackgroundRemoval()}
                >
                  {job.cancelling ? t("ai.rm.cancelling") : t("ai.rm.cancel")}
                </button>
              </div>
            )}
            {outcome()}
          </Step>
        )}

        <Step n={aiShown ? 2 : 1} title={t("rm.step2")}>
          <label class="bg-slider">
            <span>{t("rm.brush")}</span>
            <input
              type="range"
              min={0}
              max={100}
              value={brush}
              onInput={(e) => setBrush(Number(e.currentTarget.value))}
            />
          </label>
          <div class="bg-row">
            <button
              type="button"
              class="btn"
              title={t("rm.eraseTip")}
              disabled={!active || !controlsFree}
              onClick={() => edit("erase")}
            >
              {t("rm.erase")}
            </button>
            <button
              type="button"
              class="btn"
              title={t("rm.restoreTip")}
              disabled={!active || !controlsFree}
              onClick={() => edit("restore")}
            >
              {t("rm.restore")}
            </button>
          </div>
          <p class="hint">{t("rm.editHint")}</p>
        </Step>

        <div class="bg-row">
          <button
            type="button"
            class="btn btn-small"
            disabled={!has || !controlsFree}
            onClick={() => setConfirm("reset")}
          >
            {t("rm.reset")}
          </button>
          <button
            type="button"
            class="btn btn-small"
            disabled={!active || !controlsFree}
            onClick={() => void importMask()}
          >
            {t("ref.import")}
          </button>
        </div>
        {confirm === "reset" &&
          confirmBox(
            t("rm.askReset"),
            <>
              <button type="button" class="btn btn-small bg-danger" onClick={deleteMask}>
                {t("rm.resetYes")}
              </button>
              <button type="button" class="btn btn-small" onClick={() => setConfirm(null)}>
                {t("rm.keep")}
              </button>
            </>,
          )}
        {busy && (
          <p class="bg-notice" role="status">
            <span class="spinner" aria-hidden="true" /> {t("ref.working")}
          </p>
        )}
        {message &&
          (message.kind === "error" ? (
            <ErrorNotice detail={message.text} />
          ) : (
            <p class="bg-notice is-ok" role="status" data-testid="bg-message">
              {message.text}
            </p>
          ))}

        <SubSection title={t("rm.outOpts")} open={outOpen} onOpen={setOutOpen}>
          {flag("transparent", t("ref.transparent"))}
          {flag("decontaminate", t("ref.decontam"))}
          <p class="hint">{t("ref.decontamHint")}</p>
          {(!value.transparent || format === "jpeg") && (
            <label class="bg-color">
              <span>{t("ref.bgColor")}</span>
              <input
                type="color"
                value={rgbToHex(value.bg)}
                onInput={(e) => {
                  const bg = hexToRgb(e.currentTarget.value);
                  change((r) => ({ ...r, bg }));
                }}
              />
            </label>
          )}
          {value.transparent && format === "jpeg" && <p class="hint">{t("ref.jpegNote")}</p>}
          {value.transparent && format === "source" && <p class="hint">{t("ref.sameFormatNote")}</p>}
        </SubSection>

        {value.enabled && without > 0 && (
          <p class="bg-notice is-warn" data-testid="bg-missing">
            {t("ref.warnMissing", { n: without, m: scope.length })}
          </p>
        )}
      </div>
    </InspectorSection>
  );
}
