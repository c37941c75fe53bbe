// The bug-report dialog in Chromium, in both languages: preview the back end's report, save it to
// the desktop folder, draft the e-mail and send it to a report service of the test's own (HTTPS on
// 127.0.0.1 with a certificate made here; the host trusts only that one). Without that service the
// host is the build as it stands, which names no service: the dialog offers no sending and says so
// (screenshots in build/e2e-shots/).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startE2eHost, viewShotDir } from "./hosts.mjs";
import { launchChromium, openInLanguage, startHttpsPeer } from "./peers.mjs";
import { becomes, eventually, hasText, includesText } from "./waits.mjs";

const dir = mkdtempSync(join(tmpdir(), "lumeto-reports-"));
const received = [];
let server;
let host;
let browser;
let page;

before(
  async () => {
    const peer = await startHttpsPeer(dir, (req, res) => {
      let body = "";
      req.on("data", (c) => (body += c));
      req.on("end", () => {
        received.push({ method: req.method, url: req.url, type: req.headers["content-type"], body });
        res.setHeader("Content-Type", "application/json");
        res.end(JSON.stringify({ received: true, id: `ref-${received.length}` }));
      });
    });
    server = peer.server;
    host = await startE2eHost({
      LUMETO_TEST_REPORT_URL: `https://127.0.0.1:${peer.port}/v1/report`,
      LUMETO_TEST_REPORT_CA: peer.ca,
      XDG_DESKTOP_DIR: join(dir, "Desktop"),
    });
    browser = await launchChromium();
    page = await browser.newPage();
  },
  { timeout: 30000 },
);

after(async () => {
  await browser?.close();
  await host?.stop();
  server?.close();
  rmSync(dir, { recursive: true, force: true });
});

describe("the bug-report dialog", { timeout: 60000 }, () => {
  for (const lang of ["en", "th"]) {
    test(`preview, save, mail and send, in ${lang}`, async () => {
      await openInLanguage(page, host.url.href, lang);
      await page.getByTestId("nav-settings").click();
      await page.getByTestId("bug-open").click();
      const dialog = page.getByTestId("bug-report");
      await dialog.waitFor();
      await page.getByTestId("bug-description").fill("Export stops at /home/ann/shoot/a.jpg");
      await page.getByTestId("bug-do-preview").click();
      const preview = page.getByTestId("bug-preview");
      const report = await hasText(preview, /^\{[^]*\}$/);
      const parsed = JSON.parse(report);
      assert.equal(parsed.kind, "rw-lumeto-bug-report");
      assert.equal(parsed.language, lang);
      assert.equal(parsed.description, "Export stops at <path>");
      assert.equal(parsed.app.os, "linux");

      await page.getByTestId("bug-save").click();
      const status = dialog.getByRole("status");
      const saved = (await hasText(status, /RW-Lumeto-bug-report-[0-9-]+\.json/)).match(
        /(\/.*?RW-Lumeto-bug-report-[0-9-]+\.json)/,
      )?.[1];
      assert.ok(saved?.startsWith(join(dir, "Desktop", "RW Lumeto Bug Reports", "RW-Lumeto-bug-report-")), saved);
      assert.ok(existsSync(saved));
      assert.equal(readFileSync(saved, "utf8"), report);

      const mailsBefore = (await (await fetch(`${host.origin}/test/launches?token=${host.token}`)).json()).length;
      await page.getByTestId("bug-mail").click();
      const mail = await eventually(
        async () => {
          const launches = await (await fetch(`${host.origin}/test/launches?token=${host.token}`)).json();
          assert.ok(launches.length > mailsBefore, "no mail draft was opened");
          return launches.at(-1);
        },
        { every: 100 },
      );
      assert.equal(mail.kind, "openUri");
      assert.ok(mail.target.startsWith("mailto:"), mail.target);
      assert.ok(mail.target.endsWith(encodeURIComponent(saved.split("/").pop())), mail.target);

      await becomes(() => page.getByTestId("bug-send").isDisabled(), true);
      await page.getByTestId("bug-consent").check();
      const expectedId = `ref-${received.length + 1}`;
      await page.getByTestId("bug-send").click();
      await includesText(dialog.locator('[role="status"], [role="alert"]'), expectedId);
      const last = received.at(-1);
      assert.deepEqual(
        { method: last.method, url: last.url, type: last.type },
        { method: "POST", url: "/v1/report", type: "application/json" },
      );
      assert.equal(last.body, report);
    });
  }
});

describe("the bug-report dialog of a build without a report service", { timeout: 60000 }, () => {
  let plain;
  before(async () => {
    plain = await startE2eHost({ XDG_DESKTOP_DIR: join(dir, "Plain Desktop") });
  });
  after(async () => plain?.stop());

  const notice = { en: "Online sending is not set up in this build.", th: "รุ่นนี้ยังส่งออนไลน์ไม่ได้" };
  for (const lang of ["en", "th"]) {
    test(`offers saving and the mail draft but no sending, in ${lang}`, async (t) => {
      const config = await plain.invoke("bug_report_config");
      if (config.endpoint) return t.skip("this build names a report service");
      await openInLanguage(page, plain.url.href, lang);
      await page.getByTestId("nav-settings").click();
      await page.getByTestId("bug-open").click();
      const dialog = page.getByTestId("bug-report");
      await page.getByTestId("bug-description").fill("Export stops");
      await page.getByTestId("bug-do-preview").click();
      await includesText(dialog.getByTestId("bug-no-endpoint"), notice[lang]);
      await becomes(() => dialog.getByTestId("bug-send").count(), 0);
      await becomes(() => dialog.getByTestId("bug-consent").count(), 0);
      mkdirSync(viewShotDir, { recursive: true });
      await dialog.getByTestId("bug-mail").scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(viewShotDir, `bugreport-no-service-${lang}.png`) });

      await dialog.getByTestId("bug-save").click();
      await includesText(dialog.getByRole("status"), join(dir, "Plain Desktop", "RW Lumeto Bug Reports"));
      const launches = async () => await (await fetch(`${plain.origin}/test/launches?token=${plain.token}`)).json();
      const before = (await launches()).length;
      await dialog.getByTestId("bug-mail").click();
      const mail = await eventually(async () => {
        const all = await launches();
        assert.ok(all.length > before, "no mail draft yet");
        return all.at(-1);
      });
      assert.ok(mail.target.startsWith(`mailto:${config.supportEmail}?subject=`), mail.target);
    });
  }
});
