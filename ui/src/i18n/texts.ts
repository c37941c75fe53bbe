// The page's two languages and the one lookup every shown word goes through. Keys are typed: a
// key that no table has does not compile, and the variables a text takes are named by the
// placeholders of its English text. Pure; the page's single thread.
import { en } from "./en";
import { th } from "./th";

export const languages = ["th", "en"] as const;
export type Lang = (typeof languages)[number];

export type TextKey = keyof typeof en;
export type TextTable = { readonly [K in TextKey]: string };

type Placeholders<S extends string> = S extends `${string}{${infer Name}}${infer Rest}`
  ? Name | Placeholders<Rest>
  : never;
/** Filled by the lookup itself, never by the caller. */
type Shortcut = "undoKeys" | "redoKeys";

/** The variables a text takes, by placeholder name; any left out stay in the text as written. */
export type TextVars<K extends TextKey> = { [P in Exclude<Placeholders<(typeof en)[K]>, Shortcut>]?: string | number };

/** `t`: the lookup bound to one language. */
export type Translate = <K extends TextKey>(key: K, vars?: TextVars<K>) => string;

export const textTables: Readonly<Record<Lang, TextTable>> = { en, th };

/** The undo and redo shortcuts as this platform names them. */
export function shortcuts(): Record<Shortcut, string> {
  const nav = globalThis.navigator;
  const mac = /mac|iphone|ipad|ipod/i.test(`${nav?.userAgent ?? ""} ${nav?.platform ?? ""}`);
  return mac ? { undoKeys: "⌘Z", redoKeys: "⇧⌘Z" } : { undoKeys: "Ctrl+Z", redoKeys: "Ctrl+Shift+Z" };
}

/**
 * A key's text in `lang`, else in English, else the key itself; placeholders are filled in one
 * pass, so a value that holds braces is inserted as it is.
 */
export function lookupIn(
  tables: Readonly<Record<Lang, Readonly<Record<string, string>>>>,
  lang: Lang,
  key: string,
  vars: Readonly<Record<string, string | number | undefined>> = {},
): string {
  const text = tables[lang][key] ?? tables.en[key] ?? key;
  const keys = shortcuts();
  return text.replace(/\{([^{}]+)\}/g, (whole, name: string) => {
    if (name === "undoKeys" || name === "redoKeys") return keys[name];
    const value = Object.hasOwn(vars, name) ? vars[name] : undefined;
    return value === undefined ? whole : String(value);
  });
}

export function lookupText<K extends TextKey>(lang: Lang, key: K, vars?: TextVars<K>): string {
  return lookupIn(textTables, lang, key, vars);
}

export function translator(lang: Lang): Translate {
  return (key, vars) => lookupText(lang, key, vars);
}
