// The page's side of the updater: one controller, made once by the root, holds the update phase
// and runs the four update commands; the banner and the Settings card show it. At start it asks
// for the updater's status and, when updates are configured, checks silently once; it never checks
// again by itself. Nothing is stored between runs. The page's single thread.
import type { Translate } from "../../i18n/texts";
import type { UpdateInfo, UpdateStatus } from "../../ipc/records";

export type UpdatePhase =
  "off" | "idle" | "checking" | "available" | "upToDate" | "downloading" | "ready" | "installing" | "error";

export interface UpdateView {
  phase: UpdatePhase;
  status: UpdateStatus | null;
  info: UpdateInfo | null;
  error: string | null;
  dismissed: boolean;
}

/** The four commands, as the controller uses them (commands.ts in the page, stand-ins in tests). */
export interface UpdateCommands {
  status(): Promise<UpdateStatus>;
  check(): Promise<UpdateInfo | null>;
  download(): Promise<null>;
  install(): Promise<null>;
}

export interface UpdateController {
  get(): UpdateView;
  subscribe(listener: (v: UpdateView) => void): () => void;
  start(): Promise<void>;
  check(): Promise<void>;
  download(): Promise<void>;
  install(): Promise<void>;
  dismiss(): void;
}

const codes = new Set([
  "update_not_configured",
  "update_unavailable",
  "update_bad_signature",
  "update_bad_manifest",
  "update_wrong_channel",
  "update_wrong_platform",
  "update_download_failed",
  "update_integrity_failed",
  "update_io_error",
  "update_not_downloaded",
  "update_jobs_running",
]);

/** The text of a known update code; anything else reads as the server being out of reach. */
export function updateErrorText(code: string | null, t: Translate): string {
  const known = code !== null && codes.has(code) ? code : "update_unavailable";
  return t(`upd.err.${known}` as Parameters<Translate>[0]);
}

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function createUpdateController(commands: UpdateCommands): UpdateController {
  let view: UpdateView = { phase: "idle", status: null, info: null, error: null, dismissed: false };
  let busy = false;
  const listeners = new Set<(v: UpdateView) => void>();
  const set = (part: Partial<UpdateView>) => {
    view = { ...view, ...part };
    for (const l of listeners) l(view);
  };

  async function runCheck(manual: boolean): Promise<void> {
    if (busy) return;
    busy = true;
    set(manual ? { error: null, phase: "checking" } : { error: null });
    try {
      const info = await commands.check();
      if (info) set({ info, phase: "available", dismissed: false });
      else set({ info: null, phase: manual ? "upToDate" : "idle" });
    } catch (e) {
      if (manual) set({ error: messageOf(e), phase: "error" });
      else set({ phase: "idle" });
    } finally {
      busy = false;
    }
  }

  return {
    get: () => view,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async start() {
      let status: UpdateStatus;
      try {
        status = await commands.status();
      } catch {
        return;
      }
      set({ status });
      if (status.configured) await runCheck(false);
      else set({ phase: "off" });
    },
    check: () => runCheck(true),
    async download() {
      set({ error: null, phase: "downloading" });
      try {
        await commands.download();
        set({ phase: "ready" });
      } catch (e) {
        set({ error: messageOf(e), phase: "error" });
      }
    },
    async install() {
      set({ phase: "installing" });
      try {
        await commands.install();
      } catch (e) {
        set({ error: messageOf(e), phase: "error" });
      }
    },
    dismiss: () => set({ dismissed: true }),
  };
}
