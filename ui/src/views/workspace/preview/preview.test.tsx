import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTransport, webkitTransport } from "../../../ipc/host";
import type { InputItem, PreviewEditResult } from "../../../ipc/records";
import { StoreContext } from "../../../state/hooks";
import { createStore, initialState, type Store } from "../../../state/store";
import { editDelay, fitBox, sizeChange } from "./fit";
import { PreviewPane } from "./PreviewPane";

const item: InputItem = {
  path: "/p/a.jpg",
  name: "a.jpg",
  width: 400,
  height: 300,
  sizeBytes: 10000,
  format: "jpeg",
  modified: 0,
};
const editedAnswer: PreviewEditResult = {
  dataUrl: "data:image/png;base64,AA==",
  srcWidth: 400,
  srcHeight: 300,
  outWidth: 400,
  outHeight: 300,
  originalBytes: 10000,
  encodedBytes: 7600,
  format: "jpg",
  qualityUsed: 85,
  targetMissed: false,
  wmBox: null,
  refineNote: null,
  autocenterNote: null,
};

let asked: { cmd: string; args: Record<string, unknown>; at: number }[];
let root: HTMLElement;
let store: Store;
const showPane = () =>
  act(() =>
    render(
      <StoreContext.Provider value={store}>
        <PreviewPane />
      </StoreContext.Provider>,
      root,
    ),
  );
beforeEach(() => {
  vi.useFakeTimers();
  asked = [];
  useTransport(
    webkitTransport({
      postMessage: async (text: string) => {
        const msg = JSON.parse(text);
        asked.push({ cmd: msg.cmd, args: msg.args, at: Date.now() });
        if (msg.cmd === "get_preview")
          return JSON.stringify({
            dataUrl: "data:image/png;base64,AA==",
            srcWidth: 400,
            srcHeight: 300,
            outWidth: 400,
            outHeight: 300,
          });
        if (msg.cmd === "preview_edit") return JSON.stringify(editedAnswer);
        return "null";
      },
    }),
  );
  store = createStore({ ...initialState(), lang: "en", pictures: [item], active: item.path, selection: [item.path] });
  root = document.createElement("div");
  document.body.append(root);
  showPane();
});
afterEach(() => {
  act(() => render(null, root));
  root.remove();
  useTransport(null);
  vi.useRealTimers();
  localStorage.clear();
});

const edits = () => asked.filter((a) => a.cmd === "preview_edit");
const button = (name: string) =>
  [...root.querySelectorAll("button")].find((b) => b.textContent === name || b.title === name) as HTMLButtonElement;
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const setWidth = (width: number) => act(() => store.set({ options: { ...store.get().options, width } }));

