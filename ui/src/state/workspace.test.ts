import { afterEach, describe, expect, it } from "vitest";
import { translator } from "../i18n/texts";
import { useTransport, webkitTransport } from "../ipc/host";
import type { InputItem, ScanResult } from "../ipc/records";
import { importPaths } from "./actions";
import { createStore, initialState, type Store } from "./store";
import { clearList, picked, removeSelected, selectAll } from "./workspace";

const item = (name: string): InputItem => ({
  path: `/p/${name}`,
  name,
  width: 40,
  height: 30,
  sizeBytes: 100,
  format: "jpeg",
  modified: 0,
});
const list = ["a", "b", "c", "d", "e"].map(item);
const paths = (...names: string[]) => names.map((n) => `/p/${n}`);

function answering(scan: ScanResult | Error) {
  useTransport(
    webkitTransport({
      postMessage: async (text: string) => {
        const msg = JSON.parse(text);
        if (msg.cmd === "scan_paths") {
          if (scan instanceof Error) throw scan;
          return JSON.stringify(scan);
        }
        return "null";
      },
    }),
  );
}
afterEach(() => useTransport(null));

describe("picking", () => {
  const base = { pictures: list, selection: paths("b"), active: "/p/b", anchor: "/p/b" };
  it.each([
    ["plain click", "/p/d", {}, paths("d"), "/p/d"],
    ["Shift after the anchor", "/p/d", { shift: true }, paths("b", "c", "d"), "/p/b"],
    ["Shift before the anchor, in list order", "/p/a", { shift: true }, paths("a", "b"), "/p/b"],
    ["Ctrl adds", "/p/e", { ctrl: true }, paths("b", "e"), "/p/e"],
    ["Cmd removes", "/p/b", { meta: true }, [], "/p/b"],
  ])("%s", (_, path, mods, selection, anchor) => {
    expect(picked(base, path, mods)).toEqual({ active: path, selection, anchor });
  });

  it("falls back to a plain or Ctrl pick when the anchor has left the list", () => {
    const gone = { ...base, anchor: "/p/zz" };
    expect(picked(gone, "/p/c", { shift: true })).toEqual({ active: "/p/c", selection: paths("c"), anchor: "/p/c" });
    expect(picked(gone, "/p/c", { shift: true, ctrl: true })).toEqual({
      active: "/p/c",
      selection: paths("b", "c"),
      anchor: "/p/c",
    });
  });

  it("replaces the selection with a Shift range instead of extending it", () => {
    const s = { ...base, selection: paths("a", "e") };
    expect(picked(s, "/p/c", { shift: true }).selection).toEqual(paths("b", "c"));
  });
});

describe("list operations", () => {
  it("selects all, removes the selection (dropping a removed active picture, keeping the anchor) and clears", () => {
    const store = createStore({
      ...initialState(),
      pictures: list,
      selection: paths("b"),
      active: "/p/c",
      anchor: "/p/b",
    });
    selectAll(store);
    expect(store.get()).toMatchObject({ selection: paths("a", "b", "c", "d", "e"), active: "/p/c", anchor: "/p/b" });
    store.set({ selection: paths("b", "d") });
    removeSelected(store);
    expect(store.get()).toMatchObject({
      pictures: [list[0], list[2], list[4]],
      selection: [],
      active: "/p/c",
      anchor: "/p/b",
    });
    store.set({ selection: paths("c") });
    removeSelected(store);
    expect(store.get().active).toBeNull();
    store.set({ rejected: [{ path: "/x", name: "x", reason: "bad" }] });
    clearList(store);
    expect(store.get()).toMatchObject({ pictures: [], selection: [], rejected: [], active: null, anchor: null });
  });
});

/** The toast shown now, its text in English. */
const toastIn = (store: Store) => {
  const toast = store.get().toast;
  return toast && { kind: toast.kind, text: toast.text(translator("en")) };
};

describe("import", () => {
  const bad = { path: "/p/bad.jpg", name: "bad.jpg", reason: "Not a JPEG file" };

  it("makes the first picture of the first import active and selected, and later imports move nothing", async () => {
    const store = createStore({ ...initialState(), lang: "en" });
    answering({ items: [list[0], list[1]], rejected: [bad] });
    await importPaths(store, ["/p"]);
    expect(store.get()).toMatchObject({
      active: "/p/a",
      selection: paths("a"),
      anchor: "/p/a",
      rejected: [bad],
      importing: false,
    });
    expect(toastIn(store)).toEqual({ kind: "info", text: "Imported 2 image(s) · 1 file(s) could not be imported" });
    answering({ items: [list[1], list[2]], rejected: [] });
    await importPaths(store, ["/p"]);
    expect(store.get().pictures.map((p) => p.name)).toEqual(["a", "b", "c"]);
    expect(store.get()).toMatchObject({ active: "/p/a", selection: paths("a"), rejected: [] });
  });

  it.each([
    ["nothing new", [0], [], "info", "1 image(s) already in the list"],
    [
      "nothing new beside refused files",
      [0],
      [bad, bad],
      "info",
      "1 image(s) already in the list · 2 file(s) could not be imported",
    ],
    [
      "some new, some listed",
      [0, 1, 2],
      [bad],
      "info",
      "Imported 2 image(s) · 1 image(s) already in the list · 1 file(s) could not be imported",
    ],
    ["only refused files", [], [bad, bad], "error", "Imported 0 image(s) · 2 file(s) could not be imported"],
    ["no files at all", [], [], "info", "Imported 0 image(s)"],
  ] as const)("tells of an import with %s", async (_, items, rejected, kind, text) => {
    const store = createStore({ ...initialState(), lang: "en", pictures: [list[0]] });
    answering({ items: items.map((i) => list[i]), rejected: [...rejected] });
    await importPaths(store, ["/p"]);
    expect(toastIn(store)).toEqual({ kind, text });
    expect(store.get().pictures.length).toBe(1 + items.filter((i) => i > 0).length);
  });

  it("shows the error text of a failed scan and leaves the list as it was", async () => {
    const store = createStore({ ...initialState(), lang: "en", pictures: [list[0]] });
    answering(new Error("Cannot read: gone"));
    await importPaths(store, ["/p"]);
    expect(store.get()).toMatchObject({ pictures: [list[0]], importing: false });
    expect(toastIn(store)).toEqual({ kind: "error", text: "Cannot read: gone" });
  });
});
