// The mask editor's stage: the canvas that shows the picture through its mask, the brush cursor,
// and the pointer and wheel input that paint, pan and zoom. The canvas keeps proxy resolution and
// only the changed rectangles are drawn, once per animation frame; the model tells which through
// its onDirty. The page's single thread.
import type { RefObject } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { observeSize } from "../../components/observeSize";
import type { RefineView } from "../../ipc/records";
import { useT } from "../../state/hooks";
import type { EditableMask, Rect } from "./editableMask";
import { zoomBy, type ZoomPan } from "./editorMath";
import type { Backdrop, MaskTool } from "./MaskTools";

export type DisplayMode = "after" | "before" | "overlay" | "mask";

/** What an open editor holds beside its model; dropped with it. */
export interface Loaded {
  view: RefineView;
  model: EditableMask;
  rgb: Uint8ClampedArray;
  /** Proxy width ÷ picture width. */
  scale: number;
  image: ImageData;
}

export interface MaskStageProps {
  loaded: RefObject<Loaded | null>;
  phase: "loading" | "ready" | "error";
  error: string;
  busy: "saving" | "importing" | null;
  /** Strokes are refused while a command runs or a question is open. */
  paintable: boolean;
  mode: DisplayMode;
  backdrop: Backdrop;
  brush: { tool: MaskTool; size: number; softness: number };
  zp: ZoomPan;
  setZp: (next: (zp: ZoomPan) => ZoomPan) => void;
  /** Screen pixels per proxy pixel at zoom 1. */
  fit: number;
  /** Space is held: the left button pans. */
  spaceHeld: boolean;
  onStroke: () => void;
  onSize: (size: { w: number; h: number }) => void;
}

