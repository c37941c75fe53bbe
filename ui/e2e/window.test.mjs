// The real program on an X display (run under xvfb-run): its window, its page answering a
// command, the content-security policy, storage across restarts, refused navigation, one
// instance only, and a burst of events that neither gets lost nor freezes it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { binDir, freshFolders, start } from "./hosts.mjs";

const BURST = 5000;
const shotDir = resolve(process.env.LUMETO_E2E_OUT ?? join(binDir, "../e2e"));
const folders = freshFolders();
const env = { ...folders.env, LUMETO_SELFTEST: String(BURST) };

const x = (program, args) => execFileSync(program, args, { encoding: "utf8", timeout: 10000 });

function windowSize(id) {
  const info = x("xwininfo", ["-id", id]);
  return [Number(/Width: (\d+)/.exec(info)[1]), Number(/Height: (\d+)/.exec(info)[1])];
}

// Under Xvfb the window's picture trails the page by a moment: wait until it is drawn (a blank
// window is a single colour) and has stopped changing (same pixel signature twice in a row).
async function screenshotOnceDrawn(id, file) {
  let last = "";
  for (let i = 0; i < 60; i++) {
    x("import", ["-window", id, file]);
    const [colours, signature] = x("identify", ["-format", "%k %#", file]).split(" ");
    if (Number(colours) > 16 && signature === last) return;
    last = signature;
    await new Promise((r) => setTimeout(r, 250));
  }
  assert.fail("the window was not drawn");
}

async function runOnce(check) {
  const app = start(join(binDir, "lumeto"), [], env);
  try {
    const line = await app.line(/lumeto-selftest /, 30000);
    const report = JSON.parse(line.slice(line.indexOf("lumeto-selftest ") + 16));
    await check(report, app);
  } finally {
    const { code, signal } = await app.stop();
    assert.ok(code === 0 || signal === "SIGTERM", `exit ${code} ${signal}\n${app.stderr()}`);
  }
}

before(() => {
  assert.ok(process.env.DISPLAY, "run under xvfb-run");
  mkdirSync(shotDir, { recursive: true });
});
after(() => folders.remove());

test("the window opens, its page works, and storage survives a restart", async () => {
  await runOnce(async (report) => {
    assert.match(report.system, /^Version 0\.1\.0 · \d+ cores · linux-/);
    assert.equal(report.dataImage, "data image: shown");
    assert.equal(report.outsideImage, "outside image: blocked");
    assert.deepEqual(report.blocked, ["img-src http://example.invalid/lumeto-outside.png"]);
    assert.equal(report.starts, "Starts: 1");
    assert.equal(report.windowOpen, "null");
    assert.equal(report.stayed, true, "navigating to an outside page left the page");

    const m = /Events: (\d+) (in order|OUT OF ORDER) in \d+ ms · longest stall (\d+) ms · command (-?\d+) ms/.exec(
      report.burst,
    );
    assert.ok(m, report.burst);
    assert.equal(Number(m[1]), BURST);
    assert.equal(m[2], "in order");
    assert.ok(Number(m[3]) < 1000, `the page stalled ${m[3]} ms`);
    assert.ok(Number(m[4]) >= 0 && Number(m[4]) < 2000, `a command took ${m[4]} ms during the burst`);

    const id = x("xdotool", ["search", "--sync", "--name", "^RW Lumeto$"]).trim().split("\n")[0];
    assert.deepEqual(windowSize(id), [1360, 860]);
    await screenshotOnceDrawn(id, join(shotDir, "window.png"));

    const second = start(join(binDir, "lumeto"), [], env);
    const { code } = await second.exited;
    assert.equal(code, 0);
    assert.match(second.stderr(), /already running/);

    x("xdotool", ["windowsize", id, "800", "500"]);
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(windowSize(id), [1040, 680]);
  });

  await runOnce(async (report) => {
    assert.equal(report.starts, "Starts: 2");
  });
});
