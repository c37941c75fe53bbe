import { afterEach, describe, expect, it } from "vitest";
import { defaultEdit, defaultOptions } from "./recipe";
import { createStore, defaultOpenSections, initialState, persistPreferences } from "./store";

afterEach(() => localStorage.clear());

const stored = () =>
  Object.fromEntries(
    Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)!).map((k) => [
      k,
      localStorage.getItem(k),
    ]),
  );

describe("shared store", () => {
  it("starts a fresh page in Thai on the Workspace, following the system theme, resize alone open", () => {
    const s = initialState();
    expect(s).toMatchObject({
      view: "workspace",
      tab: "edit",
      lang: "th",
      theme: "system",
      workers: null,
      outDir: null,
    });
    expect(s.options).toEqual(defaultOptions());
    expect(s.edit).toEqual(defaultEdit());
    expect(Object.entries(s.acc).filter(([, open]) => open)).toEqual([["resize", true]]);
  });

  it.each([
    ["lumeto.lang", '"en"', "lang", "en"],
    ["lumeto.lang", '"fr"', "lang", "th"],
    ["lumeto.theme", '"dark"', "theme", "dark"],
    ["lumeto.theme", '"blue"', "theme", "system"],
    ["lumeto.workers", "6", "workers", 6],
    ["lumeto.workers", "5", "workers", null],
    ["lumeto.workers", '"4"', "workers", null],
    ["lumeto.outDir", '"/out"', "outDir", "/out"],
    ["lumeto.outDir", "7", "outDir", null],
  ] as const)("reads %s %s as %s %j", (key, text, field, expected) => {
    localStorage.setItem(key, text);
    expect(initialState()[field]).toEqual(expected);
  });

  it("repairs the stored options and recipe, and overlays the stored open sections", () => {
    localStorage.setItem("lumeto.options", JSON.stringify({ quality: 300, mode: "Fit", width: 800 }));
    localStorage.setItem("lumeto.edit", "{damaged");
    localStorage.setItem("lumeto.acc", JSON.stringify({ crop: true, resize: false, wm: "yes" }));
    const s = initialState();
    expect(s.options).toEqual({ ...defaultOptions(), width: 800, quality: 100 });
    expect(s.edit).toEqual(defaultEdit());
    expect(s.acc).toEqual({ ...defaultOpenSections, crop: true, resize: false });
  });

  it("tells its listeners of changes only, until they stop listening", () => {
    const store = createStore(initialState());
    const seen: string[] = [];
    const stop = store.subscribe((s) => seen.push(`${s.view} ${s.lang}`));
    store.set({ view: "settings" });
    store.set({ view: "settings", lang: "th" });
    store.set({ lang: "en" });
    stop();
    store.set({ view: "jobs" });
    expect(seen).toEqual(["settings th", "settings en"]);
    expect(store.get()).toMatchObject({ view: "jobs", lang: "en" });
  });

  it("writes the preferences at once and on every change, never the view", () => {
    const store = createStore(initialState());
    const stop = persistPreferences(store);
    expect(Object.keys(stored()).sort()).toEqual([
      "lumeto.acc",
      "lumeto.edit",
      "lumeto.lang",
      "lumeto.options",
      "lumeto.outDir",
      "lumeto.theme",
      "lumeto.workers",
    ]);
    expect(stored()["lumeto.workers"]).toBe("null");
    store.set({ lang: "en", view: "help", workers: 6 });
    expect(stored()).toMatchObject({ "lumeto.lang": '"en"', "lumeto.workers": "6" });
    stop();
    store.set({ lang: "th" });
    expect(localStorage.getItem("lumeto.lang")).toBe('"en"');
  });
});
