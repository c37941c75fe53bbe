// Waiting for the state a step expects. The page renders after the command, event or reload that
// changes it, so a value read once may still be the old one: every check of what the page shows
// goes through one of these, which read again until the check holds or the time is up.
import assert from "node:assert/strict";

/** Runs `check` (which asserts) until it passes, and gives what it returned. After `timeout` ms
 * the last failure is thrown, so the message says what the page showed last. */
export async function eventually(check, { timeout = 10000, every = 50 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (e) {
      if (Date.now() >= end) throw e;
    }
    await new Promise((r) => setTimeout(r, every));
  }
}

/** Waits until `locator`'s text equals `expected` (a string) or matches it (a RegExp), and gives
 * the text. */
export function hasText(locator, expected, options) {
  return eventually(async () => {
    const text = await locator.textContent({ timeout: 1000 });
    if (expected instanceof RegExp) assert.match(text, expected);
    else assert.equal(text, expected);
    return text;
  }, options);
}

/** Waits until `locator`'s text holds `part`, and gives the text. */
export function includesText(locator, part, options) {
  return eventually(async () => {
    const text = await locator.textContent({ timeout: 1000 });
    assert.ok(text?.includes(part), `${JSON.stringify(text)} does not hold ${JSON.stringify(part)}`);
    return text;
  }, options);
}

/** Waits until `read()` gives a value deeply equal to `expected`, and gives it. */
export function becomes(read, expected, options) {
  return eventually(async () => {
    const value = await read();
    assert.deepEqual(value, expected);
    return value;
  }, options);
}

/** Waits until `locator`'s attribute `name` is `expected` (a string, or null for absent). */
export function hasAttribute(locator, name, expected, options) {
  return becomes(() => locator.getAttribute(name, { timeout: 1000 }), expected, options);
}
