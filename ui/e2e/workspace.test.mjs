// The Workspace in Chromium against the real back end (lumeto-e2e-host): a folder import with
// refused files and its details, a second import adding nothing, 5,000 pictures scrolled with
// the frame times printed and never more than 3 thumbnails asked for at once, the edited preview
// asked for once the changes rest, the crop frame dragged and the export cut to its pixels, a
// watermark moved by its box, and screenshots of the Workspace with pictures and a preview in
// both languages and both themes (build/e2e/workspace-*.png).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { shotDir, startE2eHost } from "./hosts.mjs";
import { openPage, showIn } from "./peers.mjs";
import { becomes, eventually, hasAttribute } from "./waits.mjs";

let host;
let browser;
let page;
const root = mkdtempSync(join(tmpdir(), "lumeto-ws-"));

// Counts the page's get_thumbnail and preview_edit requests as they go out and come back.
function countRequests() {
  const counts = { thumbsRunning: 0, thumbsMost: 0, thumbsAsked: 0, previewEdits: [] };
  window.__counts = counts;
  window.addEventListener("keydown", () => (counts.lastKey = performance.now()), true);
  const original = window.fetch.bind(window);
  window.fetch = async (url, init) => {
    const body = typeof init?.body === "string" ? init.body : "";
    const isThumb = body.includes('"cmd":"get_thumbnail"');
    if (body.includes('"cmd":"preview_edit"'))
      counts.previewEdits.push({ at: performance.now(), args: JSON.parse(body).args });
    if (isThumb) {
      counts.thumbsAsked++;
      counts.thumbsMost = Math.max(counts.thumbsMost, ++counts.thumbsRunning);
    }
    try {
      return await original(url, init);
    } finally {
      if (isThumb) counts.thumbsRunning--;
    }
  };
}

/** A picture drawn in the page: each pixel's red is its x and green its y (mod 256). */
async function drawPicture(width, height, type) {
  const url = await page.evaluate(
    ([w, h, mime]) => {
      const c = document.createElement("canvas");
      c.width = w;
      c.height = h;
      const g = c.getContext("2d");
      const img = g.createImageData(w, h);
      for (let y = 0; y < h; y++)
        for (let x = 0; x < w; x++) img.data.set([x % 256, y % 256, (x * 7 + y * 3) % 256, 255], (y * w + x) * 4);
      g.putImageData(img, 0, 0);
      return c.toDataURL(mime, 0.92);
    },
    [width, height, type],
  );
  return Buffer.from(url.slice(url.indexOf(",") + 1), "base64");
}

const post = (path, body) => host.post(path, body);

async function importFolder(folder, name = "Add folder") {
  await post("/test/dialog", folder);
  await page.getByRole("button", { name, exact: true }).first().click();
}

const notice = () => page.getByTestId("notice");

const useLook = (lang, theme) => showIn(page, lang, theme);

before(
  async () => {
    host = await startE2eHost();
    ({ browser, page } = await openPage({ init: countRequests }));
    await page.goto(host.url.href);
    await useLook("en", "light");
    mkdirSync(shotDir, { recursive: true });
  },
  { timeout: 20000 },
);

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(root, { recursive: true, force: true });
});

