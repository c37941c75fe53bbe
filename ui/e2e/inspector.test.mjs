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
import { openInLanguage, openPage } from "./peers.mjs";
import { pngBytes, writePictures } from "./pictures.mjs";
import { becomes, eventually, hasAttribute, hasText } from "./waits.mjs";

let host;
let browser;
let page;
const root = mkdtempSync(join(tmpdir(), "lumeto-insp-"));
const dirs = Object.fromEntries(["few", "many", "big", "out", "outBig", "logo"].map((d) => [d, join(root, d)]));
for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
const few = writePictures(dirs.few, 3, 1600, 1200);
writePictures(dirs.many, 200, 64, 48);
const big = writePictures(dirs.big, 300, 2400, 1800);

before(
  async () => {
    host = await startE2eHost();
    ({ browser, page } = await openPage({ height: 1000 }));
    await openInLanguage(page, host.url.href, "en");
    // One picture at a time, so that an export of big pictures lasts long enough to be followed.
    await page.evaluate(() => localStorage.setItem("lumeto.workers", JSON.stringify(1)));
    mkdirSync(shotDir, { recursive: true });
  },
  { timeout: 20000 },
);

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(root, { recursive: true, force: true });
});

const post = (path, body) => host.post(path, body);
const launches = async () =>
  (await fetch(`${host.origin}/test/launches`, { headers: { "X-Lumeto-Token": host.token } })).json();
const inspector = () => page.locator("aside.inspector");
const section = (id) => page.getByTestId(`section-${id}`);
const summary = (id) => section(id).locator(".insp-summary");
const sheet = () => page.getByTestId("job-sheet");

/** Exports every listed picture from the Export tab and waits for the job sheet's "Finished". */
async function exportAllUntilFinished(count) {
  await page.getByRole("tab", { name: /^Export/ }).click();
  await inspector()
    .getByRole("button", { name: `Export all (${count})` })
    .click();
  await sheet()
    .getByTestId("job-status")
    .filter({ hasText: /^Finished$/ })
    .waitFor({ timeout: 60000 });
}

