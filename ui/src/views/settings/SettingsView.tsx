import { useContext } from "preact/hooks";
import { UpdateCard, UpdateContext } from "../update/UpdateViews";
import type { ViewProps } from "../view";

export function SettingsView({ t }: ViewProps) {
  const updates = useContext(UpdateContext);
  return (
    <section class="view">
      <h1>{t("nav.settings")}</h1>
      <p class="muted">{t("common.comingSoon")}</p>
      {updates && <UpdateCard controller={updates} t={t} />}
    </section>
  );
}
