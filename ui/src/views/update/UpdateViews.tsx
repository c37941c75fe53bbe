// The update banner above every view and the update card of the Settings view, both drawn from
// the store's update state and acting through its one controller (state/update.ts).
import { formatBytes } from "../../i18n/format";
import { useShared, useStore, useT } from "../../state/hooks";
import { updateController, updateErrorText } from "../../state/update";

const bannerPhases = new Set(["available", "downloading", "ready", "installing", "error"]);

export function UpdateBanner() {
  const t = useT();
  const lang = useShared((s) => s.lang);
  const v = useShared((s) => s.update);
  const controller = updateController(useStore());
  if (!v.info || v.dismissed || !bannerPhases.has(v.phase)) return null;
  const { info, phase } = v;
  const notes = lang === "th" ? info.notesTh || info.notesEn : info.notesEn || info.notesTh;
  return (
    <div class="update-banner" role="status" data-testid="update-banner">
      <div class="update-banner-text">
        <strong>{t("upd.available", { v: info.version })}</strong>
        {phase === "available" && (
          <span class="muted">
            {" · "}
            {t("upd.size", { size: formatBytes(info.size) })}
          </span>
        )}
        {phase === "available" && notes && (
          <div class="muted" data-testid="update-notes">
            {t("upd.notes")}: {notes}
          </div>
        )}
        {phase === "downloading" && <div class="muted">{t("upd.downloading")}</div>}
        {phase === "ready" && <div>{t("upd.ready")}</div>}
        {phase === "error" && <div class="error-text">{updateErrorText(v.error, t)}</div>}
      </div>
      <div class="update-banner-buttons">
        {(phase === "available" || phase === "error") && (
          <button class="primary" onClick={() => void controller.download()}>
            {t("upd.download")}
          </button>
        )}
        {phase === "ready" && (
          <button class="primary" onClick={() => void controller.install()}>
            {t("upd.install")}
          </button>
        )}
        {phase !== "downloading" && phase !== "installing" && (
          <button onClick={() => controller.dismiss()}>{t("upd.later")}</button>
        )}
      </div>
    </div>
  );
}

export function UpdateCard() {
  const t = useT();
  const v = useShared((s) => s.update);
  const controller = updateController(useStore());
  const configured = v.status?.configured === true;
  const current = v.status?.currentVersion ?? "";
  const busy = v.phase === "checking" || v.phase === "downloading" || v.phase === "installing";
  return (
    <section class="card" data-testid="update-card">
      <h2>{t("upd.title")}</h2>
      {v.status && configured && <p class="muted">{t("upd.channel", { c: v.status.channel, v: current })}</p>}
      {v.status && !configured && <p class="muted">{t("upd.off")}</p>}
      {configured && (
        <div class="row">
          <button disabled={busy} onClick={() => void controller.check()}>
            {t("upd.check")}
          </button>
          {v.phase === "checking" && <span class="muted">{t("upd.checking")}</span>}
          {v.phase === "upToDate" && <span class="muted">{t("upd.upToDate", { v: current })}</span>}
        </div>
      )}
      {v.phase === "error" && (
        <p class="hint error-text" role="alert">
          {updateErrorText(v.error, t)}
        </p>
      )}
      {v.phase === "available" && v.info && <p class="hint">{t("upd.available", { v: v.info.version })}</p>}
    </section>
  );
}
