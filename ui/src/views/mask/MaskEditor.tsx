// The mask editor: a full-window overlay in which the user corrects one picture's person mask with
// a round brush (erase, restore, or back to the starting mask), with undo and redo, several ways
// to look at the result, zoom and pan, mask import and saving. It paints on a proxy of at most
// 3000 pixels a side (refine_open); the strokes are kept in proxy coordinates and sent in the
// picture's when saved (refine_commit through the mask queue), where the back end replays them at
// full resolution with the same arithmetic. The canvas keeps proxy resolution and only the changed
// rectangles are drawn, once per animation frame. The page's single thread; while a command of its
// own runs, painting, undo, redo, reset, saving and import are refused.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { observeSize } from "../../components/observeSize";
import { fileName } from "../../i18n/format";
import { shortcuts, type Translate } from "../../i18n/texts";
import { invoke, invokeMaskChange } from "../../ipc/commands";
import { openDialog } from "../../ipc/host";
import type { InputItem, RefineView } from "../../ipc/records";
import { EditableMask, maskStats, opsToFull, opsToProxy, replayEdits, type Rect } from "./editableMask";
import {
  largerBrush,
  largestBrush,
  readSavedEdits,
  shortcutKey,
  sizeToSlider,
  sliderToSize,
  smallerBrush,
  zoomBy,
  type ZoomPan,
} from "./editorMath";
import "./maskEditor.css";

export type MaskTool = "erase" | "restore" | "revert";
type Backdrop = "checker" | "white" | "black" | "overlay" | "mask";
type DisplayMode = "after" | "before" | "overlay" | "mask";

export interface MaskEditorProps {
  t: Translate;
  item: InputItem;
  initialTool?: MaskTool;
  /** The background section's brush size in percent of its slider. */
  initialSizePct?: number;
  onClose: () => void;
  onSaved: () => void;
}

interface Message {
  kind: "info" | "error";
  text: string;
}

const MAX_EDGE = 3000;
const backdrops: readonly [Backdrop, "ed.bgChecker" | "ed.bgWhite" | "ed.bgBlack" | "ed.bgOverlay" | "ed.bgMask"][] = [
  ["checker", "ed.bgChecker"],
  ["white", "ed.bgWhite"],
  ["black", "ed.bgBlack"],
  ["overlay", "ed.bgOverlay"],
  ["mask", "ed.bgMask"],
];

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));
const pct = (v: number) => v.toFixed(1);

/** A data URL's picture as RGBA bytes at w × h, through an off-screen canvas. */
async function decodeRgba(url: string, w: number, h: number): Promise<Uint8ClampedArray> {
  const img = new Image();
  img.src = url;
  await img.decode();
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) throw new Error("no 2D canvas");
  ctx.drawImage(img, 0, 0, w, h);
  return ctx.getImageData(0, 0, w, h).data;
}

/** What an open editor holds beside its model; dropped with it. */
interface Loaded {
  view: RefineView;
  model: EditableMask;
  rgb: Uint8ClampedArray;
  /** Proxy width ÷ picture width. */
  scale: number;
  image: ImageData;
}

function isTextField(el: Element | null): boolean {
  if (!el) return false;
  if (el.tagName === "TEXTAREA" || el.tagName === "SELECT") return true;
  if (el.tagName !== "INPUT") return false;
  const type = (el as HTMLInputElement).type;
  return !["range", "checkbox", "radio", "button", "submit", "color"].includes(type);
}

