// The bug-report dialog in Chromium, in both languages: preview the back end's report, save it to
// the desktop folder, draft the e-mail and send it to a report service of the test's own (HTTPS on
// 127.0.0.1 with a certificate made here; the host trusts only that one).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { startE2eHost } from "./hosts.mjs";

const dir = mkdtempSync(join(tmpdir(), "lumeto-reports-"));
const received = [];
let server;
let host;
let browser;
let page;

before(async () => {
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "1",
    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:TRUE",
    "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem"),
  ], { stdio: "ignore" });
  server = createServer({ key: readFileSync(join(dir, "key.pem")), cert: readFileSync(join(dir, "cert.pem")) }, (req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      received.push({ method: req.method, url: req.url, type: req.headers["content-type"], body });
      res.setHeader("Content-Type", "application/json");
      res.end(JSON.stringify({ received: true, id: `ref-${received.length}` }));
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  host = await startE2eHost({
    LUMETO_TEST_REPORT_URL: `https://127.0.0.1:${server.address().port}/v1/report`,
    LUMETO_TEST_REPORT_CA: join(dir, "cert.pem"),
    XDG_DESKTOP_DIR: join(dir, "Desktop"),
  });
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  page = await browser.newPage();
}, { timeout: 30000 });

after(async () => {
  await browser?.close();
  await host?.stop();
  server?.close();
  rmSync(dir, { recursive: true, force: true });
});

describe("the bug-report dialog", { timeout: 60000 }, () => {
  for (const lang of ["en", "th"]) {
    test(`preview, save, mail and send, in ${lang}`, async () => {
      await page.goto(host.url.href);
      await page.evaluate((l) => localStorage.setItem("lumeto.lang", JSON.stringify(l)), lang);
      await page.reload();
      await page.getByTestId("nav-settings").click();
      await page.getByTestId("bug-open").click();
      const dialog = page.getByTestId("bug-report");
      await dialog.waitFor();
      await page.getByTestId("bug-description").fill("Export stops at /home/ann/shoot/a.jpg");
      await page.getByTestId("bug-do-preview").click();
      const preview = page.getByTestId("bug-preview");
      await preview.waitFor();
      const report = await preview.textContent();
      const parsed = JSON.parse(report);
      assert.equal(parsed.kind, "rw-lumeto-bug-report");
      assert.equal(parsed.language, lang);
      assert.equal(parsed.description, "Export stops at <path>");
      assert.equal(parsed.app.os, "linux");

      await page.getByTestId("bug-save").click();
      const status = dialog.getByRole("status");
      await status.waitFor();
      const saved = (await status.textContent()).match(/(\/.*?RW-Lumeto-bug-report-[0-9-]+\.json)/)?.[1];
      assert.ok(saved?.startsWith(join(dir, "Desktop", "RW Lumeto Bug Reports", "RW-Lumeto-bug-report-")), saved);
      assert.ok(existsSync(saved));
      assert.equal(readFileSync(saved, "utf8"), report);

      const mailsBefore = (await (await fetch(`${host.origin}/test/launches?token=${host.token}`)).json()).length;
      await page.getByTestId("bug-mail").click();
      let launches = [];
      for (let i = 0; i < 50 && launches.length <= mailsBefore; i++) {
        launches = await (await fetch(`${host.origin}/test/launches?token=${host.token}`)).json();
        if (launches.length <= mailsBefore) await new Promise((r) => setTimeout(r, 100));
      }
      const mail = launches.at(-1);
      assert.equal(mail.kind, "openUri");
      assert.ok(mail.target.startsWith("mailto:"), mail.target);
      assert.ok(mail.target.endsWith(encodeURIComponent(saved.split("/").pop())), mail.target);

      assert.equal(await page.getByTestId("bug-send").isDisabled(), true);
      await page.getByTestId("bug-consent").check();
      const expectedId = `ref-${received.length + 1}`;
      await page.getByTestId("bug-send").click();
      await page.waitForFunction(() => {
        const el = document.querySelector('[data-testid="bug-report"] [role="status"], [data-testid="bug-report"] [role="alert"]');
        return el && !/RW-Lumeto-bug-report/.test(el.textContent);
      });
      const outcome = await dialog.locator('[role="status"], [role="alert"]').textContent();
      assert.ok(outcome.includes(expectedId), outcome);
      const last = received.at(-1);
      assert.deepEqual({ method: last.method, url: last.url, type: last.type }, { method: "POST", url: "/v1/report", type: "application/json" });
      assert.equal(last.body, report);
    });
  }
});
