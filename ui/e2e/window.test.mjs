// The real program on a virtual X display: its window, its page answering a
// command, the content-security policy, storage across restarts, refused navigation, one
// instance only, and a burst of events that neither gets lost nor freezes it. LUMETO_SELFTEST opens
// the self-test page in the test window (lumeto-test-window, the same window with the self-test in
// its table), which reports where its controls are by test id; the test clicks and drops there and
// never at fixed coordinates. The program users run shows the product page with its own icon.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { binDir, freshFolders, shotDir, start, startXvfb, viewShotDir } from "./hosts.mjs";
import { becomes } from "./waits.mjs";

const BURST = 5000;
const folders = freshFolders();
// The data folder is where HOME leads, so that a later run may set a relative XDG_DATA_HOME,
// which must be ignored.
const env = {
  ...folders.env,
  HOME: folders.root,
  XDG_DATA_HOME: join(folders.root, ".local/share"),
  LUMETO_SELFTEST: String(BURST),
};

const x = (program, args) => execFileSync(program, args, { encoding: "utf8", timeout: 10000 });

function windowSize(id) {
  const info = x("xwininfo", ["-id", id]);
  return [Number(/Width: (\d+)/.exec(info)[1]), Number(/Height: (\d+)/.exec(info)[1])];
}

/** A window's position on the screen and its size. */
function geometry(id) {
  const shell = Object.fromEntries(
    x("xdotool", ["getwindowgeometry", "--shell", id])
      .trim()
      .split("\n")
      .map((l) => l.split("=")),
  );
  return { x: Number(shell.X), y: Number(shell.Y), w: Number(shell.WIDTH), h: Number(shell.HEIGHT) };
}

/** Where a control of the page is on the screen, from the centre the page reported for its test id. */
function onScreen(report, windowId, testId) {
  const centre = report.targets[testId];
  assert.ok(centre, `the page has no control ${testId}`);
  const g = geometry(windowId);
  return [g.x + centre[0], g.y + centre[1]];
}

// Under Xvfb the window's picture trails the page by a moment: wait until it is drawn (a blank
// window is a single colour) and has stopped changing (same pixel signature twice in a row).
async function screenshotOnceDrawn(id, file) {
  const shot = join(folders.root, "shot.png");
  let last = "";
  for (let i = 0; i < 60; i++) {
    x("import", ["-window", id, shot]);
    const [colours, signature] = x("identify", ["-format", "%k %#", shot]).split(" ");
    if (Number(colours) > 16 && signature === last) return copyFileSync(shot, file);
    last = signature;
    await new Promise((r) => setTimeout(r, 250));
  }
  assert.fail("the window was not drawn");
}

// Drags two files from a window of their own onto the page's drop area, as a user would from a
// file manager.
async function dropFiles(app, report, windowId) {
  const dir = join(folders.root, "drop me");
  mkdirSync(dir, { recursive: true });
  // Quotes, a backslash and a line separator: a path reaches the page as data, never as script.
  const files = [join(dir, "a b.jpg"), join(dir, "c \"q\" 'x' \\ ${1}\u2028.png")];
  for (const f of files) writeFileSync(f, "");
  const source = start(join(binDir, "lumeto-drag-source"), files, {});
  try {
    const sourceId = x("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^lumeto-drag-source$"])
      .trim()
      .split("\n")[0];
    const g = geometry(sourceId);
    const from = [Math.round(g.x + g.w / 2), Math.round(g.y + g.h / 2)];
    const to = onScreen(report, windowId, "drop");
    // A few steps from the source to the drop area, so that both toolkits see a drag under way.
    const along = (f) => from.map((v, i) => String(Math.round(v + (to[i] - v) * f)));
    const paths = JSON.stringify(files);
    const drag = (...end) =>
      // prettier-ignore
      x("xdotool", [
        "mousemove", ...along(0), "mousedown", "1", "sleep", "0.2",
        "mousemove", ...along(0.02), "sleep", "0.2", "mousemove", ...along(0.2), "sleep", "0.2",
        "mousemove", ...along(0.8), "sleep", "0.2", "mousemove", ...along(1), "sleep", "0.3",
        ...end, "mouseup", "1",
      ]);
    // Into the page and back out, let go over the source: the page hears enter and leave.
    drag("mousemove", ...along(0.02), "sleep", "0.2", "mousemove", ...along(0), "sleep", "0.3");
    await app.line(/lumeto-drag leave \[\]/, 5000);
    await new Promise((r) => setTimeout(r, 1000)); // GTK animates a drag that nobody took
    // Let go over the page: enter and drop, and no leave before the drop although GTK sends one.
    drag();
    await app.line(new RegExp(`lumeto-drag drop ${escape(paths)}`), 5000);
    const drags = app.lines.filter((l) => l.includes("lumeto-drag ")).map((l) => l.split("lumeto-drag ")[1]);
    assert.deepEqual(drags, [`enter ${paths}`, "leave []", `enter ${paths}`, `drop ${paths}`]);
  } finally {
    await source.stop();
  }
}

