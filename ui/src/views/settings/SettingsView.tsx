import { useContext } from "preact/hooks";
import { BugReportButton, BugReportContext } from "../bugreport/BugReportDialog";
import { UpdateCard, UpdateContext } from "../update/UpdateViews";
import type { ViewProps } from "../view";

export function SettingsView({ t }: ViewProps) {
  const updates = useContext(UpdateContext);
  const openBugReport = useContext(BugReportContext);
  return (
    <section class="view">
      <h1>{t("nav.settings")}</h1>
      <p class="muted">{t("common.comingSoon")}</p>
      {updates && <UpdateCard controller={updates} t={t} />}
      {openBugReport && (
        <div class="card">
          <BugReportButton t={t} open={openBugReport} />
        </div>
      )}
    </section>
  );
}
