// The frame around every view: the sidebar with the brand and a button per sidebar view, the
// update banner and the one view shown. Views are not kept alive when left.
import { useContext, useEffect, useMemo, useState } from "preact/hooks";
import { Icon } from "../components/Icon";
import { translator } from "../i18n/texts";
import { useShared, useStore } from "../state/hooks";
import { BugReportContext, BugReportDialog } from "../views/bugreport/BugReportDialog";
import { UpdateBanner, UpdateContext } from "../views/update/UpdateViews";
import { navigation } from "./navigation";

export function Frame() {
  const store = useStore();
  const view = useShared((s) => s.view);
  const lang = useShared((s) => s.lang);
  const t = useMemo(() => translator(lang), [lang]);
  const updates = useContext(UpdateContext);
  const [bugReportOpen, setBugReportOpen] = useState(false);
  useEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);
  const current = navigation.find((e) => e.view === view) ?? navigation[0];
  const View = current.component;
  return (
    <BugReportContext.Provider value={() => setBugReportOpen(true)}>
      <div class="frame">
        <nav class="sidebar">
          <div class="brand">RW Lumeto</div>
          {navigation.map(
            (e) =>
              e.icon && (
                <button
                  key={e.view}
                  class="nav-item"
                  data-testid={`nav-${e.view}`}
                  aria-current={e.view === current.view ? "page" : undefined}
                  onClick={() => store.set({ view: e.view })}
                >
                  <Icon path={e.icon} />
                  <span>{t(e.label)}</span>
                </button>
              ),
          )}
        </nav>
        <main class="content">
          {updates && <UpdateBanner controller={updates} t={t} lang={lang} />}
          <View t={t} />
        </main>
        {bugReportOpen && <BugReportDialog t={t} lang={lang} onClose={() => setBugReportOpen(false)} />}
      </div>
    </BugReportContext.Provider>
  );
}
