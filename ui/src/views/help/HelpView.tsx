import { useContext } from "preact/hooks";
import { BugReportButton, BugReportContext } from "../bugreport/BugReportDialog";
import type { ViewProps } from "../view";

export function HelpView({ t }: ViewProps) {
  const openBugReport = useContext(BugReportContext);
  return (
    <section class="view">
      <h1>{t("nav.help")}</h1>
      <p class="muted">{t("common.comingSoon")}</p>
      {openBugReport && (
        <div class="card">
          <BugReportButton t={t} open={openBugReport} />
        </div>
      )}
    </section>
  );
}
