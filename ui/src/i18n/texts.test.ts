import { afterEach, describe, expect, it, vi } from "vitest";
import { languages, lookupIn, lookupText, textTables } from "./texts";

const placeholders = (text: string) => [...text.matchAll(/\{([^{}]+)\}/g)].map((m) => m[1]).sort();

// The texts that take variables, with their placeholder names; every other text takes none.
// prettier-ignore
const variables: Record<string, string> = {
  "ws.count": "n,s", "ws.imported": "n", "ws.skipped": "n", "ws.alreadyListed": "n", "rs.exportSelected": "n",
  "rs.exportAll": "n", "job.noFileManager": "path",
  "gal.count": "n,s", "job.moreHidden": "n", "step.importN": "n", "sheet.title": "n,total", "pre.square": "n",
  "pre.wide": "h,w", "pre.autoH": "w", "pre.sub": "h,w", "upd.upToDate": "v", "upd.available": "v",
  "upd.size": "size", "upd.channel": "c,v", "bug.sentId": "id", "bug.saved": "path", "bug.noEndpoint": "mail",
  "sheet.targetMissed": "n", "cp.estimate": "inp,n,out", "cp.estimateOne": "inp,n,out", "cp.estimateNote": "k",
  "cp.missed": "n", "pv.quality": "q", "rn.count": "m,n", "rn.countOne": "m,n", "rn.countOneOk": "m,n",
  "rn.countOk": "m,n", "rn.moreRows": "n", "crop.fieldsFor": "name", "crop.fieldsNote": "h,w",
  "crop.applies": "n", "acc.toggle": "name", "acc.show": "name", "acc.target": "size", "acc.cpNA": "fmt",
  "acc.rnPrefix": "p", "acc.rnSuffix": "s", "wm.logoInfo": "alpha,h,w", "wm.anchor": "n",
  "wm.unsupported": "chars", "wm.logoUnreadable": "detail", "wm.fontError": "detail", "enh.resetOne": "name",
  "enh.sumAuto": "n", "enh.sumSharpen": "n", "enh.sumDeblur": "n", "enh.sumMore": "n", "wm.fileName": "name",
  "ac.sumOn": "h,p,w", "ac.padding": "p", "ac.threshold": "n", "ac.summaryWhole": "n", "ref.sumMissing": "n",
  "ref.warnMissing": "m,n", "ref.result": "kept,rem", "ref.imported": "kept,rem", "ref.failed": "e",
  "ref.summaryMissing": "n", "rm.runAll": "n", "rm.askAll": "n", "rm.progress": "i,n,name", "rm.success": "n",
  "rm.partial": "done,failed,names", "rm.cancelled": "n", "rm.editHint": "redoKeys,undoKeys",
  "ai.rm.runN": "n", "ai.rm.progress": "i,n,name", "ai.rm.unavailable": "reason", "ai.rm.error": "e",
  "ai.rm.doneSummary": "done,failed,has,skipped", "ai.rm.cancelledSummary": "n", "ai.rm.alphaSkip": "n",
  "ai.rm.replaceHint": "n", "ai.rm.replace": "n", "ai.rm.failedItem": "e,name", "ed.openFailed": "e",
  "ed.saveFailed": "e", "ed.proxyNote": "h,ph,pw,w", "ed.fullNote": "h,w", "ed.keys": "redoKeys,undoKeys",
  "ed.hint": "kept,rem",
};
// Names, formats and pure placeholders: the same text in both languages.
const sameInBoth = [
  "nav.ai",
  "ws.formats",
  "ai.title",
  "ai.upscale",
  "ai.enhance",
  "acc.rnPrefix",
  "acc.rnSuffix",
  "enh.auto",
  "enh.sumAuto",
  "enh.sumDeblur",
  "ref.failed",
  "rm.progress",
  "ai.rm.failedItem",
];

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

  it("hold 648 keys in 27 groups, each text with exactly the placeholders it is filled with", () => {
    const keys = Object.keys(textTables.en);
    expect(keys.length).toBe(648);
    expect(new Set(keys.map((k) => k.split(".")[0])).size).toBe(27);
    for (const key of keys) {
      expect(placeholders(textTables.en[key as never]).join(","), key).toBe(variables[key] ?? "");
    }
    expect(Object.keys(variables).filter((k) => !keys.includes(k))).toEqual([]);
  });

  it("give names, formats and pure placeholders the same text in both languages", () => {
    for (const key of sameInBoth) expect(textTables.th[key as never], key).toBe(textTables.en[key as never]);
    const thaiScript = /[\u0e00-\u0e7f]/;
    // A Thai text in Latin letters alone (placeholders aside) was left untranslated.
    const untranslated = Object.keys(textTables.en).filter((k) => {
      const text = (textTables.th[k as never] as string).replace(/\{[^{}]+\}/g, "");
      return !sameInBoth.includes(k) && /[A-Za-z]{3}/.test(text) && !thaiScript.test(text);
    });
    expect(untranslated).toEqual([]);
  });

  it("name every key as a group and a name", () => {
    for (const key of Object.keys(textTables.en)) expect(key).toMatch(/^[a-z]+(\.[A-Za-z0-9_]+)+$/);
  });

  it.each([
    ["th", "nav.workspace", "พื้นที่ทำงาน"],
    ["en", "nav.workspace", "Workspace"],
    ["en", "enh.resetLight", "Reset Light & Color"],
    ["en", "enh.resetSharpen", "Reset Sharpen"],
    ["en", "enh.resetDeblur", "Reset Deblur"],
    ["en", "ed.resetTip", "Back to the starting mask. You can still undo it."],
  ] as const)("say %s %s as the controls name it", (lang, key, text) => {
    expect(lookupText(lang, key)).toBe(text);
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
