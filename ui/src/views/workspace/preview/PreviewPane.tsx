// The preview of the active picture: as it is ("Original"), through the whole recipe ("Resized"),
// the two side by side under a split line ("Compare"), and with and without Enhance. The edited
// preview is asked for only after the changes have rested (120, 200 or 350 ms) and only its
// newest answer is used; the unedited one at once on a picture change. Wheel and buttons zoom,
// dragging pans, and the crop frame and the watermark box editors sit on the picture boxes.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { observeSize } from "../../../components/observeSize";
import { ZoomSteps } from "../../../components/ZoomSteps";
import { formatBytes, formatDims } from "../../../i18n/format";
import { invoke } from "../../../ipc/commands";
import type { EditOptions, PreviewEditResult, PreviewImage } from "../../../ipc/records";
import { useShared, useStore, useT } from "../../../state/hooks";
import { CropFrameEditor } from "../editors/CropFrameEditor";
import { WatermarkBoxEditor } from "../editors/WatermarkBoxEditor";
import { toFractions, type PixelRect } from "../inspector/cropMath";
import { followPointer } from "../pointer";
import {
  PREVIEW_EDGE,
  UNENHANCED_DELAY,
  WHEEL_STEP,
  ZOOM_MAX,
  ZOOM_MIN,
  ZOOM_STEP,
  clampZoom,
  editDelay,
  EDGE_ROOM,
  fitBox,
  sizeChange,
} from "./fit";
import "./preview.css";

export type PreviewMode = "original" | "output" | "compare" | "enhance";

interface Slot<T> {
  value: T | null;
  state: "idle" | "loading" | "error";
}
const empty = <T,>(): Slot<T> => ({ value: null, state: "idle" });

/** Keys typed here are the control's own, not pan mode's. */
const typingTarget = (t: EventTarget | null) =>
  t instanceof Element && t.closest("input, textarea, select, button, [contenteditable]") !== null;

/** How long a moved watermark keeps the short debounce. */
const DRAG_FLAG_MS = 400;

