// A failure from the back end as the user reads it. The back end fails with an Error whose
// message is either a code that the page has a text for or a line of its own; each area names its
// codes' texts and the text for anything else. Pure; the page's single thread.
import type { TextKey, Translate } from "./texts";

/** The failure's own words: an Error's message, anything else written out. */
export function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** Code → the key of its text. */
export type ErrorTexts = Readonly<Record<string, TextKey>>;

/** The text of the failure's code in `texts`, or the `fallback` text for any other failure;
 * `vars` fill either. */
export function errorText(
  t: Translate,
  failure: unknown,
  texts: ErrorTexts,
  fallback: TextKey,
  vars: Readonly<Record<string, string | number>> = {},
): string {
  const code = messageOf(failure);
  const key = Object.hasOwn(texts, code) ? texts[code] : fallback;
  return (t as (key: TextKey, vars: Readonly<Record<string, string | number>>) => string)(key, vars);
}
