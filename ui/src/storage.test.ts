import { afterEach, describe, expect, it, vi } from "vitest";
import { readStored, writeStored } from "./storage";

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
});
