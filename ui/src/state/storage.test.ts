import { afterEach, describe, expect, it, vi } from "vitest";
import { readPreference, readStored, storedKeys, writeStored } from "./storage";

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("stored preferences", () => {
  it.each([
    ["absent", null, 7],
    ["damaged JSON", "{not json", 7],
    ["valid JSON", "12", 12],
  ])("read %s", (_what, stored, expected) => {
    if (stored !== null) localStorage.setItem("lumeto.x", stored);
    expect(readStored("lumeto.x", 7)).toBe(expected);
  });

  it("falls back and drops writes when the storage throws", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    vi.stubGlobal("localStorage", broken);
    expect(readStored("lumeto.x", "dflt")).toBe("dflt");
    expect(() => writeStored("lumeto.x", 1)).not.toThrow();
  });

  it("writes JSON text", () => {
    writeStored("lumeto.x", { a: [1, "b"] });
    expect(localStorage.getItem("lumeto.x")).toBe('{"a":[1,"b"]}');
  });

  it("reads each of the page's keys as its default when absent or damaged", () => {
    const defaults = {
      "lumeto.lang": "th",
      "lumeto.theme": "system",
      "lumeto.workers": null,
      "lumeto.options": {},
      "lumeto.edit": {},
      "lumeto.outDir": null,
      "lumeto.acc": {},
      "lumeto.gallery.mode": "grid",
      "lumeto.gallery.size": 120,
      "lumeto.gallery.h": 280,
      "lumeto.compressDraft": null,
    };
    expect(storedKeys).toEqual(Object.keys(defaults));
    for (const [key, value] of Object.entries(defaults)) {
      expect(readPreference(key as keyof typeof defaults)).toEqual(value);
      localStorage.setItem(key, "{damaged");
      expect(readPreference(key as keyof typeof defaults)).toEqual(value);
    }
    localStorage.setItem("lumeto.gallery.size", "200");
    expect(readPreference("lumeto.gallery.size")).toBe(200);
  });

  it("hands out a fresh default object each time", () => {
    readPreference("lumeto.acc").resize = true;
    expect(readPreference("lumeto.acc")).toEqual({});
  });
});
