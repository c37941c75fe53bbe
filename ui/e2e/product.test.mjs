// The product page in Chromium against the real back end (lumeto-e2e-host): first start in Thai,
// the language, theme and worker settings kept across a reload, files dropped while Settings
// shows opening the Workspace with them, Help and Presets reached by keyboard alone, and a
// screenshot of every view in both languages and both themes (build/e2e-shots/, for a person to
// look at).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { shotDir, startE2eHost, viewShotDir } from "./hosts.mjs";
import { openPage, showIn } from "./peers.mjs";
import { becomes, hasAttribute, hasText } from "./waits.mjs";

let host;
let browser;
let page;
const pictures = mkdtempSync(join(tmpdir(), "lumeto-drop-"));
const shots = viewShotDir;

before(
  async () => {
    host = await startE2eHost();
    ({ browser, page } = await openPage());
    await page.goto(host.url.href);
    mkdirSync(shots, { recursive: true });
  },
  { timeout: 20000 },
);

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(pictures, { recursive: true, force: true });
});

const nav = () => page.getByRole("navigation");
const navButton = (name) => nav().getByRole("button", { name, exact: true });
const heading = (name) => page.getByRole("heading", { level: 1, name, exact: true });

/** Presses Tab until the focused element matches, as a keyboard user would. */
async function tabTo(matches, limit = 60) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => {
      const el = document.activeElement;
      return el ? `${el.tagName} ${el.textContent?.trim() ?? ""}` : "";
    });
    if (matches(focused)) return focused;
  }
  assert.fail("Tab never reached the control");
}

const themeIs = (theme) => page.locator(`html[data-theme="${theme}"]`).waitFor({ state: "attached" });
// The root element's language is set by an effect after the texts change: wait for it.
const langIs = (lang) => page.locator(`html[lang="${lang}"]`).waitFor({ state: "attached" });

async function openSettings(lang) {
  await navButton(lang === "th" ? "ตั้งค่า" : "Settings").click();
  await heading(lang === "th" ? "ตั้งค่า" : "Settings").waitFor();
}

describe("the product page", { timeout: 90000 }, () => {
  test("starts in Thai on the Workspace, following the system theme", async () => {
    await navButton("พื้นที่ทำงาน").waitFor();
    await becomes(
      () => nav().getByRole("button").allTextContents(),
      ["พื้นที่ทำงาน", "AI Studio", "งานแบบชุด", "วิธีใช้", "ตั้งค่า"],
    );
    await langIs("th");
    await themeIs("light");
    await hasAttribute(navButton("พื้นที่ทำงาน"), "aria-current", "page");
    await page.screenshot({ path: join(shotDir, "product.png") });
  });

  test("shows the real platform and the back end's worker count in Settings", async () => {
    await openSettings("th");
    const facts = page.getByTestId("system-facts");
    await facts.filter({ hasText: /linux · x86_64 · \d+ cores/ }).waitFor();
    await hasText(page.locator("#set-workers option").first(), /^Auto \(\d+\)$/);
    await hasText(page.locator(".closing-note"), / · v0\.1\.0$/);
  });

  test("switches to English, and is still English after a reload", async () => {
    await page.getByLabel("ภาษา").selectOption("en");
    await heading("Settings").waitFor();
    await langIs("en");
    await page.reload();
    await navButton("Workspace").waitFor();
    await langIs("en");
  });

  test("keeps the theme and the worker setting across a reload", async () => {
    await openSettings("en");
    await page.getByLabel("Appearance").selectOption("dark");
    await themeIs("dark");
    await page.getByLabel("Parallel images while exporting").selectOption("6");
    await page.reload();
    await openSettings("en");
    await themeIs("dark");
    await becomes(() => page.getByLabel("Parallel images while exporting").inputValue(), "6");
    await page.getByLabel("Appearance").selectOption("system");
    await themeIs("light");
  });

  test("opens the Workspace with files dropped while Settings shows", async () => {
    await openSettings("en");
    const file = join(pictures, "drop me.png");
    copyFileSync(join(import.meta.dirname, "../src/assets/logo-96.png"), file);
    const drop = (type, paths) => host.post("/test/drop", { type, paths, x: 300, y: 300 });
    await drop("enter", [file]);
    await page.getByTestId("drop-overlay").filter({ hasText: "Drop to import" }).waitFor();
    await page.screenshot({ path: join(shots, "drop-overlay-en-light.png") });
    await drop("leave", []);
    await page.getByTestId("drop-overlay").waitFor({ state: "detached" });
    await heading("Settings").waitFor();
    await drop("enter", [file]);
    await drop("drop", [file]);
    await page.getByTestId("pictures").filter({ hasText: "drop me.png" }).waitFor();
    await hasAttribute(navButton("Workspace"), "aria-current", "page");
    await hasText(page.getByTestId("pictures"), /96 × 96/);
    await page.getByTestId("notice").filter({ hasText: "Imported 1 image(s)" }).waitFor();
  });

  test("reaches Help and Presets by keyboard alone", async () => {
    await page.reload();
    await navButton("Workspace").waitFor();
    await tabTo((f) => f === "BUTTON Help");
    await page.keyboard.press("Enter");
    await heading("Quick guide").waitFor();
    await tabTo((f) => f === "BUTTON Workspace");
    await page.keyboard.press("Enter");
    await tabTo((f) => f === "BUTTON All presets…");
    await page.keyboard.press("Enter");
    await heading("Presets").waitFor();
    await hasText(page.getByTestId("preset-sq1200").getByRole("button"), /^In use · Use in Workspace$/);
    // The seventh card's button: Wide 1920 × 1080.
    for (let i = 0; i < 60; i++) {
      await page.keyboard.press("Tab");
      const inCard = await page.evaluate(() =>
        document.activeElement?.closest("[data-testid]")?.getAttribute("data-testid"),
      );
      if (inCard === "preset-w1920") break;
    }
    await page.keyboard.press("Enter");
    await page.locator(".inspector").filter({ hasText: "1920 × 1080" }).waitFor();
    await hasAttribute(navButton("Workspace"), "aria-current", "page");
  });

  test("leaves a screenshot of every view in both languages and both themes", async () => {
    const views = [
      ["workspace", "Workspace", "พื้นที่ทำงาน"],
      ["ai", "AI Studio", "AI Studio"],
      ["jobs", "Batch Jobs", "งานแบบชุด"],
      ["help", "Help", "วิธีใช้"],
      ["settings", "Settings", "ตั้งค่า"],
    ];
    for (const lang of ["th", "en"]) {
      for (const theme of ["light", "dark"]) {
        await showIn(page, lang, theme);
        for (const [id, en, th] of views) {
          await navButton(lang === "th" ? th : en).click();
          if (id === "settings") await page.getByTestId("system-facts").filter({ hasText: "linux" }).waitFor();
          await page.screenshot({ path: join(shots, `${id}-${lang}-${theme}.png`) });
        }
        await navButton(lang === "th" ? "พื้นที่ทำงาน" : "Workspace").click();
        await page.locator(".inspector .link").click();
        await page.getByTestId("preset-sq1200").waitFor();
        await page.screenshot({ path: join(shots, `presets-${lang}-${theme}.png`) });
        if (lang === "en" && theme === "light") {
          await navButton("Settings").click();
          await page.locator(".notices summary").click();
          await page.getByTestId("notices").filter({ hasText: "Apache License" }).waitFor();
          await page.getByTestId("notices").scrollIntoViewIfNeeded();
          await page.screenshot({ path: join(shots, "settings-notices-en-light.png") });
        }
      }
    }
  });
});
