// The background section's switch in Chromium against the real back end (lumeto-e2e-host): a
// finished background-removal job turns it on; switched off by the user, it stays off when the
// user leaves the Workspace and comes back, and the next export writes JPEGs with the background
// kept, not cut-out PNGs.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { figure, writePng } from "./ai-pictures.mjs";
import { startE2eHost } from "./hosts.mjs";
import { openPage, showIn } from "./peers.mjs";
import { becomes } from "./waits.mjs";

let host;
let browser;
let page;
const work = mkdtempSync(join(tmpdir(), "lumeto-bg-switch-"));
const people = [1, 2].map((i) => join(work, `person-${i}.jpg`));

/** The PNG at `path` written again as a JPEG by the page's canvas, as product photos come. */
async function toJpeg(path) {
  const png = `data:image/png;base64,${readFileSync(path).toString("base64")}`;
  const url = await page.evaluate(async (src) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width;
    c.height = img.height;
    c.getContext("2d").drawImage(img, 0, 0);
    return c.toDataURL("image/jpeg", 0.92);
  }, png);
  return Buffer.from(url.slice(url.indexOf(",") + 1), "base64");
}

before(
  async () => {
    host = await startE2eHost();
    ({ browser, page } = await openPage());
    await page.goto(host.url.href);
    await showIn(page, "en", "light");
    for (const [i, p] of people.entries()) {
      const png = join(work, `figure-${i}.png`);
      writePng(png, 360, 480, 3, figure(360, 480, i));
      writeFileSync(p, await toJpeg(png));
    }
  },
  { timeout: 20000 },
);

after(async () => {
  await browser?.close();
  await host?.stop();
  rmSync(work, { recursive: true, force: true });
});

const section = () => page.getByTestId("section-refine");
const toggle = () => section().locator(".insp-switch");
const navButton = (name) => page.getByRole("navigation").getByRole("button", { name, exact: true });

describe("the Remove Person Background switch", { timeout: 180000 }, () => {
  test("stays off once the user turns it off after a job, and the export keeps the background", async () => {
    await host.post("/test/dialog", people);
    await page.getByRole("button", { name: "Add images", exact: true }).first().click();
    await page
      .getByText(/^2 images · 1 selected$/)
      .first()
      .waitFor();
    await page.getByRole("button", { name: "Select all", exact: true }).click();
    await section().locator(".insp-head-button").click();
    await section().getByRole("button", { name: "Remove person background of all (2)" }).click();
    await section().getByTestId("bg-outcome").filter({ hasText: "Done — 2 image(s)." }).waitFor({ timeout: 120000 });
    await becomes(() => toggle().isChecked(), true);

    await toggle().click();
    await becomes(() => toggle().isChecked(), false);
    await navButton("Settings").click();
    await page.getByRole("heading", { level: 1, name: "Settings" }).waitFor();
    await navButton("Workspace").click();
    await section().getByTestId("bg-outcome").waitFor();
    // Give a wrong switch-on its moment: the section's effects have run once it shows the outcome.
    await page.waitForTimeout(300);
    assert.equal(await toggle().isChecked(), false);
    const edit = await page.evaluate(() => JSON.parse(localStorage.getItem("lumeto.edit")));
    assert.equal(edit.refine.enabled, false);

    const out = join(work, "out");
    mkdirSync(out);
    await page.getByRole("tab", { name: /^Export/ }).click();
    await page.getByLabel("Output format").selectOption("source");
    await host.post("/test/dialog", out);
    await page.getByRole("button", { name: "Choose…" }).click();
    await page.getByTestId("out-dir").filter({ hasText: "lumeto-bg-switch-" }).waitFor();
    await page.getByRole("button", { name: "Export all (2)" }).click();
    await page
      .getByTestId("job-status")
      .filter({ hasText: /^Finished$/ })
      .waitFor({ timeout: 60000 });
    const files = readdirSync(out).sort();
    assert.equal(files.length, 2, files.join(", "));
    for (const f of files) {
      assert.match(f, /^person-\d_.*\.jpg$/);
      const bytes = readFileSync(join(out, f));
      assert.deepEqual([...bytes.subarray(0, 3)], [0xff, 0xd8, 0xff], `${f} is a JPEG`);
    }
  });
});
