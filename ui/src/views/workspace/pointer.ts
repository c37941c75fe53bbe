// A press that follows the pointer: the pressed element captures it, and `move` sees every
// movement until the pointer is released or the gesture cancelled.
export function followPointer(press: PointerEvent, move: (e: PointerEvent) => void): void {
  const el = press.currentTarget as HTMLElement;
  el.setPointerCapture?.(press.pointerId);
  const end = () => {
    el.removeEventListener("pointermove", move);
    el.removeEventListener("pointerup", end);
    el.removeEventListener("pointercancel", end);
  };
  el.addEventListener("pointermove", move);
  el.addEventListener("pointerup", end);
  el.addEventListener("pointercancel", end);
}
