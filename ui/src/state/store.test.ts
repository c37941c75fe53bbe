import { afterEach, describe, expect, it } from "vitest";
import { createStore, initialState, persistPreferences } from "./store";

afterEach(() => localStorage.clear());

const stored = () =>
  Object.fromEntries(Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)!).map((k) => [k, localStorage.getItem(k)]));

describe("shared store", () => {
  it("starts from the stored language, or Thai, on the Workspace", () => {
    expect(initialState()).toEqual({ view: "workspace", lang: "th" });
    localStorage.setItem("lumeto.lang", '"en"');
    expect(initialState()).toEqual({ view: "workspace", lang: "en" });
  });

  it("tells its listeners of changes only, until they stop listening", () => {
    const store = createStore({ view: "workspace", lang: "th" });
    const seen: string[] = [];
    const stop = store.subscribe((s) => seen.push(`${s.view} ${s.lang}`));
    store.set({ view: "settings" });
    store.set({ view: "settings", lang: "th" });
    store.set({ lang: "en" });
    stop();
    store.set({ view: "jobs" });
    expect(seen).toEqual(["settings th", "settings en"]);
    expect(store.get()).toEqual({ view: "jobs", lang: "en" });
  });

  it("writes the preferences at once and on every change, never the view", () => {
    const store = createStore(initialState());
    const stop = persistPreferences(store);
    expect(stored()).toEqual({ "lumeto.lang": '"th"' });
    store.set({ lang: "en", view: "help" });
    expect(stored()).toEqual({ "lumeto.lang": '"en"' });
    stop();
    store.set({ lang: "th" });
    expect(localStorage.getItem("lumeto.lang")).toBe('"en"');
  });
});
