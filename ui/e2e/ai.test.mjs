// Background removal and the mask editor in Chromium against the real back end (lumeto-e2e-host):
// AI Studio with the model's status; the Inspector's background section removing the background of
// a few pictures with its progress, and cancelling a longer job; the mask editor painting, saving
// and reopening with the back end's statistics, and painting on a 24-megapixel picture with its
// frame times printed; an export from the Export tab with the section on writing PNGs whose alpha
// is the mask; and screenshots of AI Studio and the editor in both languages and both themes
// (build/e2e/, for a person to look at). The pictures are drawn by the test itself (e2e/ai-pictures.mjs): there is no
// photograph of a person among the shared test pictures.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { figure, readPng, writePng } from "./ai-pictures.mjs";
import { shotDir, startE2eHost } from "./hosts.mjs";
import { openPage, showIn as showPageIn } from "./peers.mjs";
import { becomes, eventually, hasAttribute, hasText } from "./waits.mjs";

let host;
let browser;
let page;
const work = mkdtempSync(join(tmpdir(), "lumeto-ai-"));

before(
  async () => {
    host = await startE2eHost();
    ({ browser, page } = await openPage());
    await page.goto(host.url.href);
    mkdirSync(shotDir, { recursive: true });
  },
  { timeout: 20000 },
);

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(work, { recursive: true, force: true });
});

const nav = () => page.getByRole("navigation");
const navButton = (name) => nav().getByRole("button", { name, exact: true });

const showIn = (lang, theme) => showPageIn(page, lang, theme);

describe("AI Studio", { timeout: 60000 }, () => {
  test("shows the segmentation model as ready, and Deblur leads to the Workspace", async () => {
    await showIn("en", "light");
    await navButton("AI Studio").click();
    await page.getByRole("heading", { level: 1, name: "AI Studio" }).waitFor();
    await page.getByTestId("ai-bg-avail").filter({ hasText: "Ready on this computer" }).waitFor();
    await hasText(page.getByTestId("ai-bg").locator(".badge"), "Available");
    await page.getByRole("button", { name: "Use Deblur in the workspace" }).click();
    await hasAttribute(navButton("Workspace"), "aria-current", "page");
    await eventually(async () => {
      const edit = await page.evaluate(() => JSON.parse(localStorage.getItem("lumeto.edit") ?? "{}"));
      assert.equal(edit.enhance?.enabled, true);
      assert.equal(edit.enhance?.deblur?.enabled, true);
    });
  });

  test("leaves screenshots in both languages and both themes", async () => {
    for (const lang of ["en", "th"]) {
      for (const theme of ["light", "dark"]) {
        await showIn(lang, theme);
        await navButton("AI Studio").click();
        await page
          .getByTestId("ai-bg-avail")
          .filter({ hasText: lang === "en" ? "Ready" : /./ })
          .waitFor();
        await page.screenshot({ path: join(shotDir, `ai-studio-${lang}-${theme}.png`) });
      }
    }
  });
});

const post = (path, body) => host.post(path, body);
const invoke = (cmd, args) => host.invoke(cmd, args);

const people = [1, 2, 3].map((i) => join(work, `person-${i}.png`));
// Enough pictures that the job is still running when the test, having seen it under way, presses Cancel.
const crowd = Array.from({ length: 120 }, (_, i) => join(work, `crowd-${String(i + 1).padStart(3, "0")}.png`));
const portrait = join(work, "portrait.png");
const big = join(work, "big.png");

/** Imports pictures through the Add images dialog; into an empty list the first becomes active. */
async function importPictures(paths, { fresh = false } = {}) {
  if (fresh) {
    await page.getByRole("button", { name: "Clear list", exact: true }).click();
    await page.locator(".toolbar-end").waitFor({ state: "detached" });
  }
  const count = page.locator(".toolbar-end > .muted").first();
  const before = (await count.count()) ? Number(/\d+/.exec(await count.textContent())[0]) : 0;
  await post("/test/dialog", paths);
  await page
    .getByRole("button", { name: "Add images", exact: true })
    .or(page.getByRole("button", { name: "เพิ่มภาพ", exact: true }))
    .first()
    .click();
  await count.filter({ hasText: new RegExp(`^${before + paths.length}\\D`) }).waitFor();
}
const baseName = (p) => p.slice(p.lastIndexOf("/") + 1);
const pictureCell = (p) => page.locator(`[role="option"][title^="${baseName(p)}\\A "]`);
const section = () => page.getByTestId("section-refine");

