import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import type { CropOptions, Placement } from "../../../ipc/records";
import { StoreContext } from "../../../state/hooks";
import { createStore, initialState } from "../../../state/store";
import { CropFrameEditor } from "./CropFrameEditor";
import type { PixelRect } from "../inspector/cropMath";
import { WatermarkBoxEditor } from "./WatermarkBoxEditor";

let root: HTMLElement;
afterEach(() => {
  act(() => render(null, root));
  root.remove();
});

function mount(node: preact.ComponentChild) {
  root = document.createElement("div");
  document.body.append(root);
  const store = createStore({ ...initialState(), lang: "en" });
  act(() => render(<StoreContext.Provider value={store}>{node}</StoreContext.Provider>, root));
}

/** Every element of the layer measures as a 400 × 200 px box at the page's origin. */
function layout(el: Element) {
  (el as HTMLElement).getBoundingClientRect = () => ({
    left: 0,
    top: 0,
    width: 400,
    height: 200,
    right: 400,
    bottom: 200,
    x: 0,
    y: 0,
    toJSON: () => null,
  });
}
const pointer = (type: string, x: number, y: number, init: PointerEventInit = {}) =>
  new PointerEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true, ...init });
const key = (k: string, shiftKey = false) =>
  new KeyboardEvent("keydown", { key: k, shiftKey, bubbles: true, cancelable: true });
const frameWait = () => act(async () => void (await new Promise((r) => setTimeout(r, 40))));

describe("the watermark box", () => {
  const place: Placement = { anchor: "bottomRight", marginPct: 0, custom: null };
  const box = [0.8, 0.8, 0.1, 0.1] as const;

  function mountBox(custom: Placement["custom"]) {
    const writes: ([number, number] | null)[] = [];
    mount(
      <WatermarkBoxEditor fw={1000} fh={500} box={box} place={{ ...place, custom }} write={(c) => writes.push(c)} />,
    );
    const el = root.querySelector('[data-testid="wm-box"]')!;
    layout(root.querySelector(".wm-layer")!);
    return { el, writes };
  }

  it("snaps to the vertical centre line within 8 screen pixels, not with Shift, and writes once a frame", async () => {
    const { el, writes } = mountBox(null);
    // From the box centre 0.85 to 0.515: 6 screen px from the middle of a 400 px layer.
    act(() => void el.dispatchEvent(pointer("pointerdown", 340, 170)));
    act(() => void el.dispatchEvent(pointer("pointermove", 206, 100)));
    act(() => void el.dispatchEvent(pointer("pointermove", 206, 100)));
    await frameWait();
    expect(writes).toHaveLength(1);
    expect(writes[0]![0]).toBe(0.5);
    act(() => void el.dispatchEvent(pointer("pointermove", 206, 100, { shiftKey: true })));
    act(() => void el.dispatchEvent(pointer("pointerup", 206, 100)));
    expect(writes).toHaveLength(2);
    expect(writes[1]![0]).toBeCloseTo(0.515, 12);
  });

  it("puts back a null centre on Escape during a drag, so the mark returns to its anchor", async () => {
    const { el, writes } = mountBox(null);
    act(() => void el.dispatchEvent(pointer("pointerdown", 340, 170)));
    act(() => void el.dispatchEvent(pointer("pointermove", 100, 50)));
    act(() => void el.dispatchEvent(key("Escape")));
    await frameWait();
    expect(writes).toEqual([null]);
  });

  it("nudges the custom centre by 0.01, 0.001 with Shift, within the limits", () => {
    const { el, writes } = mountBox([0.5, 0.94]);
    act(() => void el.dispatchEvent(key("ArrowRight")));
    act(() => void el.dispatchEvent(key("ArrowDown", true)));
    expect(writes[0]![0]).toBeCloseTo(0.51, 12);
    expect(writes[1]).toEqual([0.5, 0.941]);
    act(() => void el.dispatchEvent(key("ArrowDown")));
    expect(writes[2]![1]).toBeCloseTo(0.95, 12);
  });
});

describe("the crop frame", () => {
  const crop: CropOptions = { enabled: true, aspect: { kind: "free" }, rect: { x: 0.1, y: 0.1, w: 0.5, h: 0.5 } };

  it("draws, moves and resizes in picture pixels and nudges with the arrows", async () => {
    const writes: PixelRect[] = [];
    mount(<CropFrameEditor W={6000} H={4000} crop={crop} panMode={false} write={(r) => writes.push(r)} />);
    const layer = root.querySelector(".crop-layer")!;
    layout(layer);
    const frame = root.querySelector('[data-testid="crop-frame"]')!;
    expect(root.querySelector('[data-testid="crop-label"]')!.textContent).toBe("3000 × 2000");
    act(() => void frame.dispatchEvent(key("ArrowLeft")));
    act(() => void frame.dispatchEvent(key("ArrowUp", true)));
    expect(writes).toEqual([
      { x: 540, y: 400, w: 3000, h: 2000 },
      { x: 600, y: 394, w: 3000, h: 2000 },
    ]);
    // Outside the frame: a new frame drawn from the press (x 15 px of 400 is 225 px of 6000).
    act(() => void layer.dispatchEvent(pointer("pointerdown", 390, 190)));
    act(() => void layer.dispatchEvent(pointer("pointermove", 300, 150)));
    act(() => void layer.dispatchEvent(pointer("pointerup", 300, 150)));
    expect(writes[2]).toEqual({ x: 4500, y: 3000, w: 1350, h: 800 });
    // The south-east handle of the stored frame (600, 400 to 3600, 2400).
    act(() => void root.querySelector(".crop-se")!.dispatchEvent(pointer("pointerdown", 240, 120)));
    act(() => void layer.dispatchEvent(pointer("pointermove", 200, 100)));
    act(() => void layer.dispatchEvent(pointer("pointerup", 200, 100)));
    expect(writes[3]).toEqual({ x: 600, y: 400, w: 2400, h: 1600 });
  });
});
