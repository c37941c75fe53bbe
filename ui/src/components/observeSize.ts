// An element's size as it changes, told at most once per animation frame. A size observer whose
// callback changes the layout at once (a gallery whose new rows bring a scroll bar, a stage that
// grows its picture) makes the browser give up with "ResizeObserver loop completed with
// undelivered notifications", an error the page would log; taking the size in the next frame lets
// each change settle first. Returns the function that stops observing.
export function observeSize(el: Element, onSize: (width: number, height: number) => void): () => void {
  if (typeof ResizeObserver === "undefined") return () => undefined;
  let frame = 0;
  const observer = new ResizeObserver(() => {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      onSize(el.clientWidth, el.clientHeight);
    });
  });
  observer.observe(el);
  return () => {
    cancelAnimationFrame(frame);
    observer.disconnect();
  };
}
