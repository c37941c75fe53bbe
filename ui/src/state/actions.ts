// What views do to the shared state beyond setting a value: show a toast and import pictures,
// also from files dropped on the window. The page's single thread.
import { messageOf } from "../i18n/errorText";
import { invoke, logEvent } from "../ipc/commands";
import { onDragDrop } from "../ipc/host";
import type { Translate } from "../i18n/texts";
import { onePerStore } from "./perStore";
import type { Store } from "./store";
import { toaster, type Toast } from "./toast";

const toasterOf = onePerStore((store) =>
  toaster(
    () => store.get().toast,
    (t) => store.set({ toast: t }),
  ),
);

/** Shows a toast in place of the current one, for its own 7 seconds. */
export function showToast(store: Store, toast: Toast): void {
  toasterOf(store)(toast);
}

/** Scans the paths (folders recursively) and appends the pictures not yet in the list. */
export async function importPaths(store: Store, paths: string[]): Promise<void> {
  if (paths.length === 0) return;
  store.set({ importing: true });
  try {
    const answer = await invoke("scan_paths", { paths, recursive: true });
    const known = new Set(store.get().pictures.map((p) => p.path));
    const added = answer.items.filter((item) => {
      if (known.has(item.path)) return false;
      known.add(item.path);
      return true;
    });
    const listed = answer.items.length - added.length;
    const refused = answer.rejected.length;
    // Pictures already in the list are no failure: an import that found only those says so.
    const text = (t: Translate) =>
      [
        added.length > 0 || listed === 0 ? t("ws.imported", { n: added.length }) : null,
        listed > 0 ? t("ws.alreadyListed", { n: listed }) : null,
        refused > 0 ? t("ws.skipped", { n: refused }) : null,
      ]
        .filter((p) => p !== null)
        .join(" · ");
    const before = store.get().pictures;
    const first = before.length === 0 ? added[0] : undefined;
    store.set({
      pictures: added.length > 0 ? [...before, ...added] : before,
      rejected: answer.rejected,
      // The first import into an empty list shows its first picture; later ones move nothing.
      ...(first && { active: first.path, selection: [first.path], anchor: first.path }),
    });
    showToast(store, { kind: refused > 0 && answer.items.length === 0 ? "error" : "info", text });
  } catch (e) {
    const message = messageOf(e);
    logEvent("error", `import failed: ${message}`);
    showToast(store, { kind: "error", text: () => message });
  } finally {
    store.set({ importing: false });
  }
}

/** Follows files dragged over the window: the drop overlay while they hover, an import into the
 * Workspace when they are dropped. Returns the means to stop. */
export function followDrops(store: Store): () => void {
  try {
    return onDragDrop((e) => {
      if (e.type === "enter" || e.type === "over") store.set({ dragOver: true });
      else if (e.type === "leave") store.set({ dragOver: false });
      else {
        store.set({ dragOver: false, view: "workspace" });
        void importPaths(store, e.paths);
      }
    });
  } catch (e) {
    logEvent("error", `drag-drop listener failed: ${messageOf(e)}`);
    return () => undefined;
  }
}
