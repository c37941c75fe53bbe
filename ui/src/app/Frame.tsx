// The frame around every view: the sidebar with the brand and a button per sidebar view, the
// update banner above the one view shown (views are not kept alive when left) and the overlays
// above them: the mask editor, the bug-report dialog and the drop overlay. It keeps the page's
// language and theme applied.
import { useEffect } from "preact/hooks";
import logo192 from "../assets/logo-192.png";
import logo96 from "../assets/logo-96.png";
import { MAKER, PRODUCT } from "../components/brand";
import { Icon } from "../components/Icon";
import { invoke } from "../ipc/commands";
import { useShared, useStore, useT } from "../state/hooks";
import { isBusy } from "../state/jobs";
import { BugReportDialog } from "../views/bugreport/BugReportDialog";
import { MaskEditorOverlay } from "../views/mask/MaskEditorOverlay";
import { UpdateBanner } from "../views/update/UpdateViews";
import { navigation } from "./navigation";
import { applyTheme } from "./theme";

export function Frame() {
  const store = useStore();
  const view = useShared((s) => s.view);
  const lang = useShared((s) => s.lang);
  const theme = useShared((s) => s.theme);
  const dragOver = useShared((s) => s.dragOver);
  const bugReportOpen = useShared((s) => s.bugReportOpen);
  const version = useShared((s) => s.appVersion);
  const exporting = useShared((s) => isBusy(s.job));
  const t = useT();

  useEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);
  useEffect(() => applyTheme(theme), [theme]);
  useEffect(() => {
    invoke("get_system_info").then(
      (info) => store.set({ appVersion: info.appVersion }),
      () => undefined,
    );
  }, [store]);

  const current = navigation.find((e) => e.view === view) ?? navigation[0];
  const View = current.component;
  return (
    <div class="frame">
      <nav class="sidebar" aria-label={PRODUCT}>
        <div class="brand">
          <img src={logo96} srcSet={`${logo96} 1x, ${logo192} 2x`} width={32} height={32} alt="" draggable={false} />
          <div>
            <div class="brand-name">{PRODUCT}</div>
            <div class="brand-maker">{MAKER}</div>
          </div>
        </div>
        <div class="nav-list">
          {navigation.map(
            (e) =>
              e.icon && (
                <button
                  key={e.view}
                  type="button"
                  class="nav-item"
                  data-testid={`nav-${e.view}`}
                  aria-current={e.view === current.view ? "page" : undefined}
                  onClick={() => store.set({ view: e.view })}
                >
                  <Icon path={e.icon} />
                  <span>{t(e.label)}</span>
                  {e.view === "jobs" && exporting && <span class="nav-dot" data-testid="jobs-dot" aria-hidden="true" />}
                </button>
              ),
          )}
        </div>
        <div class="sidebar-footer">{version ? `v${version}` : ""}</div>
      </nav>
      <main class="content">
        <div class="update-slot">
          <UpdateBanner />
        </div>
        <View />
      </main>
      <MaskEditorOverlay />
      {bugReportOpen && <BugReportDialog onClose={() => store.set({ bugReportOpen: false })} />}
      {dragOver && (
        <div class="drop-overlay" data-testid="drop-overlay">
          <span>{t("ws.dropHere")}</span>
        </div>
      )}
    </div>
  );
}
