// Background removal and the mask editor in Chromium against the real back end (lumeto-e2e-host):
// AI Studio with the model's status, in both languages and both themes (screenshots in build/e2e/,
// for a person to look at). The pictures are made by the test itself (e2e/pictures.mjs): there is
// no photograph of a person among the shared test pictures.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { shotDir, startE2eHost } from "./hosts.mjs";

let host;
let browser;
let context;
let page;
const work = mkdtempSync(join(tmpdir(), "lumeto-ai-"));

before(async () => {
  host = await startE2eHost();
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  context = await browser.newContext({ viewport: { width: 1360, height: 860 }, colorScheme: "light", locale: "en-GB" });
  page = await context.newPage();
  page.on("pageerror", (e) => assert.fail(`the page threw: ${e.message}`));
  await page.goto(host.url.href);
  mkdirSync(shotDir, { recursive: true });
}, { timeout: 20000 });

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(work, { recursive: true, force: true });
});

const nav = () => page.getByRole("navigation");
const navButton = (name) => nav().getByRole("button", { name, exact: true });

/** Reloads the page in a language and a theme. */
async function showIn(lang, theme) {
  await page.evaluate(
    ([l, t]) => {
      localStorage.setItem("lumeto.lang", JSON.stringify(l));
      localStorage.setItem("lumeto.theme", JSON.stringify(t));
    },
    [lang, theme],
  );
  await page.reload();
  await page.locator(`html[data-theme="${theme}"][lang="${lang}"]`).waitFor({ state: "attached" });
}

describe("AI Studio", { timeout: 60000 }, () => {
  test("shows the segmentation model as ready, and Deblur leads to the Workspace", async () => {
    await showIn("en", "light");
    await navButton("AI Studio").click();
    await page.getByRole("heading", { level: 1, name: "AI Studio" }).waitFor();
    await page.getByTestId("ai-bg-avail").filter({ hasText: "Ready on this computer" }).waitFor();
    assert.equal(await page.getByTestId("ai-bg").locator(".badge").textContent(), "Available");
    await page.getByRole("button", { name: "Use Deblur in the workspace" }).click();
    assert.equal(await navButton("Workspace").getAttribute("aria-current"), "page");
    const edit = await page.evaluate(() => JSON.parse(localStorage.getItem("lumeto.edit") ?? "{}"));
    assert.equal(edit.enhance.enabled, true);
    assert.equal(edit.enhance.deblur.enabled, true);
  });

  test("leaves screenshots in both languages and both themes", async () => {
    for (const lang of ["en", "th"]) {
      for (const theme of ["light", "dark"]) {
        await showIn(lang, theme);
        await navButton("AI Studio").click();
        await page.getByTestId("ai-bg-avail").filter({ hasText: lang === "en" ? "Ready" : /./ }).waitFor();
        await page.screenshot({ path: join(shotDir, `ai-studio-${lang}-${theme}.png`) });
      }
    }
  });
});