describe("the Workspace", { timeout: 180000 }, () => {
  const fixture = join(root, "shoot");

  test("imports a folder, shows the refused files in its details, and a second import adds nothing", async () => {
    mkdirSync(join(fixture, "more"), { recursive: true });
    writeFileSync(join(fixture, "bag.png"), await drawPicture(640, 480, "image/png"));
    writeFileSync(join(fixture, "shoe.jpg"), await drawPicture(300, 400, "image/jpeg"));
    writeFileSync(join(fixture, "more", "hat.png"), await drawPicture(500, 500, "image/png"));
    writeFileSync(join(fixture, "broken.jpg"), "this is no picture");
    writeFileSync(join(fixture, "empty.png"), "");
    writeFileSync(join(fixture, "notes.txt"), "skipped without a word inside a folder");

    await importFolder(fixture);
    await notice().filter({ hasText: "Imported 3 image(s) · 2 file(s) could not be imported" }).waitFor();
    const details = page.getByTestId("import-details");
    await details.getByText("Details").click();
    await eventually(async () => {
      const lines = await details.locator("li").allTextContents();
      assert.equal(lines.length, 2);
      assert.ok(
        lines.some((l) => l.startsWith("broken.jpg — ")),
        lines.join("\n"),
      );
      assert.ok(
        lines.some((l) => l.startsWith("empty.png — ")),
        lines.join("\n"),
      );
      assert.equal(await details.locator("li").first().getAttribute("title"), join(fixture, lines[0].split(" — ")[0]));
    });
    // The first picture of the first import is the active and the only selected one.
    const options = page.getByRole("option");
    await becomes(
      () => options.evaluateAll((els) => els.map((e) => e.textContent.slice(0, 12))),
      ["PNG✓bag.png6", "JPGshoe.jpg3", "PNGhat.png50"],
    );
    await hasAttribute(options.first(), "aria-selected", "true");
    await page.getByText("3 images · 1 selected").first().waitFor();
    await page.locator(".gal-thumb img").nth(2).waitFor();

    await importFolder(fixture);
    await notice().filter({ hasText: "3 image(s) already in the list · 2 file(s) could not be imported" }).waitFor();
    await page.getByText("3 images · 1 selected").first().waitFor();
    await becomes(() => options.count(), 3);
  });

  test("picks with Shift and Ctrl, selects all with Ctrl+A and removes from the list with Delete", async () => {
    const options = page.getByRole("option");
    await options.nth(2).click({ modifiers: ["Shift"] });
    await page.getByText("3 images · 3 selected").first().waitFor();
    await options.nth(1).click({ modifiers: ["Control"] });
    await page.getByText("3 images · 2 selected").first().waitFor();
    await options.nth(1).click();
    await page.keyboard.press("Control+a");
    await page.getByText("3 images · 3 selected").first().waitFor();
    await options.nth(0).click();
    await page.keyboard.press("Delete");
    await page.getByText("2 images · 0 selected").first().waitFor();
    // With no active picture the arrows start from the first.
    await page.getByRole("listbox").press("ArrowRight");
    await hasAttribute(options.nth(1), "aria-selected", "true");
    await importFolder(fixture);
    await page.getByText("3 images · 1 selected").first().waitFor();
  });

  test("shows the original at once and asks for the edited preview only once the picking has rested", async () => {
    await page.locator(".pv-original img").waitFor();
    await page.getByRole("button", { name: "Resized", exact: true }).click();
    await page.locator(".pv-output img").waitFor();
    await page
      .getByTestId("preview-facts")
      .filter({ hasText: /Output: 500 × 500/ })
      .waitFor();
    const before = await page.evaluate(() => window.__counts.previewEdits.length);
    const listbox = page.getByRole("listbox");
    for (const key of ["ArrowLeft", "ArrowRight", "ArrowRight"]) await listbox.press(key);
    await page
      .getByTestId("preview-facts")
      .filter({ hasText: /Output: 640 × 480/ })
      .waitFor();
    const sentSince = () => page.evaluate((n) => window.__counts.previewEdits.length - n, before);
    await eventually(async () => assert.ok((await sentSince()) >= 1, "no edited preview asked for"));
    await page.waitForTimeout(600); // a second request, were there one, has gone out by now
    const [sent, lastKey] = await page.evaluate(
      (n) => [window.__counts.previewEdits.slice(n), window.__counts.lastKey],
      before,
    );
    assert.equal(sent.length, 1, JSON.stringify(sent.map((e) => e.args.path)));
    assert.equal(sent[0].args.path, join(fixture, "bag.png"));
    assert.ok(sent[0].at - lastKey >= 349, `sent ${sent[0].at - lastKey} ms after the last key`);
  });

  test("scrolls 5,000 pictures smoothly with never more than 3 thumbnails asked for at once", async () => {
    const many = join(root, "many");
    mkdirSync(many);
    const picture = await drawPicture(64, 48, "image/png");
    writeFileSync(join(many, "p00000.png"), picture);
    for (let i = 1; i < 5000; i++)
      copyFileSync(join(many, "p00000.png"), join(many, `p${String(i).padStart(5, "0")}.png`));
    await importFolder(many);
    await notice().filter({ hasText: "Imported 5000 image(s)" }).waitFor({ timeout: 60000 });
    await page.getByText("5003 images · 1 selected").first().waitFor();

    const stats = await page.evaluate(async () => {
      const el = document.querySelector(".gal-scroll");
      const times = [];
      let last = performance.now();
      for (let i = 0; i < 180; i++) {
        await new Promise((r) => requestAnimationFrame(r));
        const now = performance.now();
        times.push(now - last);
        last = now;
        el.scrollTop += 240;
      }
      const cellsMost = document.querySelectorAll(".gal-cell").length;
      el.scrollTop = el.scrollHeight;
      await new Promise((r) => setTimeout(r, 1500));
      times.sort((a, b) => a - b);
      const c = window.__counts;
      return {
        mean: times.reduce((a, b) => a + b, 0) / times.length,
        p95: times[Math.floor(times.length * 0.95)],
        max: times.at(-1),
        cellsMost,
        cellsAtEnd: document.querySelectorAll(".gal-cell").length,
        thumbsMost: c.thumbsMost,
        thumbsAsked: c.thumbsAsked,
      };
    });
    console.log(
      `5,003 pictures, 180 frames scrolled by 240 px: frame time mean ${stats.mean.toFixed(1)} ms, ` +
        `95th percentile ${stats.p95.toFixed(1)} ms, worst ${stats.max.toFixed(1)} ms; ` +
        `${stats.cellsMost} cells rendered; ${stats.thumbsAsked} thumbnails asked for, at most ${stats.thumbsMost} at once`,
    );
    assert.ok(stats.thumbsMost <= 3, `${stats.thumbsMost} thumbnails in flight`);
    assert.ok(stats.thumbsMost >= 1);
    assert.ok(stats.cellsMost < 100, `${stats.cellsMost} cells rendered`);
    // Cells that left the view before their turn are never asked for: far fewer than were passed.
    assert.ok(stats.thumbsAsked < 2500, `${stats.thumbsAsked} thumbnails asked for`);
    await page.locator(".gal-cell").filter({ hasText: "p04999.png" }).waitFor();
    await page.getByRole("button", { name: "Clear list", exact: true }).click();
    await importFolder(fixture);
    await page.getByText("3 images · 1 selected").first().waitFor();
  });

  test("exports the crop that the dragged frame showed, to the pixel", async () => {
    await page.getByRole("option").first().click();
    await page.getByRole("checkbox", { name: "Turn Crop on or off" }).check();
    const frame = page.getByTestId("crop-frame");
    await frame.waitFor();
    const drag = async (selector, dx, dy) => {
      const b = await page.locator(selector).boundingBox();
      const x = b.x + b.width / 2;
      const y = b.y + b.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx, y + dy, { steps: 8 });
      await page.mouse.up();
    };
    await drag(".crop-se", -173, -91);
    await drag(".crop-nw", 61, 37);
    await drag(".crop-frame .crop-label", -20, 11); // the label moves the frame
    // The frame as shown, in percent of the picture, once it is drawn from the crop the recipe holds
    // (what the export will cut), with its label in pixels.
    const W = 640;
    const H = 480;
    const drawn = () =>
      eventually(async () => {
        const shown = await frame.evaluate((el) =>
          ["left", "top", "width", "height"].map((k) => parseFloat(el.style[k])),
        );
        const {
          x: rx,
          y: ry,
          w: rw,
          h: rh,
        } = await page.evaluate(() => JSON.parse(localStorage.getItem("lumeto.edit")).crop.rect);
        assert.ok(
          [rx, ry, rw, rh].every((v, i) => Math.abs(v * 100 - shown[i]) < 1e-3),
          `shown ${shown}, stored ${[rx, ry, rw, rh]}`,
        );
        const rect = [shown[0] * W, shown[1] * H, shown[2] * W, shown[3] * H].map((v) => Math.round(v / 100));
        assert.equal(await page.getByTestId("crop-label").textContent(), `${rect[2]} × ${rect[3]}`);
        return rect;
      });
    const dragged = await drawn();
    await page.keyboard.press("ArrowRight"); // the frame has the focus: 1 % of 640 px is 6 px
    const [x, y, w, h] = await eventually(async () => {
      const rect = await drawn();
      assert.notDeepEqual(rect, dragged, "the nudge is not drawn yet");
      return rect;
    });
    await page.screenshot({ path: join(shotDir, "workspace-crop-en-light.png") });
    assert.ok(w < W - 100 && h < H - 50 && x > 30 && y > 20, `frame ${x}, ${y}, ${w} × ${h}`);

    const out = join(root, "out");
    mkdirSync(out);
    const stored = await page.evaluate(() =>
      ["lumeto.options", "lumeto.edit"].map((k) => JSON.parse(localStorage.getItem(k))),
    );
    assert.equal(stored[1].crop.enabled, true);
    const invoke = async (cmd, args) => {
      const res = await post("/ipc", { kind: "invoke", cmd, args });
      assert.equal(res.status, 200, await res.clone().text());
      return res.json();
    };
    await invoke("start_batch", {
      paths: [join(fixture, "bag.png")],
      options: stored[0],
      edit: stored[1],
      outDir: out,
      workers: null,
    });
    await eventually(async () => assert.equal((await invoke("list_history", {})).length, 1), {
      timeout: 30000,
      every: 100,
    });
    const files = readdirSync(out);
    assert.equal(files.length, 1, files.join(", "));
    const dataUrl = `data:image/png;base64,${readFileSync(join(out, files[0])).toString("base64")}`;
    // The fixture's red is x mod 256 and its green y mod 256: the corners tell where the cut was.
    const exported = await page.evaluate(async (url) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      const at = (px, py) => [...g.getImageData(px, py, 1, 1).data.slice(0, 2)];
      return { width: img.width, height: img.height, first: at(0, 0), last: at(img.width - 1, img.height - 1) };
    }, dataUrl);
    assert.deepEqual(exported, {
      width: w,
      height: h,
      first: [x % 256, y % 256],
      last: [(x + w - 1) % 256, (y + h - 1) % 256],
    });
  });

  test("moves a text watermark by its box, snapping to the middle of the picture", async () => {
    await page.getByRole("checkbox", { name: "Turn Crop on or off" }).uncheck();
    await page.getByRole("checkbox", { name: "Turn Watermark on or off" }).check();
    await page.getByRole("button", { name: "Show or hide Watermark settings" }).click();
    await page.getByPlaceholder("e.g. © Your Shop").fill("Lumeto");
    const box = page.getByTestId("wm-box");
    await box.waitFor();
    const shown = () => page.locator(".pv-output img").getAttribute("src");
    const before = await shown();
    const layer = await page.locator(".wm-layer").boundingBox();
    const b = await box.boundingBox();
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    // To 5 screen pixels right of the middle and up by a fifth of the picture: the x snaps.
    await page.mouse.move(layer.x + layer.width / 2 + 5, b.y + b.height / 2 - layer.height / 5, { steps: 10 });
    await page.mouse.up();
    const custom = () => page.evaluate(() => JSON.parse(localStorage.getItem("lumeto.edit")).watermark.place.custom);
    const [cx, cy] = await eventually(async () => {
      const centre = await custom();
      assert.notEqual(centre, null, "the drag is not in the recipe yet");
      return centre;
    });
    assert.equal(cx, 0.5);
    assert.ok(cy > 0.3 && cy < 0.9, `centre ${cx}, ${cy}`);
    // The next edited preview puts the mark, and so its box, where the drag left it.
    await eventually(async () => assert.notEqual(await shown(), before, "no new edited preview yet"), {
      timeout: 30000,
    });
    await eventually(async () => {
      const left = await box.evaluate((el) => parseFloat(el.style.left) + parseFloat(el.style.width) / 2);
      assert.ok(Math.abs(left - 50) < 0.5, `box centre at ${left} %`);
    });
    await page.screenshot({ path: join(shotDir, "workspace-watermark-en-light.png") });
    await page.getByRole("checkbox", { name: "Turn Watermark on or off" }).uncheck();
  });

  test("leaves screenshots of the Workspace with pictures in both languages and both themes", async () => {
    for (const lang of ["en", "th"]) {
      for (const theme of ["light", "dark"]) {
        await useLook(lang, theme);
        await importFolder(fixture, lang === "en" ? "Add folder" : "เพิ่มโฟลเดอร์");
        await page.locator(".gal-thumb img").nth(2).waitFor();
        await page.getByRole("button", { name: lang === "en" ? "Compare" : "เปรียบเทียบ", exact: true }).click();
        await page.locator(".pv-after img").waitFor();
        await page.locator(".pv-before img").waitFor();
        await page.screenshot({ path: join(shotDir, `workspace-${lang}-${theme}.png`) });
        if (lang === "en" && theme === "dark") {
          await page.getByRole("button", { name: "List", exact: true }).click();
          await page.locator(".gal-mini img").nth(2).waitFor();
          await page.screenshot({ path: join(shotDir, "workspace-list-en-dark.png") });
          await page.getByRole("button", { name: "Grid", exact: true }).click();
          // The next look reloads the page, which must find the grid kept.
          await page.locator(".gal-thumb img").nth(2).waitFor();
          await becomes(() => page.evaluate(() => localStorage.getItem("lumeto.gallery.mode")), '"grid"');
        }
      }
    }
  });
});
