// The single watermark's box over the edited picture: dragging moves the mark's centre (snapping
// to the nine anchor centres within 8 screen pixels unless Shift is held, kept so that the mark
// and its margin stay inside), the arrow keys nudge it, and Escape or a cancelled pointer puts
// back the centre the drag started from. The box follows the pointer at once; the recipe's
// custom centre is written at most once per animation frame.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Placement } from "../../../ipc/records";
import { useT } from "../../../state/hooks";
import { boxCentre, keepCentre, snap, snapTargets, type BoxFrame, type Centre, type WmBox } from "./boxGeometry";
import { useFrameWriter } from "./frameWriter";
import "./editors.css";

export interface WatermarkBoxProps {
  /** The edited picture's size. */
  fw: number;
  fh: number;
  box: WmBox;
  place: Placement;
  write(custom: Centre | null): void;
}

interface Drag {
  centre: Centre;
  x: number;
  y: number;
  custom: Centre | null;
}

export function WatermarkBoxEditor({ fw, fh, box, place, write }: WatermarkBoxProps) {
  const t = useT();
  const layer = useRef<HTMLDivElement>(null);
  const boxEl = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  // Where the box is drawn while dragging, and after it until the next edited preview comes.
  const [local, setLocal] = useState<{ centre: Centre; box: WmBox } | null>(null);
  const writer = useFrameWriter(write);
  const frame: BoxFrame = { fw, fh, box, marginPct: place.marginPct };

  useEffect(() => {
    if (!drag.current) setLocal(null);
  }, [box]);

  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0 || e.altKey) return;
    e.stopPropagation();
    drag.current = { centre: boxCentre(box), x: e.clientX, y: e.clientY, custom: place.custom };
    boxEl.current!.setPointerCapture?.(e.pointerId);
    boxEl.current!.focus({ preventScroll: true });
  };

  const onPointerMove = (e: PointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const r = layer.current!.getBoundingClientRect();
    let c: Centre = [d.centre[0] + (e.clientX - d.x) / r.width, d.centre[1] + (e.clientY - d.y) / r.height];
    if (!e.shiftKey) {
      const targets = snapTargets(frame);
      c = [snap(c[0], targets.x, r.width), snap(c[1], targets.y, r.height)];
    }
    c = keepCentre(c, frame);
    setLocal({ centre: c, box });
    writer.later(c);
  };

  const onPointerUp = () => {
    if (!drag.current) return;
    drag.current = null;
    writer.flush();
  };

  const abandon = () => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    setLocal(null);
    writer.now(d.custom);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape" && drag.current) {
      e.preventDefault();
      e.stopPropagation();
      abandon();
      return;
    }
    const dir = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[e.key];
    if (!dir) return;
    e.preventDefault();
    e.stopPropagation();
    const step = e.shiftKey ? 0.001 : 0.01;
    const from = place.custom ?? boxCentre(box);
    const c = keepCentre([from[0] + dir[0] * step, from[1] + dir[1] * step], frame);
    setLocal({ centre: c, box });
    writer.now(c);
  };

  const [cx, cy] = local ? local.centre : boxCentre(box);
  const pct = (v: number) => `${v * 100}%`;
  return (
    <div ref={layer} class="wm-layer" data-editor="watermark" onDblClick={(e) => e.stopPropagation()}>
      <div
        ref={boxEl}
        class={`wm-box${local && drag.current ? " is-dragging" : ""}`}
        tabIndex={0}
        role="group"
        aria-label={t("wm.editBox")}
        data-testid="wm-box"
        style={{ left: pct(cx - box[2] / 2), top: pct(cy - box[3] / 2), width: pct(box[2]), height: pct(box[3]) }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={abandon}
        onKeyDown={onKeyDown}
      />
    </div>
  );
}
