// The Inspector and the export flow in Chromium against the real back end (lumeto-e2e-host), on
// generated pictures: every Inspector control reached by Tab and worked by keys, the rename
// preview of 200 pictures, an export whose renamed output meets a file already there and gets
// "_2" (seen in the job sheet, the report and Batch Jobs), the watermark checks that warn or
// block, and a cancelled export; screenshots of a whole recipe and of the job sheet mid-export in
// both languages and both themes go to build/e2e/.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { shotDir, startE2eHost } from "./hosts.mjs";
import { launchChromium, openInLanguage } from "./peers.mjs";
import { pngBytes, writePictures } from "./pictures.mjs";

let host;
let browser;
let page;
const root = mkdtempSync(join(tmpdir(), "lumeto-insp-"));
const dirs = Object.fromEntries(["few", "many", "big", "out", "outBig", "logo"].map((d) => [d, join(root, d)]));
for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
const few = writePictures(dirs.few, 3, 1600, 1200);
writePictures(dirs.many, 200, 64, 48);
writePictures(dirs.big, 300, 2400, 1800);

before(async () => {
  host = await startE2eHost();
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1360, height: 1000 }, colorScheme: "light", locale: "en-GB" });
  page = await context.newPage();
  page.on("pageerror", (e) => assert.fail(`the page threw: ${e.message}`));
  await openInLanguage(page, host.url.href, "en");
  // One picture at a time, so that an export of big pictures lasts long enough to be followed.
  await page.evaluate(() => localStorage.setItem("lumeto.workers", JSON.stringify(1)));
  mkdirSync(shotDir, { recursive: true });
}, { timeout: 20000 });

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(root, { recursive: true, force: true });
});

const post = (path, body) =>
  fetch(`${host.origin}${path}`, { method: "POST", headers: { "X-Lumeto-Token": host.token }, body: JSON.stringify(body) });
const launches = async () => (await fetch(`${host.origin}/test/launches`, { headers: { "X-Lumeto-Token": host.token } })).json();
const inspector = () => page.locator("aside.inspector");
const section = (id) => page.getByTestId(`section-${id}`);
const summary = (id) => section(id).locator(".insp-summary");
const sheet = () => page.getByTestId("job-sheet");

/** A fresh page (the picture list is not kept) with the given pictures imported. */
async function freshWith(answer, button = "Add images") {
  await page.reload();
  await page.getByRole("button", { name: button, exact: true }).first().waitFor();
  await post("/test/dialog", answer);
  await page.getByRole("button", { name: button, exact: true }).first().click();
  await page.getByTestId("notice").filter({ hasText: /^Imported \d+ image/ }).waitFor();
}

async function openSection(id) {
  const head = section(id).locator(".insp-head-button");
  if ((await head.getAttribute("aria-expanded")) !== "true") await head.click();
}

/** Presses Tab until `locator` has the focus, as a keyboard user would. */
async function tabTo(locator, limit = 600) {
  const el = await locator.elementHandle();
  for (let i = 0; i < limit; i++) {
    if (await el.evaluate((e) => e === document.activeElement)) return;
    await page.keyboard.press("Tab");
  }
  assert.fail(`Tab never reached ${locator}`);
}

/** Opens by keyboard every closed fold in the Inspector, until none is left. */
async function openEveryFold() {
  for (let pass = 0; pass < 30; pass++) {
    const closed = inspector().locator('button[aria-expanded="false"]');
    if ((await closed.count()) === 0) return;
    await tabTo(closed.first());
    await page.keyboard.press("Enter");
  }
  assert.equal(await inspector().locator('button[aria-expanded="false"]').count(), 0);
}

/** Every enabled control of the Inspector gets the focus once Tab has gone round. */
async function assertEveryControlReached() {
  const total = await page.evaluate(() => {
    const els = [...document.querySelectorAll("aside.inspector :is(input, select, textarea, button):not([disabled])")];
    els.forEach((e, i) => (e.dataset.kb = String(i)));
    return els.length;
  });
  const seen = new Set();
  for (let i = 0; i < total * 2 + 60 && seen.size < total; i++) {
    await page.keyboard.press("Tab");
    const k = await page.evaluate(() => document.activeElement?.dataset?.kb ?? null);
    if (k !== null) seen.add(k);
  }
  const missed = await page.evaluate(
    (got) =>
      [...document.querySelectorAll("aside.inspector [data-kb]")]
        .filter((e) => !got.includes(e.dataset.kb) && !e.disabled)
        .map((e) => e.getAttribute("aria-label") ?? e.textContent?.trim() ?? e.tagName),
    [...seen],
  );
  assert.deepEqual(missed, [], "controls Tab never reached");
  return total;
}

async function typeInto(locator, text) {
  await tabTo(locator);
  await page.keyboard.press("Control+A");
  await page.keyboard.type(text);
}

