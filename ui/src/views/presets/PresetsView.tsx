// The built-in output sizes as cards. Using one sets the output size, fitted with the aspect
// kept, and takes the user to the Workspace's Edit tab; imported pictures stay.
import type { Translate } from "../../i18n/texts";
import type { ResizeOptions } from "../../ipc/records";
import { useShared, useStore, useT } from "../../state/hooks";
import { applyPreset, presetInUse, sizePresets, type SizePreset } from "../../state/presets";

function presetName(t: Translate, p: SizePreset): string {
  if (p.kind === "square") return t("pre.square", { n: p.width });
  if (p.kind === "wide") return t("pre.wide", { w: p.width, h: p.height });
  return t("pre.autoH", { w: p.width });
}

/** The preset's shape, 64 px on its longer side. */
function shapeSize(p: SizePreset): { width: number; height: number } {
  const r = p.height === 0 ? 1 : p.width / p.height;
  return r >= 1 ? { width: 64, height: 64 / r } : { width: 64 * r, height: 64 };
}

export function PresetsView() {
  const t = useT();
  const store = useStore();
  const options = useShared((s) => s.options);
  const use = (p: SizePreset, o: ResizeOptions) =>
    store.set({ options: applyPreset(p, o), tab: "edit", view: "workspace" });
  return (
    <section class="view view-wide">
      <h1>{t("presets.title")}</h1>
      <p class="lead">{t("presets.desc")}</p>
      <h3 class="eyebrow">{t("pre.builtIn")}</h3>
      <div class="preset-grid">
        {sizePresets.map((p) => {
          const inUse = presetInUse(p, options);
          const shape = shapeSize(p);
          return (
            <div class={`card preset${inUse ? " in-use" : ""}`} key={p.id} data-testid={`preset-${p.id}`}>
              <div class="preset-frame" aria-hidden="true">
                <div class="preset-shape" style={{ width: `${shape.width}px`, height: `${shape.height}px` }} />
              </div>
              <div class="preset-name">{presetName(t, p)}</div>
              <div class="muted">
                {p.height > 0 ? t("pre.sub", { w: p.width, h: p.height }) : t("pre.autoH", { w: p.width })}
              </div>
              <button type="button" class="btn btn-primary" onClick={() => use(p, options)}>
                {inUse ? `${t("pre.inUse")} · ${t("pre.use")}` : t("pre.use")}
              </button>
            </div>
          );
        })}
      </div>
      <div class="card card-muted mine">
        <div>
          <div class="preset-name">{t("pre.mineTitle")}</div>
          <div class="muted">{t("pre.mineDesc")}</div>
        </div>
        <span class="badge">{t("common.comingSoon")}</span>
      </div>
      <p class="hint">{t("pre.note")}</p>
    </section>
  );
}
