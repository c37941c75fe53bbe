// The bug-report dialog: the user describes the problem, reads the exact report the back end built,
// and only then saves it, drafts an e-mail or (after ticking consent) sends it. The report text is
// the back end's and goes back to it unchanged; the dialog keeps no report logic of its own.
import { useEffect, useRef, useState } from "preact/hooks";
import { errorText, type ErrorTexts } from "../../i18n/errorText";
import type { Translate } from "../../i18n/texts";
import { invoke } from "../../ipc/commands";
import type { BugReportConfig, ReportInput } from "../../ipc/records";
import { useShared, useStore, useT } from "../../state/hooks";

export interface BugReportCommands {
  config(): Promise<BugReportConfig>;
  preview(input: ReportInput): Promise<string>;
  save(report: string): Promise<string>;
  openMail(report: string, savedFile: string | null): Promise<null>;
  submit(report: string): Promise<string>;
  reveal(path: string): Promise<null>;
}

export const hostBugReportCommands: BugReportCommands = {
  config: () => invoke("bug_report_config"),
  preview: (input) => invoke("bug_report_preview", { input }),
  save: (report) => invoke("bug_report_save", { report }),
  openMail: (report, savedFile) => invoke("bug_report_open_mail", { report, savedFile }),
  submit: (report) => invoke("bug_report_submit", { report }),
  reveal: (path) => invoke("reveal_in_finder", { path }),
};

/** The bug report's failure codes with a text of their own. */
const bugErrorTexts = {
  bug_empty: "bug.err.bug_empty",
  bug_send_failed: "bug.err.bug_send_failed",
  bug_save_failed: "bug.err.bug_save_failed",
  bug_mail_failed: "bug.err.bug_mail_failed",
  bug_not_configured: "bug.err.bug_not_configured",
  bug_invalid: "bug.err.bug_invalid",
} as const satisfies ErrorTexts;

/** The sentence for a failure: its code's text, or the send failure's for anything else. */
export function bugErrorText(t: Translate, failure: unknown): string {
  return errorText(t, failure, bugErrorTexts, "bug.err.bug_send_failed");
}

interface Props {
  onClose: () => void;
  commands?: BugReportCommands;
}

export function BugReportDialog({ onClose, commands = hostBugReportCommands }: Props) {
  const t = useT();
  const lang = useShared((s) => s.lang);
  const [config, setConfig] = useState<BugReportConfig | null>(null);
  const [description, setDescription] = useState("");
  const [steps, setSteps] = useState("");
  const [includeLog, setIncludeLog] = useState(false);
  const [preview, setPreview] = useState<string | null>(null);
  const [consent, setConsent] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  // Answers that arrive after the dialog closed are dropped.
  const open = useRef(true);

  useEffect(() => {
    commands.config().then(
      (c) => open.current && setConfig(c),
      () => {},
    );
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      open.current = false;
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  const edited = () => {
    setPreview(null);
    setConsent(false);
    setStatus(null);
    setError(null);
  };

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setStatus(null);
    try {
      await action();
    } catch (e) {
      if (open.current) setError(bugErrorText(t, e));
    } finally {
      if (open.current) setBusy(false);
    }
  };

  const doPreview = () =>
    run(async () => {
      const text = await commands.preview({ description, steps, includeDiagnostics: includeLog, lang });
      if (!open.current) return;
      setPreview(text);
      setConsent(false);
    });
  const doSave = () =>
    run(async () => {
      if (preview === null) return;
      const path = await commands.save(preview);
      if (!open.current) return;
      setSavedPath(path);
      setStatus(t("bug.saved", { path }));
    });
  const doMail = () =>
    run(async () => {
      if (preview !== null) await commands.openMail(preview, savedPath);
    });
  const doSend = () =>
    run(async () => {
      if (preview === null || !consent) return;
      const id: unknown = await commands.submit(preview);
      if (typeof id !== "string" || id.trim() === "") throw new Error("bug_send_failed");
      if (open.current) setStatus(`${t("bug.sent")} ${t("bug.sentId", { id })}`);
    });

  return (
    <div class="overlay" data-testid="bug-report">
      <div class="sheet bug-sheet" role="dialog" aria-modal="true" aria-label={t("bug.title")}>
        <h2>{t("bug.title")}</h2>
        <p class="muted">{t("bug.intro")}</p>
        <label class="field">
          <span>{t("bug.desc")}</span>
          <textarea
            data-testid="bug-description"
            rows={4}
            maxLength={4000}
            value={description}
            onInput={(e) => (setDescription(e.currentTarget.value), edited())}
          />
        </label>
        <label class="field">
          <span>{t("bug.steps")}</span>
          <textarea
            rows={3}
            maxLength={4000}
            value={steps}
            onInput={(e) => (setSteps(e.currentTarget.value), edited())}
          />
        </label>
        <label class="check">
          <input
            type="checkbox"
            checked={includeLog}
            onChange={(e) => (setIncludeLog(e.currentTarget.checked), edited())}
          />
          {t("bug.diag")} <small class="muted">{t("bug.diagHint")}</small>
        </label>
        <p class="muted">{t("bug.never")}</p>
        <div class="row">
          <button data-testid="bug-do-preview" disabled={busy || description.trim() === ""} onClick={doPreview}>
            {t("bug.preview")}
          </button>
        </div>
        {preview !== null && (
          <>
            <pre class="bug-preview" aria-label={t("bug.preview")} data-testid="bug-preview">
              {preview}
            </pre>
            {config?.endpoint === true && (
              <label class="check">
                <input
                  data-testid="bug-consent"
                  type="checkbox"
                  checked={consent}
                  onChange={(e) => setConsent(e.currentTarget.checked)}
                />
                {t("bug.consent")}
              </label>
            )}
            {config?.endpoint === false && (
              <p class="notice" data-testid="bug-no-endpoint">
                {config.supportEmail === ""
                  ? t("bug.noEndpointNoMail")
                  : t("bug.noEndpoint", { mail: config.supportEmail })}
              </p>
            )}
            <div class="row">
              {config?.endpoint === true && (
                <button class="primary" data-testid="bug-send" disabled={busy || !consent} onClick={doSend}>
                  {busy ? t("bug.sending") : t("bug.send")}
                </button>
              )}
              <button data-testid="bug-save" disabled={busy} onClick={doSave}>
                {t("bug.save")}
              </button>
              <button data-testid="bug-mail" disabled={busy} onClick={doMail}>
                {t("bug.mail")}
              </button>
              {savedPath !== null && (
                <button onClick={() => commands.reveal(savedPath).catch(() => {})}>{t("bug.openFolder")}</button>
              )}
            </div>
          </>
        )}
        {status !== null && (
          <p role="status" data-testid="bug-status">
            {status}
          </p>
        )}
        {error !== null && (
          <p role="alert" class="error-text" data-testid="bug-error">
            {error}
          </p>
        )}
        <div class="row">
          <button onClick={onClose}>{t("bug.close")}</button>
        </div>
      </div>
    </div>
  );
}

/** The button that opens the dialog, shown in Help and Settings. */
export function BugReportButton() {
  const t = useT();
  const store = useStore();
  return (
    <button type="button" class="btn" data-testid="bug-open" onClick={() => store.set({ bugReportOpen: true })}>
      {t("bug.open")}
    </button>
  );
}
