import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AppRoot } from "../app/AppRoot";
import { deliverEvent, useTransport, webkitTransport } from "../ipc/host";
import type { InputItem } from "../ipc/records";
import { aiDone, aiProgress } from "./aiJob.fixtures";
import { createStore, initialState, scopePictures, type Store } from "./store";

const item = (name: string): InputItem => ({
  path: `/p/${name}`,
  name,
  sizeBytes: 1,
  width: 10,
  height: 10,
  format: "jpeg",
  modified: 0,
});
const pictures = [item("a.jpg"), item("b.jpg")];

// A back end whose saved masks are `saved`; it answers refine_status from them and refuses what it
// does not have.
let saved: Set<string>;
beforeEach(() => {
  saved = new Set();
  useTransport(
    webkitTransport({
      postMessage: async (text: string) => {
        const msg = JSON.parse(text);
        if (msg.kind !== "invoke") return "null";
        if (msg.cmd === "refine_status")
          return JSON.stringify(msg.args.paths.map((path: string) => ({ path, hasMask: saved.has(path) })));
        throw new Error(`Command ${msg.cmd} not found`);
      },
    }),
  );
});
let root: HTMLElement;
afterEach(() => {
  act(() => render(null, root));
  root.remove();
  localStorage.clear();
  useTransport(null);
});

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => await Promise.resolve());
}

/** The pictures of the scope known to have no saved mask. */
const unmasked = (store: Store) =>
  scopePictures(store.get()).filter((p) => store.get().maskStatus?.[p.path] === false).length;

describe("a background-removal job while the Background section is not on screen", () => {
  it("reaches the store: the new masks count, the switch goes on, the Export tab follows", async () => {
    const store = createStore({ ...initialState(), lang: "en", view: "settings", pictures, active: pictures[0].path });
    root = document.createElement("div");
    document.body.append(root);
    act(() => render(<AppRoot store={store} />, root));
    await settle();
    expect(store.get().maskStatus).toEqual({ "/p/a.jpg": false, "/p/b.jpg": false });
    expect(store.get().edit.refine.enabled).toBe(false);

    saved.add("/p/a.jpg");
    act(() => deliverEvent("lumeto-ai", JSON.stringify(aiProgress({ path: "/p/a.jpg", status: "done" }))));
    act(() => deliverEvent("lumeto-ai-done", JSON.stringify(aiDone({ done: 1 }))));
    await settle();
    expect(store.get().maskStatus).toEqual({ "/p/a.jpg": true, "/p/b.jpg": false });
    expect(store.get().edit.refine.enabled).toBe(true);
    expect(unmasked(store)).toBe(1);

    act(() => store.set({ view: "workspace", tab: "export" }));
    await settle();
    expect(root.querySelector('[data-testid="export-masks"]')?.textContent).toBe(
      "1 of 2 images have no mask. With Refine on they are exported unchanged.",
    );
  });
});