/** Paints the model's changed rectangles on the canvas in the display mode, once per frame. */
function usePainter(loaded: RefObject<Loaded | null>, canvas: RefObject<HTMLCanvasElement>, mode: DisplayMode) {
  const pending = useRef<Rect | null>(null);
  const frame = useRef(0);
  const modeRef = useRef(mode);
  modeRef.current = mode;

  const paintRect = (r: Rect, shown: DisplayMode) => {
    const l = loaded.current;
    const ctx = canvas.current?.getContext("2d");
    if (!l || !ctx || r.x0 >= r.x1 || r.y0 >= r.y1) return;
    const { rgb, image, model: m } = l;
    const out = image.data;
    const mask = m.mask;
    const w = m.w;
    for (let y = r.y0; y < r.y1; y++) {
      for (let x = r.x0; x < r.x1; x++) {
        const i = y * w + x;
        const p = i * 4;
        const v = mask[i];
        if (shown === "mask") {
          out[p] = out[p + 1] = out[p + 2] = v;
          out[p + 3] = 255;
        } else if (shown === "overlay") {
          const k = ((255 - v) / 255) * 0.6;
          out[p] = rgb[p] * (1 - k) + 229 * k;
          out[p + 1] = rgb[p + 1] * (1 - k) + 40 * k;
          out[p + 2] = rgb[p + 2] * (1 - k) + 60 * k;
          out[p + 3] = 255;
        } else {
          out[p] = rgb[p];
          out[p + 1] = rgb[p + 1];
          out[p + 2] = rgb[p + 2];
          out[p + 3] = shown === "before" ? 255 : v;
        }
      }
    }
    ctx.putImageData(image, 0, 0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  };
  const flush = () => {
    frame.current = 0;
    const r = pending.current;
    pending.current = null;
    if (r) paintRect(r, modeRef.current);
  };
  const markDirty = (x0: number, y0: number, x1: number, y1: number) => {
    const p = pending.current;
    pending.current = p
      ? { x0: Math.min(p.x0, x0), y0: Math.min(p.y0, y0), x1: Math.max(p.x1, x1), y1: Math.max(p.y1, y1) }
      : { x0, y0, x1, y1 };
    if (!frame.current) frame.current = requestAnimationFrame(flush);
  };
  const forget = () => {
    if (frame.current) cancelAnimationFrame(frame.current);
    frame.current = 0;
    pending.current = null;
  };
  const redrawAll = () => {
    const m = loaded.current?.model;
    if (m) markDirty(0, 0, m.w, m.h);
  };
  return { markDirty, redrawAll, forget };
}

export function MaskStage(props: MaskStageProps) {
  const t = useT();
  const { loaded, phase, busy, zp, setZp, fit, spaceHeld, brush, backdrop } = props;
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);
  const [panning, setPanning] = useState(false);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const drag = useRef<{ kind: "paint" | "pan"; id: number; x: number; y: number; panX: number; panY: number } | null>(
    null,
  );
  const painter = usePainter(loaded, canvasRef, props.mode);

  const ready = phase === "ready";
  const view = loaded.current?.view ?? null;
  const proxyW = view?.proxyW ?? 1;
  const proxyH = view?.proxyH ?? 1;

  useEffect(() => painter.forget, []);

  // The canvas is made when the view is ready: hand the model the painter, size the canvas and
  // draw everything; a rectangle the last model left is dropped.
  useLayoutEffect(() => {
    const c = canvasRef.current;
    const l = loaded.current;
    if (!ready || !c || !l) return;
    painter.forget();
    l.model.onDirty = painter.markDirty;
    if (c.width !== l.view.proxyW || c.height !== l.view.proxyH) {
      c.width = l.view.proxyW;
      c.height = l.view.proxyH;
    }
    painter.redrawAll();
  }, [ready, view]);
  useEffect(() => {
    if (ready) painter.redrawAll();
  }, [props.mode]);

  useLayoutEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    props.onSize({ w: el.clientWidth, h: el.clientHeight });
    return observeSize(el, (w, h) => props.onSize({ w, h }));
  }, []);

  const proxyPoint = (e: PointerEvent): [number, number] => {
    const r = canvasRef.current!.getBoundingClientRect();
    return [((e.clientX - r.left) * proxyW) / r.width, ((e.clientY - r.top) * proxyH) / r.height];
  };
  const stagePoint = (e: { clientX: number; clientY: number }) => {
    const r = stageRef.current!.getBoundingClientRect();
    return {
      x: e.clientX - r.left,
      y: e.clientY - r.top,
      dx: e.clientX - r.left - r.width / 2,
      dy: e.clientY - r.top - r.height / 2,
    };
  };

  const onPointerDown = (e: PointerEvent) => {
    if (!ready || !canvasRef.current || drag.current) return;
    const el = e.currentTarget as HTMLElement;
    if (e.button === 1 || e.button === 2 || (e.button === 0 && spaceHeld)) {
      e.preventDefault();
      drag.current = { kind: "pan", id: e.pointerId, x: e.clientX, y: e.clientY, panX: zp.panX, panY: zp.panY };
      setPanning(true);
      el.setPointerCapture(e.pointerId);
      return;
    }
    const model = loaded.current?.model;
    if (e.button !== 0 || !props.paintable || !model) return;
    e.preventDefault();
    model.beginStroke({ mode: brush.tool, size: brush.size, softness: brush.softness / 100 });
    const [x, y] = proxyPoint(e);
    model.strokeTo(x, y);
    drag.current = { kind: "paint", id: e.pointerId, x: 0, y: 0, panX: 0, panY: 0 };
    el.setPointerCapture(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent) => {
    const p = stagePoint(e);
    setPointer({ x: p.x, y: p.y });
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    if (d.kind === "pan") {
      setZp((v) => ({ ...v, panX: d.panX + e.clientX - d.x, panY: d.panY + e.clientY - d.y }));
      return;
    }
    const m = loaded.current?.model;
    if (!m?.busy) return;
    const events = typeof e.getCoalescedEvents === "function" ? e.getCoalescedEvents() : [];
    for (const ev of events.length > 0 ? events : [e]) {
      const [x, y] = proxyPoint(ev);
      m.strokeTo(x, y);
    }
  };
  const onPointerEnd = (e: PointerEvent) => {
    const d = drag.current;
    if (!d || d.id !== e.pointerId) return;
    drag.current = null;
    if (d.kind === "pan") {
      setPanning(false);
      return;
    }
    const m = loaded.current?.model;
    if (m?.busy && m.endStroke()) props.onStroke();
  };
  const onWheel = (e: WheelEvent) => {
    e.preventDefault();
    if (e.ctrlKey || e.metaKey) {
      const p = stagePoint(e);
      setZp((v) => zoomBy(v, Math.exp(-0.01 * e.deltaY), p));
    } else {
      setZp((v) => ({ ...v, panX: v.panX - e.deltaX, panY: v.panY - e.deltaY }));
    }
  };
  useEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  });

  const shownW = proxyW * fit * zp.zoom;
  const cursorSize = Math.max(2, brush.size * fit * zp.zoom);
  const stageClass = [
    "me-stage",
    `me-bg-${backdrop === "overlay" || backdrop === "mask" ? "black" : backdrop}`,
    backdrop === "checker" ? "checkered" : "",
    ready ? "is-ready" : "",
    panning || spaceHeld ? "is-panning" : "",
  ].join(" ");

  return (
    <div
      ref={stageRef}
      class={stageClass}
      data-testid="me-stage"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      onPointerLeave={() => setPointer(null)}
      onContextMenu={(e) => e.preventDefault()}
    >
      {ready && view && (
        <canvas
          ref={canvasRef}
          class={`me-canvas${zp.zoom * fit >= 2.5 ? " is-pixelated" : ""}`}
          style={{
            width: `${proxyW * fit}px`,
            height: `${proxyH * fit}px`,
            transform: `translate(-50%, -50%) translate(${zp.panX}px, ${zp.panY}px) scale(${zp.zoom})`,
          }}
          data-shown-width={shownW}
        />
      )}
      {phase === "loading" && <div class="stage-note me-stage-note">{t("ed.loading")}</div>}
      {phase === "error" && (
        <div class="stage-note me-stage-note is-error" role="alert">
          {props.error}
        </div>
      )}
      {busy && (
        <div class="stage-note me-busy" role="status">
          <span class="spinner" aria-hidden="true" /> {busy === "saving" ? t("ed.saving") : t("ref.working")}
        </div>
      )}
      {ready && pointer && !spaceHeld && !panning && (
        <div
          class="me-cursor"
          style={{
            width: `${cursorSize}px`,
            height: `${cursorSize}px`,
            left: `${pointer.x}px`,
            top: `${pointer.y}px`,
          }}
        />
      )}
    </div>
  );
}
