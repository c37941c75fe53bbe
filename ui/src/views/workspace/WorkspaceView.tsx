// The Workspace: import by dialog and by drop, the notice line, the empty state, the imported
// pictures as a plain list, and the Inspector beside them.
import { Icon } from "../../components/Icon";
import { fileName, formatBytes, formatDims } from "../../i18n/format";
import { openDialog } from "../../ipc/host";
import { importPaths } from "../../state/actions";
import { useShared, useStore } from "../../state/hooks";
import type { ViewProps } from "../view";
import { Inspector } from "./inspector/Inspector";

const imageFilter = { name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "JPG", "JPEG", "PNG", "WEBP"] };

export function WorkspaceView({ t }: ViewProps) {
  const store = useStore();
  const pictures = useShared((s) => s.pictures);
  const importing = useShared((s) => s.importing);
  const toast = useShared((s) => s.toast);

  const pick = async (directory: boolean) => {
    const answer = await openDialog(
      directory ? { directory: true, multiple: false } : { multiple: true, filters: [imageFilter] },
    ).catch(() => null);
    if (answer === null) return;
    await importPaths(store, Array.isArray(answer) ? answer : [answer]);
  };
  const addButtons = (large: boolean) => (
    <>
      <button type="button" class={`btn btn-primary${large ? " btn-large" : ""}`} onClick={() => void pick(false)}>
        {t("ws.addImages")}
      </button>
      <button type="button" class={`btn${large ? " btn-large" : ""}`} onClick={() => void pick(true)}>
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
            <span class="muted toolbar-end">{t("ws.count", { n: pictures.length, s: 0 })}</span>
          )}
        </div>
        <div class={`notice-line${toast?.kind === "error" ? " is-error" : ""}`} role="status" data-testid="notice">
          {toast?.text ?? ""}
        </div>
        {pictures.length === 0 ? (
          <div class="empty-state">
            <div class="empty-mark" aria-hidden="true">
              <Icon path="M12 4v11 M7 10l5 5 5-5 M5 20h14" />
            </div>
            <h1>{t("ws.emptyTitle")}</h1>
            <p class="muted">{t("ws.emptyDesc")}</p>
            <div class="row-center">{addButtons(true)}</div>
            <p class="hint">{t("ws.formats")}</p>
          </div>
        ) : (
          <ul class="picture-list" data-testid="pictures">
            {pictures.map((p) => (
              <li key={p.path} title={p.path}>
                <span class="picture-name">{fileName(p.path)}</span>
                <span class="muted">
                  {formatDims(p.width, p.height)} · {formatBytes(p.sizeBytes)}
                </span>
                <span class="badge">{p.format === "jpeg" ? "JPG" : p.format.toUpperCase()}</span>
              </li>
            ))}
          </ul>
        )}
      </section>
      <Inspector t={t} />
    </div>
  );
}