describe("the preview pane", () => {
  it("asks for the original at once and, in Resized, for one edited preview 350 ms after the last keystroke", async () => {
    await advance(0);
    expect(asked.map((a) => a.cmd)).toEqual(["get_preview"]);
    expect(asked[0].args).toEqual({ path: item.path, maxEdge: 2000 });
    act(() => button("Resized").click());
    const start = Date.now();
    for (const w of [8, 80, 800]) {
      setWidth(w);
      await advance(200);
    }
    expect(edits()).toHaveLength(0);
    await advance(149);
    expect(edits()).toHaveLength(0);
    await advance(1);
    expect(edits()).toHaveLength(1);
    expect(edits()[0].at - start).toBe(3 * 200 + 150);
    expect(edits()[0].args).toMatchObject({ path: item.path, maxEdge: 2000, options: { width: 800 } });
    expect(root.querySelector('[data-testid="preview-facts"]')!.textContent).toBe(
      "Original: 400 × 300 · 9.8 KBOutput: 400 × 300File: 7.4 KB (−24%) · JPEG quality 85",
    );
    // Renaming changes nothing the preview shows.
    act(() => store.set({ edit: { ...store.get().edit, rename: { ...store.get().edit.rename, prefix: "x" } } }));
    await advance(1000);
    expect(edits()).toHaveLength(1);
  });

  it("waits 200 ms with Enhance on, which also shows the Resized view and the Enhance mode", async () => {
    act(() => store.set({ edit: { ...store.get().edit, enhance: { ...store.get().edit.enhance, enabled: true } } }));
    expect(button("Resized").getAttribute("aria-pressed")).toBe("true");
    expect(button("Enhance")).toBeDefined();
    await advance(199);
    expect(edits()).toHaveLength(0);
    await advance(1);
    expect(edits()).toHaveLength(1);
    act(() => button("Enhance").click());
    await advance(200);
    const plain = edits().find((e) => (e.args.edit as { enhance: { enabled: boolean } }).enhance.enabled === false);
    expect(plain).toBeDefined();
    act(() => store.set({ edit: { ...store.get().edit, enhance: { ...store.get().edit.enhance, enabled: false } } }));
    expect(button("Resized").getAttribute("aria-pressed")).toBe("true");
  });

  it("zooms by buttons in steps of 1.25 up to exactly 8, and back to 1 with Fit", async () => {
    const seen = [];
    for (let i = 0; i < 11; i++) {
      act(() => button("Zoom in").click());
      seen.push(root.querySelector('[data-testid="zoom"]')!.textContent);
    }
    expect(seen).toEqual(["125%", "156%", "195%", "244%", "305%", "381%", "477%", "596%", "745%", "800%", "800%"]);
    act(() => button("Fit").click());
    expect(root.querySelector('[data-testid="zoom"]')!.textContent).toBe("100%");
  });

  it("goes back to Original when crop turns on in Compare, and to Compare when auto-centre turns on in Original", async () => {
    act(() => button("Compare").click());
    act(() => store.set({ edit: { ...store.get().edit, crop: { ...store.get().edit.crop, enabled: true } } }));
    expect(button("Original").getAttribute("aria-pressed")).toBe("true");
    expect(button("Edit crop frame")).toBeUndefined();
    act(() =>
      store.set({ edit: { ...store.get().edit, autocenter: { ...store.get().edit.autocenter, enabled: true } } }),
    );
    expect(button("Compare").getAttribute("aria-pressed")).toBe("true");
    expect(button("Edit crop frame")).toBeDefined();
  });

  it("waits only 120 ms while the watermark box is being moved, and 350 ms again 400 ms after", async () => {
    editedAnswer.wmBox = [0.8, 0.8, 0.1, 0.1];
    const wm = store.get().edit.watermark;
    act(() =>
      store.set({
        edit: { ...store.get().edit, watermark: { ...wm, enabled: true, text: { ...wm.text, content: "Lumeto" } } },
      }),
    );
    // The stage measures 400 × 300, so that the output box exists.
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(400);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(300);
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(private readonly seen: () => void) {}
        observe() {
          this.seen();
        }
        disconnect() {}
      },
    );
    act(() => render(null, root));
    showPane();
    act(() => button("Resized").click());
    await advance(350);
    const box = root.querySelector('[data-testid="wm-box"]');
    expect(box).not.toBeNull();
    const n = edits().length;
    const nudge = () =>
      act(() => void box!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true })));
    nudge();
    await advance(119);
    expect(edits()).toHaveLength(n);
    await advance(1);
    expect(edits()).toHaveLength(n + 1);
    await advance(400);
    act(() => store.set({ options: { ...store.get().options, width: 900 } }));
    await advance(349);
    expect(edits()).toHaveLength(n + 1);
    await advance(1);
    expect(edits()).toHaveLength(n + 2);
    editedAnswer.wmBox = null;
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it("asks nothing edited and says so while the options are invalid", async () => {
    act(() => button("Resized").click());
    act(() => store.set({ options: { ...store.get().options, width: 0, height: 0 } }));
    await advance(1000);
    expect(edits()).toHaveLength(0);
    expect(root.textContent).toContain("Enter a width, a height, or both.");
    expect(root.querySelector('[data-testid="preview-facts"]')!.textContent).toContain("Output: –");
  });
});

describe("preview arithmetic", () => {
  it("fits, delays and tells the size change", () => {
    expect(fitBox(1000, 600, 400, 300)).toEqual({ left: 100, top: 0, width: 800, height: 600 });
    expect(fitBox(400, 600, 400, 100)).toEqual({ left: 0, top: 250, width: 400, height: 100 });
    expect(fitBox(0, 400, 400, 300)).toBeNull();
    // With room at the edges the picture keeps its shape and its centre.
    expect(fitBox(1016, 616, 400, 300, 8)).toEqual({ left: 108, top: 8, width: 800, height: 600 });
    expect(fitBox(16, 400, 400, 300, 8)).toBeNull();
    expect([editDelay(true, true), editDelay(false, true), editDelay(false, false)]).toEqual([120, 200, 350]);
    expect([sizeChange(7600, 10000), sizeChange(10000, 10000), sizeChange(12345, 10000), sizeChange(5, 0)]).toEqual([
      "(−24%)",
      "(−0%)",
      "(+23%)",
      "",
    ]);
  });
});
