// The Workspace: the toolbar (import by dialog, the count and the list operations), the notice
// line with the details of refused files, the empty state or the preview above the gallery, and the Inspector
// beside them. Ctrl/Cmd+A and Delete work on the whole window while it shows, except in text
// fields, the editors of the preview and modal dialogs.
import { useEffect } from "preact/hooks";
import { Icon } from "../../components/Icon";
import { openDialog } from "../../ipc/host";
import { importPaths } from "../../state/actions";
import { useShared, useStore, useT } from "../../state/hooks";
import { clearList, pick, removeSelected, selectAll } from "../../state/workspace";
import { JobSheet } from "../export/JobSheet";
import { StepBar } from "../export/StepBar";
import { GalleryPanel } from "./gallery/GalleryPanel";
import { Inspector } from "./inspector/Inspector";
import { PreviewPane } from "./preview/PreviewPane";
import "./workspace.css";

const imageFilter = { name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "JPG", "JPEG", "PNG", "WEBP"] };
/** The refused files the notice's details list at most. */
const DETAILS_MAX = 100;

/** Key events the Workspace leaves to where they were typed. */
export function keyBelongsElsewhere(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest("input, select, textarea, [contenteditable], [data-editor], [aria-modal='true']") !== null;
}

export function WorkspaceView() {
  const t = useT();
  const store = useStore();
  const pictures = useShared((s) => s.pictures);
  const selection = useShared((s) => s.selection);
  const active = useShared((s) => s.active);
  const importing = useShared((s) => s.importing);
  const toast = useShared((s) => s.toast);
  const rejected = useShared((s) => s.rejected);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || keyBelongsElsewhere(e.target) || document.querySelector("[aria-modal='true']")) return;
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "a") {
        e.preventDefault();
        selectAll(store);
      } else if ((e.key === "Delete" || e.key === "Backspace") && store.get().selection.length > 0) {
        e.preventDefault();
        removeSelected(store);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [store]);

  const ask = async (directory: boolean) => {
    const answer = await openDialog(
      directory
        ? { directory: true, multiple: false, title: t("ws.addFolder") }
        : { multiple: true, filters: [imageFilter], title: t("ws.addImages") },
    ).catch(() => null);
    if (answer === null) return;
    await importPaths(store, Array.isArray(answer) ? answer : [answer]);
  };
  const addButtons = (large: boolean) => (
    <>
      <button type="button" class={`btn btn-primary${large ? " btn-large" : ""}`} onClick={() => void ask(false)}>
        {t("ws.addImages")}
      </button>
      <button type="button" class={`btn${large ? " btn-large" : ""}`} onClick={() => void ask(true)}>
        {t("ws.addFolder")}
      </button>
    </>
  );

  return (
    <div class="workspace">
      <section class="ws-main" aria-label={t("nav.workspace")}>
        <div class="toolbar">
          {addButtons(false)}
          {importing && (
            <span class="muted" role="status">
              <span class="spinner" aria-hidden="true" /> {t("ws.importing")}
            </span>
          )}
          {pictures.length > 0 && (
            <div class="toolbar-end">
              <span class="muted">{t("ws.count", { n: pictures.length, s: selection.length })}</span>
              <button type="button" class="btn btn-small" onClick={() => selectAll(store)}>
                {t("ws.selectAll")}
              </button>
              <button
                type="button"
                class="btn btn-small"
                disabled={selection.length === 0}
                title={t("ws.removedHint")}
                onClick={() => removeSelected(store)}
              >
                {t("ws.removeSelected")}
              </button>
              <button type="button" class="btn btn-small" onClick={() => clearList(store)}>
                {t("ws.clear")}
              </button>
            </div>
          )}
        </div>
        <StepBar />
        <div class={`notice-line${toast?.kind === "error" ? " is-error" : ""}`} role="status" data-testid="notice">
          <span class="ws-notice-text">{toast?.text(t) ?? ""}</span>
          {toast && rejected.length > 0 && (
            <details class="ws-details" data-testid="import-details">
              <summary>{t("ws.details")}</summary>
              <ul>
                {rejected.slice(0, DETAILS_MAX).map((r) => (
                  <li key={r.path} title={r.path}>
                    {r.name} — {r.reason}
                  </li>
                ))}
              </ul>
            </details>
          )}
        </div>
        {pictures.length === 0 ? (
          <div class="empty-state" data-testid="empty-state">
            <div class="empty-mark" aria-hidden="true">
              <Icon path="M12 4v11 M7 10l5 5 5-5 M5 20h14" />
            </div>
            <h1>{t("ws.emptyTitle")}</h1>
            <p class="muted">{t("ws.emptyDesc")}</p>
            <div class="row-center">{addButtons(true)}</div>
            <p class="hint">{t("ws.formats")}</p>
          </div>
        ) : (
          <>
            <PreviewPane />
            <GalleryPanel
              pictures={pictures}
              selection={selection}
              active={active}
              pick={(path, mods) => pick(store, path, mods)}
              selectAll={() => selectAll(store)}
            />
          </>
        )}
      </section>
      <Inspector />
      <JobSheet />
    </div>
  );
}