// Opens the native dialogs from the page's buttons: a picture typed into the file dialog comes
// back as a list, a cancelled folder dialog as null.
async function chooseInDialog(app, report, id) {
  const click = (testId) => x("xdotool", ["mousemove", ...onScreen(report, id, testId).map(String), "click", "1"]);
  const dir = join(folders.root, "pick me");
  mkdirSync(dir, { recursive: true });
  const picture = join(dir, "a b.JPG");
  writeFileSync(picture, "");
  click("open-files");
  const dialog = x("xdotool", ["search", "--sync", "--name", "^Choose pictures$"]).trim().split("\n")[0];
  await new Promise((r) => setTimeout(r, 500));
  // prettier-ignore
  x("xdotool", ["windowfocus", "--sync", dialog, "key", "ctrl+l", "sleep", "0.2", "type", picture]);
  x("xdotool", ["sleep", "0.3", "key", "Return"]);
  await app.line(new RegExp(`lumeto-dialog ${escape(JSON.stringify([picture]))}`), 5000);

  click("open-folder");
  const folder = x("xdotool", ["search", "--sync", "--name", "^Choose a folder$"]).trim().split("\n")[0];
  await new Promise((r) => setTimeout(r, 500));
  x("xdotool", ["windowfocus", "--sync", folder, "key", "Escape"]);
  await app.line(/lumeto-dialog null/, 5000);
}

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

async function runOnce(check, runEnv = env) {
  const app = start(join(binDir, "lumeto-test-window"), [], runEnv, folders.root);
  try {
    const line = await app.line(/lumeto-selftest /, 30000);
    const report = JSON.parse(line.slice(line.indexOf("lumeto-selftest ") + 16));
    await check(report, app);
  } finally {
    const { code, signal } = await app.stop();
    assert.ok(code === 0 || signal === "SIGTERM", `exit ${code} ${signal}\n${app.stderr()}`);
  }
}

let xvfb;
before(
  async () => {
    mkdirSync(shotDir, { recursive: true });
    let display;
    ({ server: xvfb, display } = await startXvfb("1600x1000x24"));
    process.env.DISPLAY = display;
  },
  { timeout: 10000 },
);
after(async () => {
  xvfb?.kill();
  await folders.remove();
});

// A hang fails the run instead of holding it: a passing run takes about 15 s.
test("the window opens, its page works, and storage survives a restart", { timeout: 60000 }, async () => {
  await runOnce(async (report, app) => {
    assert.match(report.system, /^Version 0\.1\.0 · \d+ cores · linux-/);
    assert.equal(report.dataImage, "data image: shown");
    assert.equal(report.outsideImage, "outside image: blocked");
    assert.deepEqual(report.blocked, [
      "img-src http://example.invalid/lumeto-outside.png",
      "connect-src lumeto://app/index.html",
    ]);
    assert.equal(report.fetchOwn, "refused");
    // Answers that come from the shell's worker threads reach the page, results and refusals alike.
    assert.equal(report.workerAnswer, '{"items":[],"rejected":[]}');
    assert.match(report.workerError, /^invalid args `paths` for command `scan_paths`: /);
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

    const id = x("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^RW Lumeto$"]).trim().split("\n")[0];
    await becomes(() => windowSize(id), [1360, 860]);
    await screenshotOnceDrawn(id, join(shotDir, "window.png"));

    const second = start(join(binDir, "lumeto"), [], env);
    const { code } = await second.exited;
    assert.equal(code, 0);
    assert.match(second.stderr(), /already running/);

    await dropFiles(app, report, id);
    await chooseInDialog(app, report, id);

    x("xdotool", ["windowsize", id, "800", "500"]);
    await becomes(() => windowSize(id), [1024, 640]);
  });

  // A relative XDG_DATA_HOME is no folder at all: the page's storage stays where it was.
  await runOnce(
    async (report) => {
      assert.equal(report.starts, "Starts: 2");
    },
    { ...env, XDG_DATA_HOME: "relative-data" },
  );

  // Both starts went through the shell's set-up, and the page reported no fault of its own.
  const log = readFileSync(join(folders.env.XDG_STATE_HOME, "com.rwbrightel.lumeto/logs/lumeto.log"), "utf8");
  assert.equal(log.match(/ INFO {2}RW Lumeto started$/gm)?.length, 2, log);
  assert.doesNotMatch(log, /\[ui\]/);
});

// The product page as a user first meets it: a fresh start, in Thai, on the Workspace.
test("the window shows the product page's first view", { timeout: 60000 }, async () => {
  const fresh = freshFolders();
  const app = start(join(binDir, "lumeto"), [], { ...fresh.env, HOME: fresh.root }, fresh.root);
  try {
    const id = x("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^RW Lumeto$"]).trim().split("\n")[0];
    mkdirSync(viewShotDir, { recursive: true });
    await becomes(() => windowSize(id), [1360, 860]);
    await screenshotOnceDrawn(id, join(viewShotDir, "window-workspace-th-light.png"));
    // The class names the desktop entry (com.rwbrightel.lumeto.desktop); the icon is the logo,
    // 192 pixels square, as the window manager reads it.
    assert.match(x("xprop", ["-id", id, "WM_CLASS"]), /= "com\.rwbrightel\.lumeto", "com\.rwbrightel\.lumeto"$/m);
    assert.match(x("xprop", ["-id", id, "-notype", "32c", "_NET_WM_ICON"]), /^_NET_WM_ICON = 192, 192, /);
  } finally {
    const { code, signal } = await app.stop();
    assert.ok(code === 0 || signal === "SIGTERM", `exit ${code} ${signal}\n${app.stderr()}`);
    const log = readFileSync(join(fresh.env.XDG_STATE_HOME, "com.rwbrightel.lumeto/logs/lumeto.log"), "utf8");
    await fresh.remove();
    assert.doesNotMatch(log, /\[ui\]/);
  }
});
