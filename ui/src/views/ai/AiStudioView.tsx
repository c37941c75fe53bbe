// AI Studio: the page's picture tools and whether each is there on this computer. Deblur leads to
// the Workspace with the tool switched on; background removal shows what the back end's
// ai_status says of the segmentation model, asked again when the view shows.
import type { ComponentChildren } from "preact";
import { useEffect } from "preact/hooks";
import { aiJobController } from "../../state/aiJob";
import { useShared, useStore, useT } from "../../state/hooks";
import type { Store } from "../../state/store";
import "./ai.css";

/** Switches the enhance step and its deblur on and shows them in the Workspace's Edit tab. */
export function deblurInWorkspace(store: Store): void {
  const { edit, acc } = store.get();
  store.set({
    edit: { ...edit, enhance: { ...edit.enhance, enabled: true, deblur: { ...edit.enhance.deblur, enabled: true } } },
    tab: "edit",
    acc: { ...acc, enhance: true },
    view: "workspace",
  });
}

/** One tool's card: its name, the badge when it is there, and what the caller says of it. */
function ToolCard({
  testId,
  title,
  badge,
  children,
}: {
  testId: string;
  title: string;
  badge: ComponentChildren;
  children: ComponentChildren;
}) {
  return (
    <article class="card ai-card" data-testid={testId}>
      <header class="ai-card-head">
        <h2>{title}</h2>
        {badge}
      </header>
      {children}
    </article>
  );
}

export function AiStudioView() {
  const t = useT();
  const store = useStore();
  const status = useShared((s) => s.ai.status);
  useEffect(() => void aiJobController(store).refreshStatus(), [store]);
  const available = status?.available === true;
  const bgAvail = !available ? t("ai.bgNotBuilt") : status?.personOnly ? t("ai.bgAvailPerson") : t("ai.bgAvail");
  const badge = <span class="badge ai-available">{t("ai.available")}</span>;
  return (
    <section class="view view-wide ai-studio">
      <h1>{t("ai.title")}</h1>
      <p class="lead">{t("ai.descLive")}</p>
      <div class="ai-cards">
        <ToolCard testId="ai-deblur" title={t("ai.deblurTitle")} badge={badge}>
          <p>{t("ai.deblurDesc")}</p>
          <p class="hint">{t("ai.deblurLimit")}</p>
          <button type="button" class="btn btn-primary ai-card-action" onClick={() => deblurInWorkspace(store)}>
            {t("ai.useDeblur")}
          </button>
        </ToolCard>
        <ToolCard testId="ai-center" title={t("ai.centerTitle")} badge={badge}>
          <p>{t("ai.centerDesc")}</p>
          <p class="hint ai-card-foot">{t("ai.centerAvail")}</p>
        </ToolCard>
        <ToolCard testId="ai-bg" title={t("ai.bgTitle")} badge={available && badge}>
          <p>{status?.personOnly ? t("ai.bgDescPerson") : t("ai.bgDesc")}</p>
          <p
            class={`hint ai-card-foot${available ? " ai-ready" : ""}`}
            data-testid="ai-bg-avail"
            title={status?.reason ?? undefined}
          >
            {bgAvail}
          </p>
        </ToolCard>
      </div>
      <p class="hint ai-fidelity">{t("ai.fidelity")}</p>
      <p class="hint">{t("ai.notInRelease")}</p>
    </section>
  );
}