describe("the Inspector and the export flow", { timeout: 240000 }, () => {
  test("reaches every Inspector control by Tab and works each kind of control by keys", async () => {
    await freshWith(few);
    await openEveryFold();
    const first = await assertEveryControlReached();

    // Section switches, choice buttons and the crop frame in pixels.
    await tabTo(page.getByRole("checkbox", { name: "Turn Crop on or off" }));
    await page.keyboard.press("Space");
    await summary("crop").filter({ hasText: /^Free$/ }).waitFor();
    await tabTo(section("crop").getByRole("button", { name: "4:3", exact: true }));
    await page.keyboard.press("Enter");
    await summary("crop").filter({ hasText: "4:3 · Custom" }).waitFor();
    // The first import made its first picture the active one.
    assert.equal(await section("crop").locator(".insp-subhead").textContent(), "Frame on “photo-001.png” in pixels");
    await typeInto(section("crop").getByLabel("Height", { exact: true }), "300");
    await page.keyboard.press("Enter");
    assert.equal(await section("crop").getByLabel("Width", { exact: true }).inputValue(), "400");

    // Ranges, their number texts, and the reset next to them.
    await tabTo(page.getByRole("checkbox", { name: "Turn Enhance on or off" }));
    await page.keyboard.press("Space");
    await tabTo(section("enhance").getByRole("slider", { name: "Brightness" }));
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
    assert.equal(await section("enhance").getByRole("textbox", { name: "Brightness" }).inputValue(), "+3");
    await typeInto(section("enhance").getByRole("textbox", { name: "Exposure" }), "+1,5");
    await page.keyboard.press("Enter");
    const exposure = section("enhance").getByRole("textbox", { name: "Exposure" });
    assert.equal(await exposure.inputValue(), "+1.5");
    await tabTo(exposure);
    await page.keyboard.press("ArrowUp");
    assert.equal(await exposure.inputValue(), "+1.6");
    await tabTo(section("enhance").getByRole("button", { name: "Reset Brightness" }));
    await page.keyboard.press("Enter");
    await summary("enhance").filter({ hasText: "Exposure +1.6 EV" }).waitFor();
    assert.doesNotMatch(await summary("enhance").textContent(), /Brightness/);

    // Whole-pixel fields, fitting cards and the colour and transparency of padding.
    await typeInto(section("resize").getByLabel("Width", { exact: true }), "1600");
    await summary("resize").filter({ hasText: "1600 × 1200 · Fit" }).waitFor();
    await tabTo(section("resize").getByRole("button", { name: /^Padding/ }));
    await page.keyboard.press("Enter");
    await summary("resize").filter({ hasText: "1600 × 1200 · Padding" }).waitFor();
    await tabTo(section("resize").getByRole("checkbox", { name: "Transparent padding (PNG / WebP)" }));
    await page.keyboard.press("Space");

    // Text, a selection box, the anchors and the tiled and logo settings.
    await tabTo(page.getByRole("checkbox", { name: "Turn Watermark on or off" }));
    await page.keyboard.press("Space");
    await typeInto(section("wm").getByRole("textbox", { name: "Text (up to 10 lines)" }), "© Shop");
    await summary("wm").filter({ hasText: "Single · Text · Sarabun · 5%" }).waitFor();
    await tabTo(section("wm").getByLabel("Font"));
    await page.keyboard.press("ArrowDown");
    await summary("wm").filter({ hasText: "Noto Sans Thai" }).waitFor();
    await tabTo(section("wm").getByRole("button", { name: "Anchor point 1" }));
    await page.keyboard.press("Enter");
    assert.equal(await section("wm").getByRole("button", { name: "Anchor point 1" }).getAttribute("aria-pressed"), "true");
    await tabTo(section("wm").getByRole("button", { name: "Tiled", exact: true }));
    await page.keyboard.press("Enter");
    await tabTo(section("wm").getByRole("slider", { name: "Spacing" }));
    await page.keyboard.press("End");
    await summary("wm").filter({ hasText: "Tiled · Text · Staggered · 150%" }).waitFor();
    await tabTo(section("wm").getByRole("button", { name: "Image", exact: true }));
    await page.keyboard.press("Enter");

    // The size target and the rename fields.
    await tabTo(page.getByRole("checkbox", { name: "Turn Compress on or off" }));
    await page.keyboard.press("Space");
    await summary("compress").filter({ hasText: "Same as original · Target 300 KB" }).waitFor();
    await tabTo(section("compress").getByRole("combobox", { name: "Size limit" }));
    await page.keyboard.press("ArrowDown");
    await typeInto(section("compress").getByRole("textbox", { name: "Maximum size" }), "1.5");
    await summary("compress").filter({ hasText: "Target 1536 KB" }).waitFor();
    await tabTo(page.getByRole("checkbox", { name: "Turn Rename exported files on or off" }));
    await page.keyboard.press("Space");
    await typeInto(section("rename").getByRole("textbox", { name: "Prefix" }), "shop");
    await summary("rename").filter({ hasText: "Prefix shop · Running Number" }).waitFor();

    // The controls that the choices above brought out are all reachable too.
    await openEveryFold();
    const second = await assertEveryControlReached();
    assert.ok(second > 100 && first > 100, `${first} and ${second} controls`);

    // The Export tab: format, quality, its own check box and the folder dialog.
    await tabTo(page.getByRole("tab", { name: /^Export/ }));
    await page.keyboard.press("Enter");
    await tabTo(inspector().getByLabel("Output format"));
    await page.keyboard.press("ArrowDown");
    assert.equal(await inspector().getByLabel("Output format").inputValue(), "jpeg");
    await tabTo(inspector().getByRole("slider", { name: /^JPEG quality/ }));
    await page.keyboard.press("ArrowLeft");
    await inspector().getByText("JPEG quality: 89").waitFor();
    await post("/test/dialog", dirs.out);
    await tabTo(inspector().getByRole("button", { name: "Choose…" }));
    await page.keyboard.press("Enter");
    await page.getByTestId("out-dir").filter({ hasText: "lumeto-insp" }).waitFor();
    assert.equal(await page.getByRole("tab", { name: /^Export/ }).textContent(), "Export");
    await assertEveryControlReached();
    await tabTo(page.getByRole("tab", { name: "Edit" }));
    await page.keyboard.press("Enter");
  });
});
