// A view that shows only its title and the "coming soon" note.
import type { FunctionComponent } from "preact";
import type { TextKey } from "../i18n/texts";
import type { ViewProps } from "../views/view";

export function comingSoon(title: TextKey): FunctionComponent<ViewProps> {
  return ({ t }) => (
    <section class="view view-narrow">
      <h1>{t(title)}</h1>
      <div class="card card-muted coming-soon">
        <span class="badge">{t("common.comingSoon")}</span>
      </div>
    </section>
  );
}
