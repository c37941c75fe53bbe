// Starting and stopping the programs under test, each on fresh XDG folders so that no run ever
// touches the user's own.
import { spawn } from "node:child_process";
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { eventually } from "./waits.mjs";

export const binDir = resolve(process.env.LUMETO_BIN ?? join(import.meta.dirname, "../../build/bin"));
/** Where the runs leave their screenshots. */
export const shotDir = resolve(process.env.LUMETO_E2E_OUT ?? join(binDir, "../e2e"));
/** Where the runs leave the screenshots of the product's views, for a person to look at. */
export const viewShotDir = resolve(shotDir, "../e2e-shots");

// Whatever a test run started ends with it, even when a test fails or hangs and is timed out.
const running = new Set();
process.on("exit", () => {
  for (const child of running) child.kill("SIGKILL");
});

/** Kills `child` when the test process ends, should it still run then. */
export function endWithTests(child) {
  running.add(child);
  child.on("exit", () => running.delete(child));
  return child;
}

export function freshFolders() {
  const root = mkdtempSync(join(tmpdir(), "lumeto-e2e-"));
  return {
    root,
    env: {
      XDG_DATA_HOME: join(root, "data"),
      XDG_CACHE_HOME: join(root, "cache"),
      XDG_STATE_HOME: join(root, "state"),
      XDG_CONFIG_HOME: join(root, "config"),
    },
    // WebKit's helper processes outlive the program for a moment and may still be writing their
    // caches here: the folders go once no process of the run is left.
    async remove() {
      await eventually(() => assert.deepEqual(processesUsing(root), [], `processes still using ${root}`), {
        timeout: 30000,
        every: 100,
      });
      rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
}

/** The ids of this user's processes whose environment names `root` (the run's XDG folders): the
 * program and every helper it started, which inherit them. */
function processesUsing(root) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      if (readFileSync(`/proc/${pid}/environ`, "latin1").includes(root)) found.push(Number(pid));
    } catch {
      // Ended meanwhile, or another user's.
    }
  }
  return found;
}

/** A virtual X server of the test's own, with one screen of `screen` (such as "1600x1000x24").
 * Xvfb picks a free display itself and tells it through a pipe: several test runs on one machine
 * cannot race for the same number, as with xvfb-run -a. Gives the server and its DISPLAY value.
 * An X server resets itself when its last client leaves, and refuses connections meanwhile: the
 * program started right after the one before it ended could not open the display. -noreset keeps
 * the server as it is from one program to the next. */
export async function startXvfb(screen) {
  const server = endWithTests(
    spawn("Xvfb", ["-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    }),
  );
  const display = await new Promise((resolveDisplay, reject) => {
    let text = "";
    server.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolveDisplay(text.trim());
    });
    server.on("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { server, display: `:${display}` };
}

/** Starts a program and gives its lines of output (both streams: WebKit writes the page's
 * console to standard error) as they come. */
export function start(program, args, env, cwd = undefined) {
  const child = endWithTests(
    spawn(program, args, { cwd, env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] }),
  );
  const lines = [];
  const waiters = [];
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  for (const input of [child.stdout, child.stderr]) {
    createInterface({ input }).on("line", (line) => {
      lines.push(line);
      for (const w of [...waiters]) w();
    });
  }
  const exited = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal })));
  return {
    child,
    exited,
    lines,
    stderr: () => stderr,
    /** The first line that matches, waiting up to `ms`. */
    line(re, ms = 20000) {
      return new Promise((resolveLine, reject) => {
        const check = () => {
          const found = lines.find((l) => re.test(l));
          if (found === undefined) return false;
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(check), 1);
          resolveLine(found);
          return true;
        };
        const timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(check), 1);
          reject(new Error(`no line matching ${re} within ${ms} ms; stderr:\n${stderr}`));
        }, ms);
        waiters.push(check);
        check();
      });
    },
    /** Asks the program to end; one that is still there after `graceMs` is killed. */
    async stop(graceMs = 5000) {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), graceMs);
      const result = await exited;
      clearTimeout(timer);
      return result;
    },
  };
}

/** `env` adds variables of the test's own (an update feed, app/testing/test_feed.h). */
export async function startE2eHost(env = {}) {
  const folders = freshFolders();
  const host = start(join(binDir, "lumeto-e2e-host"), [], { ...folders.env, ...env });
  const url = new URL(await host.line(/^http:\/\/127\.0\.0\.1:\d+\/\?token=/, 10000));
  const token = url.searchParams.get("token");
  /** `body` as JSON to one of the host's own paths, with the token, as the page sends it. */
  const post = (path, body) =>
    fetch(`${url.origin}${path}`, { method: "POST", headers: { "X-Lumeto-Token": token }, body: JSON.stringify(body) });
  return {
    url,
    /** The self-test page, with the token. */
    selftestUrl: new URL(`/selftest.html${url.search}`, url.origin),
    origin: url.origin,
    token,
    post,
    /** A command sent as the page sends it; its answer, or a thrown error with its text. */
    async invoke(cmd, args = {}) {
      const res = await post("/ipc", { kind: "invoke", cmd, args });
      const text = await res.text();
      if (!res.ok) throw new Error(text);
      return JSON.parse(text);
    },
    async stop() {
      await host.stop();
      await folders.remove();
    },
  };
}
