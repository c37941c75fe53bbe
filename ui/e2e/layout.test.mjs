// The Workspace's panes inside the window, in Chromium against the real back end
// (lumeto-e2e-host), at the window's usual size, on a 1280 × 720 screen and at its smallest size:
// the empty Workspace shows its buttons (also with every Inspector section open, and after Clear
// list), the Inspector scrolls under a tab bar that stays, the preview keeps a usable share, and
// the notice's details open over the preview without moving it.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { figure, writePng } from "./ai-pictures.mjs";
import { startE2eHost } from "./hosts.mjs";
import { openPage, reloadWith } from "./peers.mjs";
import { becomes, eventually } from "./waits.mjs";

const sizes = [
  [1360, 860],
  [1280, 720],
  [1024, 640],
];
// Every section and sub-section of the Inspector open: its tallest state.
const allOpen = Object.fromEntries(
  [
    "refine",
    "refineOut",
    "autocenter",
    "crop",
    "enhance",
    "enhanceAdv",
    "resize",
    "resizeAdv",
    "wm",
    "wmMore",
    "compress",
    "rename",
  ].map((k) => [k, true]),
);

let host;
let browser;
let page;
const folder = mkdtempSync(join(tmpdir(), "lumeto-layout-"));

before(
  async () => {
    for (let i = 0; i < 6; i++) writePng(join(folder, `photo-${i}.png`), 320, 240, 3, figure(320, 240, i % 3));
    writeFileSync(join(folder, "broken.jpg"), "not a picture");
    host = await startE2eHost();
    ({ browser, page } = await openPage());
    await page.goto(host.url.href);
    const stored = { "lumeto.lang": "en", "lumeto.theme": "light", "lumeto.acc": allOpen };
    await reloadWith(page, stored, 'html[data-theme="light"][lang="en"]');
  },
  { timeout: 20000 },
);

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(folder, { recursive: true, force: true });
});

const empty = () => page.getByTestId("empty-state");
const inspector = () => page.locator("aside.inspector");

/** Waits until the element lies wholly inside the window. */
function inWindow(locator, what) {
  return eventually(async () => {
    const box = await locator.boundingBox({ timeout: 1000 });
    const { width, height } = page.viewportSize();
    assert.ok(box, `${what} is not shown`);
    assert.ok(
      box.x >= 0 && box.y >= 0 && box.x + box.width <= width + 0.5 && box.y + box.height <= height + 0.5,
      `${what} at ${JSON.stringify(box)} in a ${width} × ${height} window`,
    );
    return box;
  });
}

/** Nothing of the view lies below the window: the content area has nothing to scroll. */
const contentFits = () =>
  becomes(
    () =>
      page.evaluate(() => {
        const c = document.querySelector(".content");
        return c.scrollHeight <= c.clientHeight;
      }),
    true,
  );

async function emptyButtonsShow(size) {
  for (const name of ["Add images", "Add folder"])
    await inWindow(empty().getByRole("button", { name, exact: true }), `${name} at ${size}`);
  await inWindow(page.getByRole("tab", { name: "Edit" }), `the Edit tab at ${size}`);
  await inWindow(inspector(), `the Inspector at ${size}`);
  await contentFits();
}

describe("the Workspace within the window", { timeout: 120000 }, () => {
  test("shows the empty Workspace's buttons at every size, with every Inspector section open", async () => {
    for (const [width, height] of sizes) {
      await page.setViewportSize({ width, height });
      await emptyButtonsShow(`${width} × ${height}`);
    }
    // The Inspector's panel scrolls; its tab bar stays where it was.
    const tabs = await inWindow(page.getByRole("tab", { name: "Edit" }), "the Edit tab");
    await page.locator("#insp-panel").evaluate((el) => (el.scrollTop = el.scrollHeight));
    await becomes(() => page.locator("#insp-panel").evaluate((el) => el.scrollTop > 0), true);
    assert.deepEqual(await inWindow(page.getByRole("tab", { name: "Edit" }), "the Edit tab"), tabs);
  });

  test("keeps the preview, the gallery and the Inspector inside the window with pictures", async () => {
    await host.post("/test/dialog", folder);
    await page.getByRole("button", { name: "Add folder", exact: true }).first().click();
    await page
      .getByText(/^6 images · 1 selected$/)
      .first()
      .waitFor();
    for (const [width, height] of sizes) {
      await page.setViewportSize({ width, height });
      const size = `${width} × ${height}`;
      const stage = await inWindow(page.getByTestId("stage"), `the preview's stage at ${size}`);
      await inWindow(page.locator("section.gallery"), `the gallery at ${size}`);
      await inWindow(inspector(), `the Inspector at ${size}`);
      await contentFits();
      // The gallery takes a third of the window at most, so the stage keeps a usable share.
      assert.ok(stage.height >= height * 0.2, `the stage is ${stage.height} px high at ${size}`);
    }
  });

  test("opens the notice's details over the preview, and tells of pictures already listed as no error", async () => {
    await page.setViewportSize({ width: 1360, height: 860 });
    await host.post("/test/dialog", folder);
    await page.getByRole("button", { name: "Add folder", exact: true }).first().click();
    const notice = page.getByTestId("notice");
    await notice.filter({ hasText: "6 image(s) already in the list · 1 file(s) could not be imported" }).waitFor();
    assert.equal(await notice.evaluate((el) => el.classList.contains("is-error")), false);
    const before = await inWindow(page.getByTestId("stage"), "the stage");
    await page.getByTestId("import-details").locator("summary").click();
    await page.getByTestId("import-details").locator("li").filter({ hasText: "broken.jpg" }).waitFor();
    assert.deepEqual(await inWindow(page.getByTestId("stage"), "the stage"), before);
  });

  test("shows the empty Workspace's buttons again after Clear list", async () => {
    await page.getByRole("button", { name: "Clear list", exact: true }).click();
    for (const [width, height] of sizes) {
      await page.setViewportSize({ width, height });
      await emptyButtonsShow(`${width} × ${height} after Clear list`);
    }
  });
});
