// The mask editor's panel: the brush (mode, size, softness), the history group it is handed, how
// the result is looked at (before or after, the backdrop), the zoom and the mask's figures. It
// holds no state: the editor owns every value shown here.
import type { ComponentChildren } from "preact";
import { ZoomSteps } from "../../components/ZoomSteps";
import type { RefineView } from "../../ipc/records";
import { useT } from "../../state/hooks";
import { sizeToSlider, sliderToSize } from "./editorMath";

export type MaskTool = "erase" | "restore" | "revert";
export type Backdrop = "checker" | "white" | "black" | "overlay" | "mask";

const backdrops: readonly [Backdrop, "ed.bgChecker" | "ed.bgWhite" | "ed.bgBlack" | "ed.bgOverlay" | "ed.bgMask"][] = [
  ["checker", "ed.bgChecker"],
  ["white", "ed.bgWhite"],
  ["black", "ed.bgBlack"],
  ["overlay", "ed.bgOverlay"],
  ["mask", "ed.bgMask"],
];

export const pct = (v: number) => v.toFixed(1);

export interface MaskToolsProps {
  tool: MaskTool;
  setTool: (tool: MaskTool) => void;
  /** The picture had a mask when opened, so the brush can bring it back. */
  hasBase: boolean;
  /** Brush diameter in proxy pixels, at most `largest`. */
  size: number;
  setSize: (size: number) => void;
  largest: number;
  /** Percent. */
  softness: number;
  setSoftness: (softness: number) => void;
  before: boolean;
  setBefore: (before: boolean) => void;
  backdrop: Backdrop;
  setBackdrop: (backdrop: Backdrop) => void;
  /** The shown scale, 1 for one proxy pixel per screen pixel. */
  scale: number;
  zoomBy: (factor: number) => void;
  fitView: () => void;
  oneToOne: () => void;
  stats: { removedPct: number; keptPct: number } | null;
  view: RefineView | null;
  history: ComponentChildren;
}

export function MaskTools(p: MaskToolsProps) {
  const t = useT();
  const { tool, size, largest, softness, before, backdrop, stats, view } = p;
  const toolButton = (
    id: MaskTool,
    label: "ed.erase" | "ed.restore" | "ed.revert",
    tip: "ed.tipErase" | "ed.tipRestore" | "ed.tipRevert",
  ) => (
    <button type="button" class="me-choice" aria-pressed={tool === id} title={t(tip)} onClick={() => p.setTool(id)}>
      {t(label)}
    </button>
  );
  return (
    <aside class="me-panel">
      <div class="me-group">
        <h3>{t("ed.tools")}</h3>
        <div class="me-choices">
          {toolButton("erase", "ed.erase", "ed.tipErase")}
          {toolButton("restore", "ed.restore", "ed.tipRestore")}
          {p.hasBase && toolButton("revert", "ed.revert", "ed.tipRevert")}
        </div>
      </div>
      <label class="me-group">
        <span class="me-label">
          {t("ed.size")} <span class="me-value">{size}px</span>
        </span>
        <input
          type="range"
          min={0}
          max={100}
          value={sizeToSlider(size, largest)}
          onInput={(e) => p.setSize(sliderToSize(Number(e.currentTarget.value), largest))}
        />
      </label>
      <label class="me-group">
        <span class="me-label">
          {t("ed.soft")} <span class="me-value">{softness}%</span>
        </span>
        <input
          type="range"
          min={0}
          max={100}
          value={softness}
          onInput={(e) => p.setSoftness(Number(e.currentTarget.value))}
        />
      </label>
      {p.history}
      <div class="me-group">
        <h3>{t("ed.view")}</h3>
        <div class="me-choices">
          <button
            type="button"
            class="me-choice"
            aria-pressed={!before}
            title={t("ed.holdB")}
            onClick={() => p.setBefore(false)}
          >
            {t("ed.after")}
          </button>
          <button
            type="button"
            class="me-choice"
            aria-pressed={before}
            title={t("ed.holdB")}
            onClick={() => p.setBefore(true)}
          >
            {t("ed.before")}
          </button>
        </div>
      </div>
      <div class="me-group">
        <h3>{t("ed.background")}</h3>
        <div class="me-choices me-wrap">
          {backdrops.map(([id, label]) => (
            <button
              type="button"
              key={id}
              class="me-choice"
              aria-pressed={backdrop === id}
              onClick={() => p.setBackdrop(id)}
            >
              {t(label)}
            </button>
          ))}
        </div>
      </div>
      <div class="me-group me-foot-group">
        <h3>{t("ed.zoom")}</h3>
        <div class="me-choices">
          <ZoomSteps
            zoom={p.scale}
            buttonClass="me-choice"
            valueClass="me-zoom"
            valueTestId="me-zoom"
            outLabel={t("ed.zoomOut")}
            inLabel={t("ed.zoomIn")}
            onOut={() => p.zoomBy(1 / 1.25)}
            onIn={() => p.zoomBy(1.25)}
          />
          <button type="button" class="me-choice" onClick={p.fitView}>
            {t("ed.fit")}
          </button>
          <button type="button" class="me-choice" onClick={p.oneToOne}>
            1:1
          </button>
        </div>
        {stats && (
          <p class="me-stats" data-testid="me-stats">
            {t("ed.hint", { rem: pct(stats.removedPct), kept: pct(stats.keptPct) })}
          </p>
        )}
        {view && (
          <p class="hint">
            {view.proxyW === view.width && view.proxyH === view.height
              ? t("ed.fullNote", { w: view.width, h: view.height })
              : t("ed.proxyNote", { pw: view.proxyW, ph: view.proxyH, w: view.width, h: view.height })}
          </p>
        )}
        {view?.stale && <p class="hint me-warn">{t("ed.staleNote")}</p>}
      </div>
    </aside>
  );
}
