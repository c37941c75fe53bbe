// AI Studio: the page's picture tools and whether each is there on this computer. Deblur leads to
// the Workspace with the tool switched on; background removal shows what the back end's
// ai_status says of the segmentation model.
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../ipc/commands";
import type { AiStatus } from "../../ipc/records";
import { useStore } from "../../state/hooks";
import type { Store } from "../../state/store";
import type { ViewProps } from "../view";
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

export function AiStudioView({ t }: ViewProps) {
  const store = useStore();
  const [status, setStatus] = useState<AiStatus | null>(null);
  useEffect(() => {
    let live = true;
    invoke("ai_status").then(
      (s) => live && setStatus(s),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const available = status?.available === true;
  const bgAvail = !available ? t("ai.bgNotBuilt") : status?.personOnly ? t("ai.bgAvailPerson") : t("ai.bgAvail");
  const badge = <span class="badge ai-available">{t("ai.available")}</span>;
  return (
    <section class="view view-wide ai-studio">
      <h1>{t("ai.title")}</h1>
      <p class="lead">{t("ai.descLive")}</p>
      <div class="ai-cards">
        <article class="card ai-card" data-testid="ai-deblur">
          <header class="ai-card-head">
            <h2>{t("ai.deblurTitle")}</h2>
            {badge}
          </header>
          <p>{t("ai.deblurDesc")}</p>
          <p class="hint">{t("ai.deblurLimit")}</p>
          <button type="button" class="btn btn-primary ai-card-action" onClick={() => deblurInWorkspace(store)}>
            {t("ai.useDeblur")}
          </button>
        </article>
        <article class="card ai-card" data-testid="ai-center">
          <header class="ai-card-head">
            <h2>{t("ai.centerTitle")}</h2>
            {badge}
          </header>
          <p>{t("ai.centerDesc")}</p>
          <p class="hint ai-card-foot">{t("ai.centerAvail")}</p>
        </article>
        <article class="card ai-card" data-testid="ai-bg">
          <header class="ai-card-head">
            <h2>{t("ai.bgTitle")}</h2>
            {available && badge}
          </header>
          <p>{status?.personOnly ? t("ai.bgDescPerson") : t("ai.bgDesc")}</p>
          <p
            class={`hint ai-card-foot${available ? " ai-ready" : ""}`}
            data-testid="ai-bg-avail"
            title={status?.reason ?? undefined}
          >
            {bgAvail}
          </p>
        </article>
      </div>
      <p class="hint ai-fidelity">{t("ai.fidelity")}</p>
      <p class="hint">{t("ai.notInRelease")}</p>
    </section>
  );
}