/** Makes a picture the active one, scrolling the gallery (which draws only the rows in view). */
async function selectPicture(p, { ctrl = false } = {}) {
  const list = page.getByTestId("pictures");
  await list.evaluate((el) => (el.scrollTop = 0));
  for (let i = 0; i < 50 && (await pictureCell(p).count()) === 0; i++) {
    await list.evaluate((el) => (el.scrollTop += el.clientHeight / 2));
    await page.waitForTimeout(50);
  }
  await pictureCell(p).click(ctrl ? { modifiers: ["Control"] } : undefined);
}

async function openSection() {
  if ((await section().locator(".insp-head-button").getAttribute("aria-expanded")) !== "true") {
    await section().locator(".insp-head-button").click();
  }
}
const editor = () => page.getByTestId("mask-editor");

/** Opens the editor on the active picture with the eraser and waits until it is ready. */
async function openEditor() {
  await openSection();
  await section()
    .getByRole("button", { name: /^(Eraser|ยางลบ)$/ })
    .or(section().locator(".bg-step .bg-row .btn").first())
    .first()
    .click();
  await editor().locator("canvas").waitFor();
  await editor().getByTestId("me-stats").waitFor();
}

/** Drags the mouse over the canvas along fractions of its box. */
async function paint(points, steps = 12) {
  const box = await editor().locator("canvas").boundingBox();
  const at = ([fx, fy]) => [box.x + fx * box.width, box.y + fy * box.height];
  await page.mouse.move(...at(points[0]));
  await page.mouse.down();
  for (const p of points.slice(1)) await page.mouse.move(...at(p), { steps });
  await page.mouse.up();
}

/** The editor's mask as its Mask background shows it: the canvas's red channel, row by row. The
 * canvas is repainted a frame or more after the choice shows as pressed: the mask is read once the
 * canvas is all grey (the other backgrounds show the picture's colours) and the same two frames
 * apart. */
async function editorMask() {
  const mask = editor().locator(".me-wrap .me-choice").last();
  await mask.click();
  await editor()
    .locator('.me-wrap .me-choice[aria-pressed="true"]')
    .last()
    .filter({ hasText: /^(Mask|มาสก์)$/ })
    .waitFor();
  const read = () =>
    page.evaluate(
      () =>
        new Promise((resolve) =>
          requestAnimationFrame(() =>
            requestAnimationFrame(() => {
              const c = document.querySelector("[data-testid=mask-editor] canvas");
              const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
              const m = new Array(c.width * c.height);
              let grey = true;
              for (let i = 0; i < m.length; i++) {
                m[i] = d[i * 4];
                if (d[i * 4 + 1] !== m[i] || d[i * 4 + 2] !== m[i]) grey = false;
              }
              resolve({ width: c.width, height: c.height, mask: m, grey });
            }),
          ),
        ),
    );
  return eventually(async () => {
    const first = await read();
    assert.ok(first.grey, "the canvas does not show the mask yet");
    const { grey, ...shown } = await read();
    assert.ok(grey && shown.mask.every((v, i) => v === first.mask[i]), "the canvas is still changing");
    return shown;
  });
}