/** A fresh page (the picture list is not kept) with the given pictures imported. */
async function freshWith(answer, button = "Add images") {
  await page.reload();
  await page.getByRole("button", { name: button, exact: true }).first().waitFor();
  await post("/test/dialog", answer);
  await page.getByRole("button", { name: button, exact: true }).first().click();
  await page
    .getByTestId("notice")
    .filter({ hasText: /^Imported \d+ image/ })
    .waitFor();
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
  await becomes(() => inspector().locator('button[aria-expanded="false"]').count(), 0);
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

/** Changes the page's language and theme in Settings, as a user would while an export runs, and
 * comes back to the Workspace. */
async function look(lang, theme) {
  await page.getByTestId("nav-settings").click();
  await page.locator("#set-lang").selectOption(lang);
  await page.locator("#set-theme").selectOption(theme);
  await page.locator(`html[lang="${lang}"][data-theme="${theme}"]`).waitFor({ state: "attached" });
  await page.getByTestId("nav-workspace").click();
}

/** Runs `each` in both languages with both themes, then leaves the page in English and light. */
async function inEveryLook(each) {
  for (const [lang, theme] of [
    ["en", "light"],
    ["en", "dark"],
    ["th", "dark"],
    ["th", "light"],
  ]) {
    await look(lang, theme);
    await each(lang, theme);
  }
  await look("en", "light");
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
    await summary("crop")
      .filter({ hasText: /^Free$/ })
      .waitFor();
    await tabTo(section("crop").getByRole("button", { name: "4:3", exact: true }));
    await page.keyboard.press("Enter");
    await summary("crop").filter({ hasText: "4:3 · Custom" }).waitFor();
    // The first import made its first picture the active one.
    await hasText(section("crop").locator(".insp-subhead"), "Frame on “photo-001.png” in pixels");
    await typeInto(section("crop").getByLabel("Height", { exact: true }), "300");
    await page.keyboard.press("Enter");
    await becomes(() => section("crop").getByLabel("Width", { exact: true }).inputValue(), "400");

    // Ranges, their number texts, and the reset next to them.
    await tabTo(page.getByRole("checkbox", { name: "Turn Enhance on or off" }));
    await page.keyboard.press("Space");
    await tabTo(section("enhance").getByRole("slider", { name: "Brightness" }));
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
    await becomes(() => section("enhance").getByRole("textbox", { name: "Brightness" }).inputValue(), "+3");
    await typeInto(section("enhance").getByRole("textbox", { name: "Exposure" }), "+1,5");
    await page.keyboard.press("Enter");
    const exposure = section("enhance").getByRole("textbox", { name: "Exposure" });
    await becomes(() => exposure.inputValue(), "+1.5");
    await tabTo(exposure);
    await page.keyboard.press("ArrowUp");
    await becomes(() => exposure.inputValue(), "+1.6");
    await tabTo(section("enhance").getByRole("button", { name: "Reset Brightness" }));
    await page.keyboard.press("Enter");
    await summary("enhance").filter({ hasText: "Exposure +1.6 EV" }).waitFor();
    await eventually(async () => assert.doesNotMatch(await summary("enhance").textContent(), /Brightness/));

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
    await hasAttribute(section("wm").getByRole("button", { name: "Anchor point 1" }), "aria-pressed", "true");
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
    await becomes(() => inspector().getByLabel("Output format").inputValue(), "jpeg");
    await tabTo(inspector().getByRole("slider", { name: /^JPEG quality/ }));
    await page.keyboard.press("ArrowLeft");
    await inspector().getByText("JPEG quality: 89").waitFor();
    await post("/test/dialog", dirs.out);
    await tabTo(inspector().getByRole("button", { name: "Choose…" }));
    await page.keyboard.press("Enter");
    await page.getByTestId("out-dir").filter({ hasText: "lumeto-insp" }).waitFor();
    await hasText(page.getByRole("tab", { name: /^Export/ }), "Export");
    await assertEveryControlReached();
    await tabTo(page.getByRole("tab", { name: "Edit" }));
    await page.keyboard.press("Enter");
  });

  test("previews the names of 200 pictures: 60 rows shown, all 200 counted", async () => {
    await freshWith(dirs.many, "Add folder");
    // The first import selected its first picture alone; the names follow the selection.
    await page.getByRole("button", { name: "Select all", exact: true }).click();
    await openSection("rename");
    const on = page.getByRole("checkbox", { name: "Turn Rename exported files on or off" });
    if (!(await on.isChecked())) await on.check();
    await page
      .getByTestId("rename-count")
      .filter({ hasText: /^200 files · 0 with problems$/ })
      .waitFor();
    await becomes(() => page.getByTestId("rename-preview").locator("li").count(), 60);
    await page.getByTestId("rename-preview").getByText("Showing the first 60. Every file is still checked.").waitFor();
  });

  test("gives renamed outputs that meet files already there _2, in the sheet, the report and Batch Jobs", async () => {
    await freshWith(big.slice(0, 8));
    await page.getByRole("button", { name: "Select all", exact: true }).click();
    await openSection("rename");
    await page
      .getByTestId("rename-count")
      .filter({ hasText: /^8 files/ })
      .waitFor();
    const names = await eventually(async () => {
      const shown = await page.getByTestId("rename-preview").locator("li .new").allTextContents();
      assert.equal(shown.length, 8);
      assert.match(shown[0], /^shop_photo-001_001/);
      return shown;
    });
    // Every name is taken already, so whichever picture the sheet shows has its "_2".
    for (const n of names) writeFileSync(join(dirs.out, n), "taken");
    // Closing and opening the section plans the names again, now against the folder's contents.
    await section("rename").locator(".insp-head-button").click();
    await openSection("rename");
    await page.getByTestId("rename-count").filter({ hasText: "8 files · 8 with problems" }).waitFor();
    await page.getByTestId("rename-preview").getByText("Already in the output folder (will get _2)").first().waitFor();
    const seconds = names.map((n) => n.replace(/(\.[^.]+)$/, "_2$1"));

    await page.evaluate(() => {
      window.__seen = new Set();
      new MutationObserver(() => {
        const line = document.querySelector('[data-testid="job-current"]');
        if (line) window.__seen.add(line.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await exportAllUntilFinished(8);
    await sheet().getByRole("heading", { name: "8 of 8 processed" }).waitFor();
    const seen = await page.evaluate(() => [...window.__seen]);
    assert.ok(
      seen.length > 0 && seen.every((line) => /^photo-\d{3}\.png → shop_photo-\d{3}_\d{3}_.*_2\.jpg$/.test(line)),
      `the sheet showed ${JSON.stringify(seen)}`,
    );
    for (const [i, n] of names.entries()) {
      assert.equal(readFileSync(join(dirs.out, n), "utf8"), "taken");
      assert.ok(existsSync(join(dirs.out, seconds[i])), `${seconds[i]} written`);
    }
    assert.equal(readdirSync(dirs.out).length, 16);

    await sheet().getByRole("button", { name: "Show report file" }).click();
    const launched = await eventually(
      async () => {
        const found = (await launches()).find((l) => /\/reports\//.test(l.target));
        assert.ok(found, "the report was not shown");
        return found;
      },
      { every: 100 },
    );
    const report = decodeURIComponent(launched.target.replace(/^file:\/\//, ""));
    // The report lists failed files only: it tells the job's counts and the naming that made "_2".
    const text = readFileSync(report, "utf8");
    assert.match(text, /Total: 8 {2}Succeeded: 8 {2}Failed: 0/);
    assert.match(text, /"prefix": "shop"/);
    assert.match(text, new RegExp(`Output folder: ${dirs.out}`));

    await sheet().getByRole("button", { name: "View in Batch Jobs" }).click();
    await page.getByRole("heading", { level: 1, name: "Batch Jobs" }).waitFor();
    for (const n of seconds) await page.getByTestId("jobs-results").getByText(`→ ${n}`).waitFor();
    await becomes(() => page.getByTestId("jobs-results").getByText("renamed to avoid overwrite").count(), 8);
    await page
      .getByTestId("history")
      .getByRole("button", { name: /^#\d+ · .*Finished.*8\/8 Completed/ })
      .waitFor();
    await page.getByTestId("nav-workspace").click();
    await page.getByRole("tab", { name: /^Export/ }).waitFor();
    await becomes(() => sheet().count(), 0);
  });

  test("warns of an empty watermark text and exports, and blocks a logo that has gone", async () => {
    await freshWith(few);
    await openSection("wm");
    await page.getByRole("checkbox", { name: "Turn Watermark on or off" }).check();
    await section("wm").getByRole("button", { name: "Single", exact: true }).click();
    await section("wm").getByRole("button", { name: "Text", exact: true }).click();
    await section("wm").getByRole("textbox", { name: "Text (up to 10 lines)" }).fill("");
    await section("wm").getByText("Type some text to see the watermark.").waitFor();
    await page.waitForTimeout(600);
    assert.equal(await section("wm").getByTestId("wm-issue").count(), 0);
    await exportAllUntilFinished(3);
    await sheet().getByRole("button", { name: "Keep editing" }).click();

    const logo = join(dirs.logo, "logo.png");
    writeFileSync(logo, pngBytes(96, 48));
    await page.getByRole("tab", { name: "Edit" }).click();
    await section("wm").getByRole("button", { name: "Image", exact: true }).click();
    await post("/test/dialog", logo);
    await section("wm").getByRole("button", { name: "Choose logo (PNG or WebP)…" }).click();
    await section("wm")
      .getByTestId("logo-line")
      .filter({ hasText: "Chosen: logo.png · 96 × 48 px · no transparency" })
      .waitFor();
    rmSync(logo);
    const on = page.getByRole("checkbox", { name: "Turn Watermark on or off" });
    await on.uncheck();
    await on.check();
    const issue = section("wm")
      .getByTestId("wm-issue")
      .filter({ hasText: "The logo file cannot be found. Choose it again." });
    await issue.waitFor();
    await eventually(async () => assert.match(await issue.getAttribute("class"), /is-bad/));
    await page.getByRole("tab", { name: /^Export/ }).click();
    await inspector().getByRole("button", { name: "Export all (3)" }).click();
    await page
      .getByTestId("notice")
      .filter({
        hasText: "Export not started: fix the watermark first. The logo file cannot be found. Choose it again.",
      })
      .waitFor();
    await becomes(() => sheet().count(), 0);
    await page.getByRole("tab", { name: "Edit" }).click();
    await on.uncheck();
  });

  test("cancels an export midway; the sheet mid-export in both languages and both themes", async () => {
    await freshWith(dirs.big, "Add folder");
    await page.getByRole("tab", { name: /^Export/ }).click();
    await post("/test/dialog", dirs.outBig);
    await inspector().getByRole("button", { name: "Choose…" }).click();
    await page.getByTestId("out-dir").filter({ hasText: "outBig" }).waitFor();
    await inspector().getByRole("button", { name: "Export all (300)" }).click();
    await sheet()
      .getByRole("heading", { name: /^[1-9]\d* of 300 processed$/ })
      .waitFor({ timeout: 60000 });
    await inEveryLook(async (lang, theme) => {
      await sheet().getByTestId("job-current").waitFor();
      await page.screenshot({ path: join(shotDir, `job-sheet-${lang}-${theme}.png`) });
    });
    await sheet().getByRole("button", { name: "Cancel job" }).click();
    await sheet()
      .getByTestId("job-status")
      .filter({ hasText: /^Cancelled$/ })
      .waitFor({ timeout: 60000 });
    await sheet()
      .getByText("The job was cancelled. Files already saved are kept; the rest were not processed.")
      .waitFor();
    const written = readdirSync(dirs.outBig).length;
    assert.ok(written > 0 && written < 300, `${written} files written`);
    await eventually(async () => {
      const percent = Number(await sheet().getByRole("progressbar").getAttribute("aria-valuenow"));
      assert.ok(percent < 100, `the sheet shows ${percent} %`);
    });
    await sheet().getByRole("button", { name: "View in Batch Jobs" }).click();
    await page
      .getByTestId("jobs-status")
      .filter({ hasText: /^Cancelled$/ })
      .waitFor();
    await hasAttribute(page.getByTestId("job-current-card").getByRole("progressbar"), "aria-valuenow", "100");
    await page.getByRole("button", { name: "Cancelled · 1" }).waitFor();
    await page.getByRole("button", { name: "All · 3" }).waitFor();
    await page.screenshot({ path: join(shotDir, "batch-jobs-en-light.png") });
  });

  test("shows the Workspace with a whole recipe set up in both languages and both themes", async () => {
    await freshWith(few);
    const turnOn = async (name) => {
      const box = page.getByRole("checkbox", { name: `Turn ${name} on or off` });
      if (!(await box.isChecked())) await box.check();
    };
    for (const name of ["Auto Center", "Crop", "Enhance", "Watermark", "Compress", "Rename exported files"])
      await turnOn(name);
    await openSection("crop");
    await section("crop").getByRole("button", { name: "1:1", exact: true }).click();
    await openSection("enhance");
    await section("enhance").getByRole("checkbox", { name: "Auto Enhance" }).check();
    await section("enhance").getByRole("slider", { name: "Brightness" }).focus();
    for (let i = 0; i < 12; i++) await page.keyboard.press("ArrowRight");
    await openSection("wm");
    await section("wm").getByRole("button", { name: "Text", exact: true }).click();
    await section("wm").getByRole("textbox", { name: "Text (up to 10 lines)" }).fill("© Lumeto shop");
    // Every section closed, so that each one's summary tells its part of the recipe.
    const expanded = inspector().locator('.insp-head-button[aria-expanded="true"]');
    while ((await expanded.count()) > 0) await expanded.first().click();
    await inEveryLook(async (lang, theme) => {
      await page.locator(".content").evaluate((el) => el.scrollTo(0, 0));
      // Coming back to the Workspace asks for the preview again: the shot waits until it is drawn.
      await page.locator('[data-testid="stage"] img.pv-img').first().waitFor();
      await page.locator('[data-testid="stage"] .stage-note[role="status"]').waitFor({ state: "detached" });
      await page.screenshot({ path: join(shotDir, `workspace-recipe-${lang}-${theme}.png`) });
    });
  });
});