export function PreviewPane() {
  const t = useT();
  const store = useStore();
  const pictures = useShared((s) => s.pictures);
  const activePath = useShared((s) => s.active);
  const options = useShared((s) => s.options);
  const edit = useShared((s) => s.edit);
  const maskVersion = useShared((s) => s.maskVersion);
  const item = useMemo(() => pictures.find((p) => p.path === activePath) ?? null, [pictures, activePath]);
  const valid = options.width > 0 || options.height > 0;

  const [mode, setMode] = useState<PreviewMode>("original");
  const [original, setOriginal] = useState<Slot<PreviewImage>>(empty);
  const [edited, setEdited] = useState<Slot<PreviewEditResult>>(empty);
  const [unenhanced, setUnenhanced] = useState<PreviewEditResult | null>(null);
  const [zoom, setZoomState] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const [split, setSplit] = useState(50);
  const [stage, setStage] = useState({ width: 0, height: 0 });
  const [panMode, setPanMode] = useState(false);
  const counters = useRef({ original: 0, edited: 0, unenhanced: 0 });
  const dragging = useRef(false);
  const dragTimer = useRef<ReturnType<typeof setTimeout>>();
  const latestEdit = useRef(edit);
  latestEdit.current = edit;
  const stageRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLDivElement>(null);

  const setZoom = (z: number) => {
    const next = clampZoom(z);
    setZoomState(next);
    if (next <= 1) setPan({ x: 0, y: 0 });
  };

  // A new active picture: fit again, forget every result and ask for the original.
  useEffect(() => {
    setZoomState(1);
    setPan({ x: 0, y: 0 });
    setEdited(empty);
    setUnenhanced(null);
    const n = ++counters.current.original;
    if (!item) {
      setOriginal(empty);
      return;
    }
    setOriginal({ value: null, state: "loading" });
    invoke("get_preview", { path: item.path, maxEdge: PREVIEW_EDGE }).then(
      (value) => n === counters.current.original && setOriginal({ value, state: "idle" }),
      () => n === counters.current.original && setOriginal({ value: null, state: "error" }),
    );
  }, [item?.path]);

  const { compress, crop, watermark, enhance, refine, autocenter } = edit;
  useEffect(() => {
    if (!item || mode === "original" || !valid) return;
    const n = ++counters.current.edited;
    setEdited((e) => ({ ...e, state: "loading" }));
    const timer = setTimeout(
      () => {
        invoke("preview_edit", { path: item.path, options, edit: latestEdit.current, maxEdge: PREVIEW_EDGE }).then(
          (value) => n === counters.current.edited && setEdited({ value, state: "idle" }),
          () => n === counters.current.edited && setEdited((e) => ({ ...e, state: "error" })),
        );
      },
      editDelay(dragging.current, enhance.enabled),
    );
    return () => clearTimeout(timer);
  }, [
    item?.path,
    options,
    mode,
    valid,
    maskVersion,
    compress.targetBytes,
    crop,
    watermark,
    enhance,
    refine,
    autocenter,
  ]);

  useEffect(() => {
    if (!item || mode !== "enhance" || !valid) return;
    const n = ++counters.current.unenhanced;
    const timer = setTimeout(() => {
      const plain: EditOptions = { ...latestEdit.current, enhance: { ...latestEdit.current.enhance, enabled: false } };
      invoke("preview_edit", { path: item.path, options, edit: plain, maxEdge: PREVIEW_EDGE }).then(
        (value) => n === counters.current.unenhanced && setUnenhanced(value),
        () => n === counters.current.unenhanced && setUnenhanced(null),
      );
    }, UNENHANCED_DELAY);
    return () => clearTimeout(timer);
  }, [item?.path, options, mode, valid, maskVersion, compress.targetBytes, crop, watermark, refine, autocenter]);

  // Switching a tool on brings the view that shows it.
  const switches = {
    enhance: enhance.enabled,
    refine: refine.enabled,
    autocenter: autocenter.enabled,
    watermark: watermark.enabled,
    crop: crop.enabled,
  };
  const before = useRef(switches);
  useEffect(() => {
    const was = before.current;
    before.current = switches;
    const turnedOn = (k: keyof typeof switches) => switches[k] && !was[k];
    setMode((m) => {
      if (turnedOn("crop")) return "original";
      if (m === "original" && turnedOn("autocenter")) return "compare";
      if (m === "original" && (turnedOn("enhance") || turnedOn("refine") || turnedOn("watermark"))) return "output";
      if (m === "enhance" && !switches.enhance) return "output";
      return m;
    });
  }, [switches.enhance, switches.refine, switches.autocenter, switches.watermark, switches.crop]);

  useLayoutEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    return observeSize(el, (width, height) => setStage({ width, height }));
  }, []);

  // The wheel zooms and never scrolls the page, so its listener may not be passive.
  useEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      if (e.deltaY === 0) return;
      setZoomState((z) => {
        const next = clampZoom(e.deltaY < 0 ? z * WHEEL_STEP : z / WHEEL_STEP);
        if (next <= 1) setPan({ x: 0, y: 0 });
        return next;
      });
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  // Pan mode: Space or Alt held while crop is on.
  useEffect(() => {
    if (!crop.enabled) {
      setPanMode(false);
      return;
    }
    const down = (e: KeyboardEvent) => {
      if ((e.key !== " " && e.key !== "Alt") || typingTarget(e.target)) return;
      if (e.key === " ") e.preventDefault();
      setPanMode(true);
    };
    const up = (e: KeyboardEvent) => {
      if (e.key === " " || e.key === "Alt") setPanMode(false);
    };
    const blur = () => setPanMode(false);
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
      window.removeEventListener("blur", blur);
    };
  }, [crop.enabled]);

  useEffect(() => () => clearTimeout(dragTimer.current), []);

  const pictureBox = item ? fitBox(stage.width, stage.height, item.width, item.height, EDGE_ROOM) : null;
  const result = edited.value;
  const outputBox = result ? fitBox(stage.width, stage.height, result.outWidth, result.outHeight, EDGE_ROOM) : null;
  const cropEditable = crop.enabled && mode === "original" && original.value !== null && item !== null;
  const wmEditable =
    watermark.enabled &&
    watermark.mode !== "tiled" &&
    mode === "output" &&
    result?.wmBox != null &&
    outputBox !== null &&
    valid;
  const canPan = zoom > 1 && (!cropEditable || panMode);

  const onStagePointerDown = (e: PointerEvent) => {
    if (e.button !== 0 || zoom <= 1 || (cropEditable && !panMode && !e.altKey)) return;
    const start = { x: e.clientX, y: e.clientY, pan };
    followPointer(e, (m) => setPan({ x: start.pan.x + m.clientX - start.x, y: start.pan.y + m.clientY - start.y }));
  };

  const onSplitDown = (e: PointerEvent) => {
    e.stopPropagation();
    followPointer(e, (m) => {
      const r = canvasRef.current?.getBoundingClientRect();
      if (r && r.width > 0) setSplit(Math.min(100, Math.max(0, ((m.clientX - r.left) / r.width) * 100)));
    });
  };

  const writeCrop = (rect: PixelRect) => {
    if (!item) return;
    const e = store.get().edit;
    store.set({ edit: { ...e, crop: { ...e.crop, rect: toFractions(rect, item.width, item.height) } } });
  };
  /** The watermark box's writes: the custom centre, and the flag that shortens the debounce. */
  const writeCentre = (custom: [number, number] | null) => {
    dragging.current = true;
    clearTimeout(dragTimer.current);
    dragTimer.current = setTimeout(() => (dragging.current = false), DRAG_FLAG_MS);
    const e = store.get().edit;
    store.set({ edit: { ...e, watermark: { ...e.watermark, place: { ...e.watermark.place, custom } } } });
  };

  const boxStyle = (b: { left: number; top: number; width: number; height: number }) => ({
    left: `${b.left}px`,
    top: `${b.top}px`,
    width: `${b.width}px`,
    height: `${b.height}px`,
  });
  const layer = (url: string | undefined, box: ReturnType<typeof fitBox>, cls: string, clip?: number) =>
    url &&
    box && (
      <div
        class={`pv-layer ${cls}`}
        style={clip !== undefined ? { clipPath: `inset(0 ${100 - clip}% 0 0)` } : undefined}
      >
        <img class="pv-img" src={url} alt="" draggable={false} style={boxStyle(box)} />
      </div>
    );

  // The Before and After tags stand on the stage, outside the zoomed canvas, so they stay in view.
  let tags: [string, string] | null = null;
  const splitView = (top: string | undefined, topBox: ReturnType<typeof fitBox>, left: string, right: string) => {
    tags = [left, right];
    return (
      <>
        {layer(result?.dataUrl, outputBox, "pv-after")}
        {layer(top, topBox, "pv-before", split)}
        <div class="pv-split" style={{ left: `${split}%` }}>
          <button
            type="button"
            class="pv-knob"
            aria-label="⇆"
            onPointerDown={onSplitDown}
            onDblClick={(e) => e.stopPropagation()}
          >
            ⇆
          </button>
        </div>
      </>
    );
  };

  let content = null;
  if (mode === "original") {
    content = (
      <>
        {layer(original.value?.dataUrl, pictureBox, "pv-original")}
        {cropEditable && pictureBox && (
          <div class="pv-editor" style={boxStyle(pictureBox)}>
            <CropFrameEditor W={item.width} H={item.height} crop={crop} panMode={panMode} write={writeCrop} />
          </div>
        )}
      </>
    );
  } else if (mode === "output") {
    content = valid && (
      <>
        {layer(result?.dataUrl, outputBox, "pv-output")}
        {wmEditable && result?.wmBox && outputBox && (
          <div class="pv-editor" style={boxStyle(outputBox)}>
            <WatermarkBoxEditor
              fw={result.outWidth}
              fh={result.outHeight}
              box={result.wmBox}
              place={watermark.place}
              write={writeCentre}
            />
          </div>
        )}
      </>
    );
  } else if (mode === "compare") {
    if (valid && original.value && result)
      content = splitView(original.value.dataUrl, pictureBox, t("pv.before"), t("pv.after"));
  } else if (valid && result && unenhanced) {
    content = splitView(
      unenhanced.dataUrl,
      fitBox(stage.width, stage.height, unenhanced.outWidth, unenhanced.outHeight, EDGE_ROOM),
      t("pv.enhBefore"),
      t("pv.enhAfter"),
    );
  }

  const originalShown = mode === "original" || mode === "compare";
  const loading =
    (originalShown && original.state === "loading" && !original.value) ||
    (mode !== "original" && edited.state === "loading" && !result);

  const modes: [PreviewMode, string][] = [
    ["original", t("pv.original")],
    ["output", t("pv.output")],
    ["compare", t("pv.compare")],
  ];
  if (enhance.enabled) modes.push(["enhance", t("pv.enhance")]);

  let notes: string[] = [];
  if (mode !== "original" && valid && result) {
    if (refine.enabled && result.refineNote)
      notes.push(
        t(
          result.refineNote === "refine-missing"
            ? "pv.refineMissing"
            : result.refineNote === "refine-stale"
              ? "pv.refineStale"
              : "pv.refineInvalid",
        ),
      );
    if (autocenter.enabled && result.autocenterNote)
      notes.push(t(result.autocenterNote === "ac-no-object" ? "pv.acNoObject" : "pv.acWhole"));
  } else notes = [];

  return (
    <section class="preview" data-testid="preview">
      <div class="pv-bar">
        <div class="seg" role="group">
          {modes.map(([m, label]) => (
            <button key={m} type="button" class="seg-btn" aria-pressed={mode === m} onClick={() => setMode(m)}>
              {label}
            </button>
          ))}
        </div>
        {watermark.enabled && mode === "original" && (
          <button type="button" class="btn btn-small" onClick={() => setMode("output")}>
            {t(watermark.mode === "tiled" ? "wm.showOutputTiled" : "wm.showOutput")}
          </button>
        )}
        {crop.enabled && mode !== "original" && (
          <button type="button" class="btn btn-small" onClick={() => setMode("original")}>
            {t("crop.editFrame")}
          </button>
        )}
        <div class="pv-zoom">
          <ZoomSteps
            zoom={zoom}
            buttonClass="btn btn-small"
            valueClass="pv-zoom-value"
            valueTestId="zoom"
            outLabel={t("pv.zoomOut")}
            inLabel={t("pv.zoomIn")}
            onOut={() => setZoom(zoom / ZOOM_STEP)}
            onIn={() => setZoom(zoom * ZOOM_STEP)}
            outDisabled={zoom <= ZOOM_MIN}
            inDisabled={zoom >= ZOOM_MAX}
          />
          <button type="button" class="btn btn-small" onClick={() => setZoom(1)}>
            {t("pv.fit")}
          </button>
        </div>
      </div>
      <div class="pv-facts" data-testid="preview-facts">
        {item && (
          <span>
            {t("pv.originalSize")}: {formatDims(item.width, item.height)} · {formatBytes(item.sizeBytes)}
          </span>
        )}
        {item && mode !== "original" && (
          <span>
            {t("pv.outputSize")}: {!valid ? "–" : result ? formatDims(result.outWidth, result.outHeight) : "…"}
          </span>
        )}
        {item && mode !== "original" && valid && result && (
          <span class={result.targetMissed ? "is-warn" : undefined}>
            {t("pv.fileSize")}: {formatBytes(result.encodedBytes)}
            {item.sizeBytes > 0 && ` ${sizeChange(result.encodedBytes, item.sizeBytes)}`}
            {result.qualityUsed !== null && ` · ${t("pv.quality", { q: result.qualityUsed })}`}
            {result.targetMissed && ` · ${t("pv.targetMissed")}`}
          </span>
        )}
      </div>
      {notes.map((n) => (
        <div key={n} class="pv-note" role="status">
          {n}
        </div>
      ))}
      <div
        ref={stageRef}
        class={`pv-stage checkered${canPan ? " can-pan" : ""}`}
        data-testid="stage"
        onPointerDown={onStagePointerDown}
        onDblClick={() => setZoom(1)}
      >
        <div
          ref={canvasRef}
          class="pv-canvas"
          style={{ transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`, "--zoom": String(zoom) }}
        >
          {content}
        </div>
        {tags && (
          <>
            <span class="pv-tag pv-tag-left">{tags[0]}</span>
            <span class="pv-tag pv-tag-right">{tags[1]}</span>
          </>
        )}
        {!item && <div class="stage-note pv-overlay">{t("pv.pick")}</div>}
        {loading && (
          <div class="stage-note pv-overlay" role="status">
            <span class="spinner" aria-hidden="true" /> {t("pv.loading")}
          </div>
        )}
        {originalShown && original.state === "error" && (
          <div class="stage-note pv-overlay is-error">{t("pv.error")}</div>
        )}
        {mode !== "original" && !valid && <div class="stage-note pv-overlay">{t("rs.invalid")}</div>}
      </div>
    </section>
  );
}