describe("background removal and the mask editor", { timeout: 240000 }, () => {
  before(() => {
    people.forEach((p, i) => writePng(p, 480, 640, 3, figure(480, 640, i)));
    crowd.forEach((p, i) => writePng(p, 360, 480, 3, figure(360, 480, i % 3)));
    writePng(portrait, 1200, 900, 3, figure(1200, 900, 1));
    writePng(big, 6000, 4000, 3, figure(6000, 4000, 2));
  });

  test("removes the background of a few pictures, with its progress", async () => {
    await showIn("en", "light");
    await importPictures(people);
    await page.getByRole("button", { name: "Select all", exact: true }).click();
    await openSection();
    await hasText(section().locator(".insp-summary"), "No mask yet");
    await page.evaluate(() => {
      window.__progress = [];
      new MutationObserver(() => {
        const line = document.querySelector(".bg-progress-line")?.textContent;
        if (line && window.__progress.at(-1) !== line) window.__progress.push(line);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await section().getByRole("button", { name: "Remove person background of all (3)" }).click();
    await section().getByTestId("bg-outcome").filter({ hasText: "Done — 3 image(s)." }).waitFor({ timeout: 120000 });
    const lines = await page.evaluate(() => window.__progress);
    assert.ok(
      lines.some((l) => /^[123] \/ 3 · person-[123]\.png$/.test(l)),
      `progress lines: ${lines.join(" | ")}`,
    );
    // Three pictures done turn the tool on; the active one has its mask now.
    await becomes(() => section().locator(".insp-switch").isChecked(), true);
    await section().locator(".insp-summary").filter({ hasText: "Mask ready" }).waitFor();
    await hasText(section().getByTestId("bg-active"), /This image has a saved mask\./);
    const status = await invoke("refine_status", { paths: people });
    assert.deepEqual(
      status.map((r) => r.hasMask),
      [true, true, true],
    );
  });

  test("cancels a longer job part-way", async () => {
    await importPictures(crowd);
    await page.getByRole("button", { name: "Select all", exact: true }).click();
    const all = crowd.length + 3;
    await section()
      .getByRole("button", { name: `Remove person background of all (${all})` })
      .click();
    await section().getByRole("alertdialog").filter({ hasText: "3 image(s) already have a mask." }).waitFor();
    await section().getByRole("button", { name: "Only images without a mask" }).click();
    // Under way: past the three pictures that already have a mask, into the crowd.
    await section()
      .locator(".bg-progress-line")
      .filter({ hasText: new RegExp(`^([4-9]|\\d\\d+) / ${all} · crowd-`) })
      .waitFor({ timeout: 120000 });
    await page.screenshot({ path: join(shotDir, "background-section-progress-en-light.png") });
    await section().getByRole("button", { name: "Cancel", exact: true }).click();
    const outcome = section().getByTestId("bg-outcome");
    const done = Number(
      /Cancelled\. (\d+)/.exec(
        await hasText(outcome, /^Cancelled\. \d+ image\(s\) were finished\./, { timeout: 60000 }),
      )[1],
    );
    console.log(`${done} of ${crowd.length} new pictures finished before the cancel took`);
    assert.ok(done < crowd.length, `${done} pictures finished before the cancel took`);
    const status = await invoke("refine_status", { paths: crowd });
    assert.equal(status.filter((r) => r.hasMask).length, done);
  });

  let saved;
  test("paints, saves and reopens with the back end's statistics", async () => {
    await importPictures([portrait], { fresh: true });
    await openEditor();
    await hasText(editor(), /Painting at the full 1200×900 resolution\./);
    await hasText(editor().getByTestId("me-stats"), "Removed 0.0% · kept 100.0%");
    await paint([
      [0.1, 0.1],
      [0.9, 0.15],
      [0.9, 0.3],
      [0.1, 0.3],
    ]);
    await editor().getByTestId("me-dirty").waitFor();
    const painted = await eventually(async () => {
      const shown = await editor().getByTestId("me-stats").textContent();
      assert.notEqual(shown, "Removed 0.0% · kept 100.0%");
      return shown;
    });
    // The keys: undo and redo, and Escape asking first, then closing only the question.
    const stats = editor().getByTestId("me-stats");
    await page.keyboard.press("Control+z");
    await stats.filter({ hasText: "Removed 0.0% · kept 100.0%" }).waitFor();
    await page.keyboard.press("Control+Shift+z");
    await stats.filter({ hasText: painted }).waitFor();
    await page.keyboard.press("Escape");
    await editor().getByRole("alertdialog").filter({ hasText: "Discard your unsaved changes?" }).waitFor();
    await page.keyboard.press("Escape");
    await editor().getByRole("alertdialog").waitFor({ state: "detached" });
    await page.keyboard.press("]");
    await hasText(editor().locator(".me-label").first(), /32px$/);
    await editor().getByRole("button", { name: "Save", exact: true }).click();
    const message = editor().getByTestId("me-message");
    await message.filter({ hasText: /^Saved · / }).waitFor();
    // The back end's statistics of the mask it rebuilt at full resolution are the editor's own.
    await hasText(message, `Saved · ${painted}`);
    await editor().getByTestId("me-dirty").waitFor({ state: "detached" });
    saved = await editorMask();
    await editor().getByRole("button", { name: "Apply & close" }).click();
    await editor().waitFor({ state: "detached" });
    await openEditor();
    await hasText(editor().getByTestId("me-stats"), painted);
    await becomes(() => editor().getByRole("button", { name: "Undo", exact: true }).isEnabled(), true);
    assert.deepEqual((await editorMask()).mask, saved.mask);
    await editor().getByRole("button", { name: "Cancel", exact: true }).click();
    await editor().waitFor({ state: "detached" });
  });

  test("exports transparent PNGs whose alpha is the saved mask", async () => {
    const out = join(work, "out");
    mkdirSync(out);
    const masks = new Map([[portrait, saved]]);
    await importPictures([people[0], portrait], { fresh: true });
    await openEditor();
    masks.set(people[0], await editorMask());
    await editor().getByRole("button", { name: "Cancel", exact: true }).click();
    await editor().waitFor({ state: "detached" });
    await eventually(async () => {
      const edit = await page.evaluate(() => JSON.parse(localStorage.getItem("lumeto.edit")));
      assert.equal(edit.refine.enabled, true);
      assert.equal(edit.refine.transparent, true);
    });
    // Both pictures selected, PNG into a folder of the test's own, as a user exports them. The
    // default 1200 × 1200 fit without enlarging keeps both at their size.
    await selectPicture(portrait, { ctrl: true });
    await page.getByRole("tab", { name: /^Export/ }).click();
    await page.getByLabel("Output format").selectOption("png");
    await post("/test/dialog", out);
    await page.getByRole("button", { name: "Choose…" }).click();
    await page.getByTestId("out-dir").filter({ hasText: "lumeto-ai-" }).waitFor();
    await page.getByRole("button", { name: "Export selected (2)" }).click();
    await page
      .getByTestId("job-status")
      .filter({ hasText: /^Finished$/ })
      .waitFor({ timeout: 60000 });
    await page.getByRole("button", { name: "Keep editing" }).click();
    await page.getByRole("tab", { name: "Edit" }).click();
    const files = readdirSync(out);
    for (const [path, m] of masks) {
      const stem = baseName(path).replace(/\.png$/, "");
      const file = files.find((f) => f.startsWith(stem) && f.endsWith(".png"));
      assert.ok(file, `an output of ${stem} among ${files.join(", ")}`);
      const png = readPng(readFileSync(join(out, file)));
      assert.equal(png.channels, 4, `${file} has alpha`);
      assert.deepEqual([png.width, png.height], [m.width, m.height]);
      let differ = 0;
      for (let i = 0; i < m.mask.length; i++) if (png.data[i * 4 + 3] !== m.mask[i]) differ++;
      assert.equal(differ, 0, `${differ} alpha values of ${file} differ from its mask`);
      const removed = m.mask.filter((v) => v === 0).length,
        kept = m.mask.filter((v) => v === 255).length;
      console.log(`${file}: alpha equals the mask; ${removed} pixels removed, ${kept} kept of ${m.mask.length}`);
      assert.ok(removed > 0, "part of the picture is transparent");
    }
  });

  test("paints fluidly on a 24-megapixel picture", async () => {
    await importPictures([big], { fresh: true });
    await openEditor();
    await hasText(editor(), /You are painting on a 3000×2000 view\. The mask is rebuilt at the full 6000×4000/);
    await page.evaluate(() => {
      window.__frames = [];
      let last = performance.now();
      const tick = (now) => {
        window.__frames.push(now - last);
        last = now;
        if (window.__frames.length < 100000) window.__frameLoop = requestAnimationFrame(tick);
      };
      window.__frameLoop = requestAnimationFrame(tick);
    });
    await editor().locator("input[type=range]").first().fill("70");
    await paint(
      [
        [0.2, 0.2],
        [0.8, 0.25],
        [0.75, 0.8],
        [0.25, 0.75],
        [0.5, 0.5],
      ],
      40,
    );
    const frames = await page.evaluate(() => {
      cancelAnimationFrame(window.__frameLoop);
      return window.__frames.slice(1);
    });
    const sorted = [...frames].sort((a, b) => a - b);
    const mean = frames.reduce((a, b) => a + b, 0) / frames.length;
    const p95 = sorted[Math.floor(sorted.length * 0.95)];
    console.log(
      `painting on a 3000×2000 proxy of a 6000×4000 picture: ${frames.length} frames, mean ${mean.toFixed(1)} ms, ` +
        `95th percentile ${p95.toFixed(1)} ms, longest ${sorted.at(-1).toFixed(1)} ms`,
    );
    assert.ok(frames.length > 10);
    await editor().getByTestId("me-dirty").waitFor();
    await editor().getByRole("button", { name: "Save", exact: true }).click();
    await editor()
      .getByTestId("me-message")
      .filter({ hasText: /^Saved · / })
      .waitFor({ timeout: 60000 });
    await editor().getByRole("button", { name: "Apply & close" }).click();
  });

  test("leaves screenshots of the editor in both languages and both themes", async () => {
    for (const lang of ["en", "th"]) {
      for (const theme of ["light", "dark"]) {
        await showIn(lang, theme);
        await importPictures([portrait]);
        await openEditor();
        await editor().locator(".me-wrap .me-choice").nth(3).click(); // Red overlay
        await page.screenshot({ path: join(shotDir, `mask-editor-${lang}-${theme}.png`) });
        await editor().locator(".me-actions .btn").last().click();
        await editor().waitFor({ state: "detached" });
        await page.screenshot({ path: join(shotDir, `background-section-${lang}-${theme}.png`) });
      }
    }
  });
});
