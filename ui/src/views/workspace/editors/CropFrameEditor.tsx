// The crop frame over the unedited picture: drag inside to move it, a handle to resize it,
// elsewhere to draw a new one; the arrow keys nudge it. Every gesture writes the whole-pixel
// rectangle to the recipe at most once per animation frame (and at once on release), and the
// frame shown is always cropPixelRect of the stored crop: the pixels the export will cut.
import { useEffect, useRef } from "preact/hooks";
import type { CropOptions } from "../../../ipc/records";
import { useT } from "../../../state/hooks";
import { cropPixelRect, reducedRatio, type PixelRect } from "../inspector/cropMath";
import { drawRect, handles, moveRect, nudgeStep, resizeByHandle, type Handle } from "./frameGeometry";
import { useFrameWriter } from "./frameWriter";
import "./editors.css";

export interface CropFrameProps {
  /** The picture's size as imported. */
  W: number;
  H: number;
  crop: CropOptions;
  panMode: boolean;
  write(rect: PixelRect): void;
}

type Gesture =
  | { kind: "move"; start: PixelRect; x: number; y: number }
  | { kind: "resize"; start: PixelRect; handle: Handle }
  | { kind: "draw"; x: number; y: number };

export function CropFrameEditor({ W, H, crop, panMode, write }: CropFrameProps) {
  const t = useT();
  const layer = useRef<HTMLDivElement>(null);
  const frameEl = useRef<HTMLDivElement>(null);
  const gesture = useRef<Gesture | null>(null);
  const writer = useFrameWriter(write);
  const frame = cropPixelRect(W, H, crop);
  const ratio = reducedRatio(crop.aspect);

  const pointAt = (e: PointerEvent): [number, number] => {
    const r = layer.current!.getBoundingClientRect();
    return [((e.clientX - r.left) / r.width) * W, ((e.clientY - r.top) / r.height) * H];
  };

  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0 || panMode || e.altKey) return;
    e.stopPropagation();
    const [x, y] = pointAt(e);
    const target = e.target as Element;
    const handle = target.closest("[data-handle]")?.getAttribute("data-handle") as Handle | undefined;
    if (handle) gesture.current = { kind: "resize", start: frame, handle };
    else if (target.closest(".crop-frame")) gesture.current = { kind: "move", start: frame, x, y };
    else gesture.current = { kind: "draw", x, y };
    layer.current!.setPointerCapture?.(e.pointerId);
    frameEl.current?.focus({ preventScroll: true });
  };

  const onPointerMove = (e: PointerEvent) => {
    const g = gesture.current;
    if (!g) return;
    const [x, y] = pointAt(e);
    if (g.kind === "move") writer.later(moveRect(W, H, g.start, x - g.x, y - g.y));
    else if (g.kind === "resize") writer.later(resizeByHandle(W, H, g.start, g.handle, x, y, ratio));
    else writer.later(drawRect(W, H, g.x, g.y, x, y, ratio));
  };

  const onPointerEnd = () => {
    if (!gesture.current) return;
    gesture.current = null;
    writer.flush();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const dir = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[e.key];
    if (!dir) return;
    e.preventDefault();
    e.stopPropagation();
    const step = nudgeStep(W, H, e.shiftKey);
    writer.now(moveRect(W, H, frame, dir[0] * step, dir[1] * step));
  };

  useEffect(() => () => (gesture.current = null), []);

  const pct = (v: number, of: number) => `${(v / of) * 100}%`;
  return (
    <div
      ref={layer}
      class={`crop-layer${panMode ? " is-panning" : ""}`}
      data-editor="crop"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      onDblClick={(e) => e.stopPropagation()}
    >
      <div
        ref={frameEl}
        class="crop-frame"
        tabIndex={0}
        role="group"
        aria-label={t("crop.editorLabel")}
        data-testid="crop-frame"
        style={{ left: pct(frame.x, W), top: pct(frame.y, H), width: pct(frame.w, W), height: pct(frame.h, H) }}
        onKeyDown={onKeyDown}
      >
        <span class="crop-third crop-v1" />
        <span class="crop-third crop-v2" />
        <span class="crop-third crop-h1" />
        <span class="crop-third crop-h2" />
        <span class="crop-label" data-testid="crop-label">
          {frame.w} × {frame.h}
        </span>
        {handles.map((h) => (
          <span key={h} class={`crop-handle crop-${h}`} data-handle={h} />
        ))}
      </div>
    </div>
  );
}