export function MaskEditor({ t, item, initialTool, initialSizePct, onClose, onSaved }: MaskEditorProps) {
  const [phase, setPhase] = useState<"loading" | "ready" | "error">("loading");
  const [error, setError] = useState("");
  const [tool, setTool] = useState<MaskTool>(initialTool ?? "erase");
  const [size, setSize] = useState(40);
  const [softness, setSoftness] = useState(30);
  const [backdrop, setBackdrop] = useState<Backdrop>("checker");
  const [before, setBefore] = useState(false);
  const [bHeld, setBHeld] = useState(false);
  const [spaceHeld, setSpaceHeld] = useState(false);
  const [zp, setZp] = useState<ZoomPan>({ zoom: 1, panX: 0, panY: 0 });
  const [busy, setBusy] = useState<"saving" | "importing" | null>(null);
  const [confirm, setConfirm] = useState<"discard" | "import" | null>(null);
  const [message, setMessage] = useState<Message | null>(null);
  const [stats, setStats] = useState<{ removedPct: number; keptPct: number } | null>(null);
  const [hasBase, setHasBase] = useState(false);
  const [keys, setKeys] = useState({ current: "", clean: "" });
  const [stageSize, setStageSize] = useState<{ w: number; h: number } | null>(null);
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);
  const [panning, setPanning] = useState(false);
  const [, setTick] = useState(0);

  const loaded = useRef<Loaded | null>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const pending = useRef<Rect | null>(null);
  const frame = useRef(0);
  const generation = useRef(0);
  const sizeSet = useRef(false);
  const drag = useRef<{ kind: "paint" | "pan"; id: number; x: number; y: number; panX: number; panY: number } | null>(
    null,
  );

  const view = loaded.current?.view ?? null;
  const proxyW = view?.proxyW ?? 1;
  const proxyH = view?.proxyH ?? 1;
  const largest = largestBrush(proxyW, proxyH);
  const fit = stageSize ? Math.min((stageSize.w - 24) / proxyW, (stageSize.h - 24) / proxyH) : 1;
  const displayMode: DisplayMode =
    before || bHeld ? "before" : backdrop === "overlay" || backdrop === "mask" ? backdrop : "after";
  const dirty = keys.current !== keys.clean;
  const ready = phase === "ready";
  const free = ready && busy === null;
  const model = loaded.current?.model ?? null;

  // Draws a rectangle of the proxy in the display mode.
  const paintRect = (r: Rect, mode: DisplayMode) => {
    const l = loaded.current;
    const ctx = canvasRef.current?.getContext("2d");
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
        if (mode === "mask") {
          out[p] = out[p + 1] = out[p + 2] = v;
          out[p + 3] = 255;
        } else if (mode === "overlay") {
          const k = ((255 - v) / 255) * 0.6;
          out[p] = rgb[p] * (1 - k) + 229 * k;
          out[p + 1] = rgb[p + 1] * (1 - k) + 40 * k;
          out[p + 2] = rgb[p + 2] * (1 - k) + 60 * k;
          out[p + 3] = 255;
        } else {
          out[p] = rgb[p];
          out[p + 1] = rgb[p + 1];
          out[p + 2] = rgb[p + 2];
          out[p + 3] = mode === "before" ? 255 : v;
        }
      }
    }
    ctx.putImageData(image, 0, 0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  };
  const modeRef = useRef(displayMode);
  modeRef.current = displayMode;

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
  const redrawAll = () => {
    const m = loaded.current?.model;
    if (m) markDirty(0, 0, m.w, m.h);
  };

  const historyChanged = () => {
    const m = loaded.current?.model;
    if (!m) return;
    const current = `${generation.current}:${m.cursor}:${m.log.length}`;
    setKeys((k) => ({ ...k, current }));
    setStats(maskStats(m.mask));
    setTick((n) => n + 1);
  };

  const open = async (): Promise<boolean> => {
    setPhase("loading");
    setError("");
    setConfirm(null);
    try {
      const v = await invoke("refine_open", { path: item.path, maxEdge: MAX_EDGE });
      const n = v.proxyW * v.proxyH;
      const [rgb, base] = await Promise.all([
        decodeRgba(v.image, v.proxyW, v.proxyH),
        v.base ? decodeRgba(v.base, v.proxyW, v.proxyH) : Promise.resolve(null),
      ]);
      const start = new Uint8Array(n);
      if (base) for (let i = 0; i < n; i++) start[i] = base[i * 4];
      else start.fill(255);
      const scale = v.proxyW / v.width;
      const saved = v.stale ? { ops: [], cursor: 0 } : readSavedEdits(v.ops);
      const m = replayEdits(v.proxyW, v.proxyH, start, opsToProxy(saved.ops, scale), saved.cursor);
      m.onDirty = markDirty;
      if (frame.current) cancelAnimationFrame(frame.current);
      frame.current = 0;
      pending.current = null;
      loaded.current = { view: v, model: m, rgb, scale, image: new ImageData(v.proxyW, v.proxyH) };
      generation.current = 0;
      const key = `0:${m.cursor}`;
      setKeys({ current: key, clean: key });
      setZp({ zoom: 1, panX: 0, panY: 0 });
      setHasBase(v.base !== null);
      if (v.base === null) setTool((tl) => (tl === "revert" ? "erase" : tl));
      if (!sizeSet.current) {
        sizeSet.current = true;
        if (initialSizePct !== undefined) setSize(sliderToSize(initialSizePct, largestBrush(v.proxyW, v.proxyH)));
      }
      setStats(maskStats(m.mask));
      setPhase("ready");
      return true;
    } catch (e) {
      loaded.current = null;
      setError(t("ed.openFailed", { e: messageOf(e) }));
      setPhase("error");
      return false;
    }
  };

  useEffect(() => {
    // The keyboard works in the editor, not in the Workspace behind it.
    rootRef.current?.focus();
    void open();
    return () => {
      if (frame.current) cancelAnimationFrame(frame.current);
      frame.current = 0;
      loaded.current = null;
    };
    // One editor per picture: a different path makes a new editor.
  }, []);

  // The canvas is made when the view is ready: size it and draw everything.
  useLayoutEffect(() => {
    const c = canvasRef.current;
    const l = loaded.current;
    if (!ready || !c || !l) return;
    if (c.width !== l.view.proxyW || c.height !== l.view.proxyH) {
      c.width = l.view.proxyW;
      c.height = l.view.proxyH;
    }
    redrawAll();
  }, [ready, view]);
  useEffect(() => {
    if (ready) redrawAll();
  }, [displayMode]);

  useLayoutEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    setStageSize({ w: el.clientWidth, h: el.clientHeight });
    return observeSize(el, (w, h) => setStageSize({ w, h }));
  }, []);

  const undo = () => {
    if (busy || !model?.undo()) return;
    historyChanged();
  };
  const redo = () => {
    if (busy || !model?.redo()) return;
    historyChanged();
  };
  const reset = () => {
    if (busy || !model || model.busy) return;
    if (model.reset()) {
      generation.current++;
      historyChanged();
    }
  };

  const save = async (): Promise<boolean> => {
    const l = loaded.current;
    if (busy || !l || phase !== "ready") return false;
    const current = keys.current;
    setBusy("saving");
    try {
      const answer = await invokeMaskChange("refine_commit", {
        path: item.path,
        ops: opsToFull(l.model.ops(), l.scale),
        cursor: l.model.cursor,
      });
      setKeys({ current, clean: current });
      setMessage({
        kind: "info",
        text: `${t("ed.savedOk")} · ${t("ed.hint", { rem: pct(answer.removedPct), kept: pct(answer.keptPct) })}`,
      });
      onSaved();
      return true;
    } catch (e) {
      setMessage({ kind: "error", text: t("ed.saveFailed", { e: messageOf(e) }) });
      return false;
    } finally {
      setBusy(null);
    }
  };

  const apply = async () => {
    if (busy || !ready) return;
    if (!dirty || (await save())) onClose();
  };

  const cancel = () => {
    if (busy) return;
    if (dirty && ready) setConfirm("discard");
    else onClose();
  };

  const runImport = async () => {
    setConfirm(null);
    const answer = await openDialog({
      multiple: false,
      directory: false,
      title: t("ref.importTitle"),
      filters: [{ name: "PNG", extensions: ["png"] }],
    }).catch(() => null);
    const file = Array.isArray(answer) ? answer[0] : answer;
    if (!file) return;
    setBusy("importing");
    try {
      const answerStats = await invokeMaskChange("refine_import_mask", { path: item.path, maskPath: file });
      onSaved();
      setBusy(null);
      if (await open()) {
        setMessage({
          kind: "info",
          text: t("ref.imported", { rem: pct(answerStats.removedPct), kept: pct(answerStats.keptPct) }),
        });
      }
    } catch (e) {
      setBusy(null);
      setMessage({ kind: "error", text: t("ref.failed", { e: messageOf(e) }) });
    }
  };
  const importMask = () => {
    if (busy || !ready) return;
    if (dirty) setConfirm("import");
    else void runImport();
  };

  const fitView = () => setZp({ zoom: 1, panX: 0, panY: 0 });
  const oneToOne = () => setZp({ zoom: 1 / fit, panX: 0, panY: 0 });
  const zoomButtons = (f: number) => setZp((v) => zoomBy(v, f));

  // The window's keys, read through a ref so that the one listener always sees this render.
  const live = useRef({ undo, redo, save, cancel, confirm, hasBase, size, largest, fitView, oneToOne });
  live.current = { undo, redo, save, cancel, confirm, hasBase, size, largest, fitView, oneToOne };
  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      if (isTextField(document.activeElement)) return;
      const c = live.current;
      const k = shortcutKey(e);
      if (e.ctrlKey || e.metaKey) {
        if (k === "z" && e.shiftKey) c.redo();
        else if (k === "z") c.undo();
        else if (k === "y") c.redo();
        else if (k === "s") void c.save();
        else return;
        e.preventDefault();
        e.stopPropagation();
        return;
      }
      if (e.code === "Space" || e.key === " ") {
        e.preventDefault();
        e.stopPropagation();
        setSpaceHeld(true);
        return;
      }
      if (e.key === "Escape") {
        e.stopPropagation();
        if (c.confirm) setConfirm(null);
        else c.cancel();
        return;
      }
      if (e.altKey) return;
      const act: Record<string, () => void> = {
        e: () => setTool("erase"),
        r: () => setTool("restore"),
        v: () => c.hasBase && setTool("revert"),
        "[": () => setSize(smallerBrush(c.size)),
        "]": () => setSize(largerBrush(c.size, c.largest)),
        b: () => setBHeld(true),
        "0": c.fitView,
        "1": c.oneToOne,
      };
      const run = k === null ? undefined : act[k];
      if (!run) return;
      e.stopPropagation();
      run();
    };
    const up = (e: KeyboardEvent) => {
      if (e.code === "Space" || e.key === " ") {
        e.preventDefault();
        setSpaceHeld(false);
      } else if (shortcutKey(e) === "b") setBHeld(false);
    };
    const blur = () => {
      setSpaceHeld(false);
      setBHeld(false);
    };
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
      window.removeEventListener("blur", blur);
    };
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
    if (e.button !== 0 || busy || confirm || !model) return;
    e.preventDefault();
    model.beginStroke({ mode: tool, size, softness: softness / 100 });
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
    if (m?.busy && m.endStroke()) {
      generation.current++;
      historyChanged();
    }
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

  const keyNames = shortcuts();
  const shownW = proxyW * fit * zp.zoom;
  const cursorSize = Math.max(2, size * fit * zp.zoom);
  const stageClass = [
    "me-stage",
    `me-bg-${backdrop === "overlay" || backdrop === "mask" ? "black" : backdrop}`,
    backdrop === "checker" ? "checkered" : "",
    ready ? "is-ready" : "",
    panning || spaceHeld ? "is-panning" : "",
  ].join(" ");
  const toolButton = (
    id: MaskTool,
    label: "ed.erase" | "ed.restore" | "ed.revert",
    tip: "ed.tipErase" | "ed.tipRestore" | "ed.tipRevert",
  ) => (
    <button type="button" class="me-choice" aria-pressed={tool === id} title={t(tip)} onClick={() => setTool(id)}>
      {t(label)}
    </button>
  );

  return (
    <div
      ref={rootRef}
      tabIndex={-1}
      class="mask-editor"
      role="dialog"
      aria-modal="true"
      aria-label={t("ed.title")}
      data-testid="mask-editor"
    >
      <header class="me-head">
        <div class="me-title">
          <h2>{t("ed.title")}</h2>
          <span class="me-name" title={item.path}>
            {fileName(item.path)}
          </span>
          {view && (
            <span class="muted">
              {view.width}×{view.height}
            </span>
          )}
          {dirty && (
            <span class="me-dirty" data-testid="me-dirty">
              ● {t("ed.unsaved")}
            </span>
          )}
        </div>
        <div class="me-actions">
          <button type="button" class="btn" disabled={!free} onClick={importMask}>
            {t("ed.import")}
          </button>
          <button type="button" class="btn" disabled={!free || !dirty} onClick={() => void save()}>
            {t("ed.save")}
          </button>
          <button type="button" class="btn btn-primary" disabled={!free} onClick={() => void apply()}>
            {t("ed.apply")}
          </button>
          <button type="button" class="btn" onClick={cancel}>
            {t("ed.cancel")}
          </button>
        </div>
      </header>
      {/* The question and the message float over the top of the body: showing them never
          resizes the stage, whose fit would change. */}
      <div class="me-bars">
        {confirm && (
          <div
            class="me-confirm"
            role="alertdialog"
            aria-label={t(confirm === "discard" ? "ed.discardAsk" : "ed.importAsk")}
          >
            <span>{t(confirm === "discard" ? "ed.discardAsk" : "ed.importAsk")}</span>
            <button type="button" class="btn btn-small" onClick={() => setConfirm(null)}>
              {t("ed.keep")}
            </button>
            {confirm === "discard" ? (
              <button type="button" class="btn btn-small me-danger" onClick={onClose}>
                {t("ed.discard")}
              </button>
            ) : (
              <button type="button" class="btn btn-small btn-primary" onClick={() => void runImport()}>
                {t("ed.importGo")}
              </button>
            )}
          </div>
        )}
        {message && (
          <div class={`me-message is-${message.kind}`} role="status" data-testid="me-message">
            {message.text}
          </div>
        )}
      </div>
      <div class="me-body">
        <aside class="me-panel">
          <div class="me-group">
            <h3>{t("ed.tools")}</h3>
            <div class="me-choices">
              {toolButton("erase", "ed.erase", "ed.tipErase")}
              {toolButton("restore", "ed.restore", "ed.tipRestore")}
              {hasBase && toolButton("revert", "ed.revert", "ed.tipRevert")}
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
              onInput={(e) => setSize(sliderToSize(Number(e.currentTarget.value), largest))}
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
              onInput={(e) => setSoftness(Number(e.currentTarget.value))}
            />
          </label>
          <div class="me-group">
            <h3>{t("ed.history")}</h3>
            <div class="me-choices">
              <button
                type="button"
                class="me-choice"
                title={keyNames.undoKeys}
                disabled={!free || !model?.canUndo}
                onClick={undo}
              >
                {t("ed.undo")}
              </button>
              <button
                type="button"
                class="me-choice"
                title={keyNames.redoKeys}
                disabled={!free || !model?.canRedo}
                onClick={redo}
              >
                {t("ed.redo")}
              </button>
            </div>
            <button type="button" class="me-choice" title={t("ed.resetTip")} disabled={!free} onClick={reset}>
              {t("ed.reset")}
            </button>
          </div>
          <div class="me-group">
            <h3>{t("ed.view")}</h3>
            <div class="me-choices">
              <button
                type="button"
                class="me-choice"
                aria-pressed={!before}
                title={t("ed.holdB")}
                onClick={() => setBefore(false)}
              >
                {t("ed.after")}
              </button>
              <button
                type="button"
                class="me-choice"
                aria-pressed={before}
                title={t("ed.holdB")}
                onClick={() => setBefore(true)}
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
                  onClick={() => setBackdrop(id)}
                >
                  {t(label)}
                </button>
              ))}
            </div>
          </div>
          <div class="me-group me-foot-group">
            <h3>{t("ed.zoom")}</h3>
            <div class="me-choices">
              <button
                type="button"
                class="me-choice"
                title={t("ed.zoomOut")}
                aria-label={t("ed.zoomOut")}
                onClick={() => zoomButtons(1 / 1.25)}
              >
                −
              </button>
              <span class="me-zoom" data-testid="me-zoom">
                {Math.round(zp.zoom * fit * 100)}%
              </span>
              <button
                type="button"
                class="me-choice"
                title={t("ed.zoomIn")}
                aria-label={t("ed.zoomIn")}
                onClick={() => zoomButtons(1.25)}
              >
                +
              </button>
              <button type="button" class="me-choice" onClick={fitView}>
                {t("ed.fit")}
              </button>
              <button type="button" class="me-choice" onClick={oneToOne}>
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
              {error}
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
      </div>
      <footer class="me-foot hint">{t("ed.keys")}</footer>
    </div>
  );
}
