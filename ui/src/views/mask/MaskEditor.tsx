// The mask editor: a full-window overlay in which the user corrects one picture's person mask with
// a round brush (erase, restore, or back to the starting mask), with undo and redo, several ways
// to look at the result, zoom and pan, mask import and saving. It paints on a proxy of at most
// 3000 pixels a side (refine_open); the strokes are kept in proxy coordinates and sent in the
// picture's when saved (refine_commit through the mask queue), where the back end replays them at
// full resolution with the same arithmetic. This file opens, saves and imports and takes the
// keyboard; the stage (MaskStage.tsx) draws and takes the pointer, the panel (MaskTools.tsx) holds
// the brush and view controls and the history (MaskHistory.tsx) undo and redo. The page's single
// thread; while a command of its own runs, painting, undo, redo, reset, saving and import are
// refused.
import { useEffect, useRef, useState } from "preact/hooks";
import { messageOf } from "../../i18n/errorText";
import { fileName } from "../../i18n/format";
import { invoke, invokeMaskChange } from "../../ipc/commands";
import { openDialog } from "../../ipc/host";
import type { InputItem } from "../../ipc/records";
import { useT } from "../../state/hooks";
import { opsToFull, opsToProxy, replayEdits } from "./editableMask";
import {
  largerBrush,
  largestBrush,
  readSavedEdits,
  shortcutKey,
  sliderToSize,
  smallerBrush,
  zoomBy,
  type ZoomPan,
} from "./editorMath";
import "./maskEditor.css";
import { HistoryGroup, useMaskHistory } from "./MaskHistory";
import { MaskStage, type DisplayMode, type Loaded } from "./MaskStage";
import { MaskTools, pct, type Backdrop, type MaskTool } from "./MaskTools";

export interface MaskEditorProps {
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

function isTextField(el: Element | null): boolean {
  if (!el) return false;
  if (el.tagName === "TEXTAREA" || el.tagName === "SELECT") return true;
  if (el.tagName !== "INPUT") return false;
  const type = (el as HTMLInputElement).type;
  return !["range", "checkbox", "radio", "button", "submit", "color"].includes(type);
}

export function MaskEditor({ item, initialTool, initialSizePct, onClose, onSaved }: MaskEditorProps) {
  const t = useT();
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
  const [hasBase, setHasBase] = useState(false);
  const [stageSize, setStageSize] = useState<{ w: number; h: number } | null>(null);

  const loaded = useRef<Loaded | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const sizeSet = useRef(false);
  const history = useMaskHistory(() => loaded.current?.model ?? null, busy !== null);

  const view = loaded.current?.view ?? null;
  const proxyW = view?.proxyW ?? 1;
  const proxyH = view?.proxyH ?? 1;
  const largest = largestBrush(proxyW, proxyH);
  const fit = stageSize ? Math.min((stageSize.w - 24) / proxyW, (stageSize.h - 24) / proxyH) : 1;
  const displayMode: DisplayMode =
    before || bHeld ? "before" : backdrop === "overlay" || backdrop === "mask" ? backdrop : "after";
  const dirty = history.dirty;
  const ready = phase === "ready";
  const free = ready && busy === null;
  const model = loaded.current?.model ?? null;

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
      loaded.current = { view: v, model: m, rgb, scale, image: new ImageData(v.proxyW, v.proxyH) };
      history.opened(m);
      setZp({ zoom: 1, panX: 0, panY: 0 });
      setHasBase(v.base !== null);
      if (v.base === null) setTool((tl) => (tl === "revert" ? "erase" : tl));
      if (!sizeSet.current) {
        sizeSet.current = true;
        if (initialSizePct !== undefined) setSize(sliderToSize(initialSizePct, largestBrush(v.proxyW, v.proxyH)));
      }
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
      loaded.current = null;
    };
    // One editor per picture: a different path makes a new editor.
  }, []);

  const { undo, redo } = history;

  const save = async (): Promise<boolean> => {
    const l = loaded.current;
    if (busy || !l || phase !== "ready") return false;
    const current = history.savedKey();
    setBusy("saving");
    try {
      const answer = await invokeMaskChange("refine_commit", {
        path: item.path,
        ops: opsToFull(l.model.ops(), l.scale),
        cursor: l.model.cursor,
      });
      history.saved(current);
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
        <MaskTools
          tool={tool}
          setTool={setTool}
          hasBase={hasBase}
          size={size}
          setSize={setSize}
          largest={largest}
          softness={softness}
          setSoftness={setSoftness}
          before={before}
          setBefore={setBefore}
          backdrop={backdrop}
          setBackdrop={setBackdrop}
          scale={zp.zoom * fit}
          zoomBy={zoomButtons}
          fitView={fitView}
          oneToOne={oneToOne}
          stats={history.stats}
          view={view}
          history={<HistoryGroup history={history} model={model} free={free} />}
        />
        <MaskStage
          loaded={loaded}
          phase={phase}
          error={error}
          busy={busy}
          paintable={busy === null && confirm === null}
          mode={displayMode}
          backdrop={backdrop}
          brush={{ tool, size, softness }}
          zp={zp}
          setZp={setZp}
          fit={fit}
          spaceHeld={spaceHeld}
          onStroke={history.stroked}
          onSize={setStageSize}
        />
      </div>
      <footer class="me-foot hint">{t("ed.keys")}</footer>
    </div>
  );
}
