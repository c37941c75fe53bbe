// What the browser suites share: Chromium as each of them launches it, a local HTTPS peer with a
// certificate made for the run (the host under test is told to trust that one alone), and the
// product page opened in one of its languages, or in a language and a theme.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:https";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { eventually } from "./waits.mjs";

/** Debian's Chromium, headless, with nothing of its own that talks to the network. Playwright
 * gives every launch a fresh profile. */
export function launchChromium() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/** An HTTPS server on 127.0.0.1 at a free port, answering through `handler`, with a self-signed
 * certificate for that address made by openssl (no shell) into `dir`; `ca` is its file. */
export async function startHttpsPeer(dir, handler) {
  // Laid out by hand, each option beside its value.
  // prettier-ignore
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "1",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:TRUE",
    "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem"),
  ], { stdio: "ignore" });
  const server = createServer(
    { key: readFileSync(join(dir, "key.pem")), cert: readFileSync(join(dir, "cert.pem")) },
    handler,
  );
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { server, port: server.address().port, ca: join(dir, "cert.pem") };
}

/** Reloads the page with `values` in its storage (key to value, as the page keeps its settings)
 * and waits until `shown` (a selector) is attached. The page writes its settings once it has
 * started (all of them at once), so a value stored while it was still starting may be overwritten:
 * then it is stored again and the page reloaded, until the page shows it. */
export async function reloadWith(page, values, shown) {
  await eventually(
    async () => {
      await page.evaluate((entries) => {
        for (const [k, v] of entries) localStorage.setItem(k, JSON.stringify(v));
      }, Object.entries(values));
      await page.reload();
      await page.locator(shown).waitFor({ state: "attached", timeout: 5000 });
    },
    { timeout: 30000 },
  );
}

/** The page at `url` in `lang` ("en" or "th"), chosen as the page keeps its own setting; waits
 * until the page shows that language. */
export async function openInLanguage(page, url, lang) {
  await page.goto(url);
  await reloadWith(page, { "lumeto.lang": lang }, `html[lang="${lang}"]`);
}

/** A page of a fresh Chromium, 1360 pixels wide, light, British English, that fails the test on
 * anything the page throws; `init` runs in every document before the page's own scripts. */
export async function openPage({ height = 860, init } = {}) {
  const browser = await launchChromium();
  // One context for the whole run: its storage is the page's, kept across reloads.
  const context = await browser.newContext({
    viewport: { width: 1360, height },
    colorScheme: "light",
    locale: "en-GB",
  });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  page.on("pageerror", (e) => assert.fail(`the page threw: ${e.message}`));
  return { browser, page };
}

/** Reloads the page in `lang` and `theme`, as the page keeps its own settings, and waits until
 * it shows them. */
export async function showIn(page, lang, theme) {
  await reloadWith(page, { "lumeto.lang": lang, "lumeto.theme": theme }, `html[data-theme="${theme}"][lang="${lang}"]`);
}
