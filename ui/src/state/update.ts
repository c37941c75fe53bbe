// The page's side of the updater: the update phase (kept in the shared store as `update`) and the
// one controller per store that runs the four update commands; the banner and the Settings card
// show it. Started once by the root, it asks for the updater's status and, when updates are
// configured, checks silently once; it never checks again by itself. Nothing is stored between
// runs. The page's single thread.
import { errorText, messageOf, type ErrorTexts } from "../i18n/errorText";
import type { Translate } from "../i18n/texts";
import { invoke } from "../ipc/commands";
import type { UpdateInfo, UpdateStatus } from "../ipc/records";
import { onePerStore } from "./perStore";
import type { Store } from "./store";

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
  start(): Promise<void>;
  check(): Promise<void>;
  download(): Promise<void>;
  install(): Promise<void>;
  dismiss(): void;
}

/** The updater's failure codes with a text of their own. */
const updateErrorTexts = {
  update_not_configured: "upd.err.update_not_configured",
  update_unavailable: "upd.err.update_unavailable",
  update_bad_signature: "upd.err.update_bad_signature",
  update_bad_manifest: "upd.err.update_bad_manifest",
  update_wrong_channel: "upd.err.update_wrong_channel",
  update_wrong_platform: "upd.err.update_wrong_platform",
  update_download_failed: "upd.err.update_download_failed",
  update_integrity_failed: "upd.err.update_integrity_failed",
  update_io_error: "upd.err.update_io_error",
  update_not_downloaded: "upd.err.update_not_downloaded",
  update_jobs_running: "upd.err.update_jobs_running",
} as const satisfies ErrorTexts;

/** The text of a known update code; anything else reads as the server being out of reach. */
export function updateErrorText(code: string | null, t: Translate): string {
  return errorText(t, code, updateErrorTexts, "upd.err.update_unavailable");
}

export function idleUpdate(): UpdateView {
  return { phase: "idle", status: null, info: null, error: null, dismissed: false };
}

const hostCommands: UpdateCommands = {
  status: () => invoke("update_status"),
  check: () => invoke("update_check"),
  download: () => invoke("update_download"),
  install: () => invoke("update_install"),
};

export function createUpdateController(store: Store, commands: UpdateCommands = hostCommands): UpdateController {
  let busy = false;
  const set = (part: Partial<UpdateView>) => store.set({ update: { ...store.get().update, ...part } });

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

/** The store's one update controller, over `commands` (the host's unless a test gives its own)
 * when this is the first call for the store. */
export const updateController = onePerStore((store, commands?: UpdateCommands) =>
  createUpdateController(store, commands),
);
