import { afterEach, describe, expect, it, vi } from "vitest";
import { languages, lookupIn, lookupText, textTables } from "./texts";

const placeholders = (text: string) => [...text.matchAll(/\{([^{}]+)\}/g)].map((m) => m[1]).sort();

describe("text tables", () => {
  it("hold the same keys in every language, each with a text and the English placeholders", () => {
    const keys = Object.keys(textTables.en).sort();
    for (const lang of languages) {
      const table: Record<string, string> = textTables[lang];
      expect(Object.keys(table).sort(), lang).toEqual(keys);
      for (const key of keys) {
        expect(table[key].trim(), `${lang} ${key}`).not.toBe("");
        expect(placeholders(table[key]), `${lang} ${key}`).toEqual(placeholders(textTables.en[key as never]));
      }
    }
  });

  it("name every key as a group and a name", () => {
    for (const key of Object.keys(textTables.en)) expect(key).toMatch(/^[a-z]+(\.[A-Za-z0-9_]+)+$/);
  });

  it("show the sidebar in both languages", () => {
    expect(lookupText("th", "nav.workspace")).toBe("พื้นที่ทำงาน");
    expect(lookupText("en", "nav.workspace")).toBe("Workspace");
  });
});

describe("lookup", () => {
  const tables = {
    en: { "ws.count": "{n} images, {s} selected", "ed.keys": "Undo {undoKeys} · Redo {redoKeys}", "only.en": "E" },
    th: { "ws.count": "{n} ภาพ เลือก {s}", "ed.keys": "เลิกทำ {undoKeys} · ทำซ้ำ {redoKeys}" },
  };
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["th", "ws.count", { n: 3, s: 1 }, "3 ภาพ เลือก 1"],
    ["en", "ws.count", { n: 3, s: 1 }, "3 images, 1 selected"],
    ["en", "ws.count", undefined, "{n} images, {s} selected"],
    ["en", "ws.count", { n: "{s}", s: "{x}" }, "{s} images, {x} selected"],
    ["en", "ws.count", { n: 2, other: 9 }, "2 images, {s} selected"],
    ["th", "only.en", undefined, "E"],
    ["th", "no.such", undefined, "no.such"],
  ] as const)("%s %s %o", (lang, key, vars, expected) => {
    expect(lookupIn(tables, lang, key, vars)).toBe(expected);
  });

  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64)", "Linux x86_64", "Undo Ctrl+Z · Redo Ctrl+Shift+Z"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "MacIntel", "Undo ⌘Z · Redo ⇧⌘Z"],
    ["Mozilla/5.0 (iPad; CPU OS 17_0)", "", "Undo ⌘Z · Redo ⇧⌘Z"],
  ])("fills the shortcuts for %s", (userAgent, platform, expected) => {
    vi.stubGlobal("navigator", { userAgent, platform });
    expect(lookupIn(tables, "en", "ed.keys", { undoKeys: "no" } as never)).toBe(expected);
  });
});
