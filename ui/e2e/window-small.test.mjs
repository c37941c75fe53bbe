// The real program on a virtual X display as small as a 1280 × 720 laptop screen: the window
// opens within the screen rather than at its usual 1360 × 860, part of which would lie off it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { binDir, freshFolders, start, startXvfb } from "./hosts.mjs";
import { eventually } from "./waits.mjs";

let xvfb;
let display;
before(
  async () => {
    ({ server: xvfb, display } = await startXvfb("1280x720x24"));
  },
  { timeout: 10000 },
);
after(() => xvfb?.kill());

test("the window opens within a 1280 × 720 screen", { timeout: 60000 }, async () => {
  const folders = freshFolders();
  const env = { ...folders.env, HOME: folders.root, DISPLAY: display };
  const x = (program, args) =>
    execFileSync(program, args, { encoding: "utf8", timeout: 10000, env: { ...process.env, ...env } });
  const app = start(join(binDir, "lumeto"), [], env, folders.root);
  try {
    const id = x("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^RW Lumeto$"]).trim().split("\n")[0];
    await eventually(() => {
      const g = Object.fromEntries(
        x("xdotool", ["getwindowgeometry", "--shell", id])
          .trim()
          .split("\n")
          .map((l) => l.split("=")),
      );
      assert.deepEqual([Number(g.WIDTH), Number(g.HEIGHT)], [1280, 720]);
      assert.ok(Number(g.X) >= 0 && Number(g.Y) >= 0, `the window is at ${g.X}, ${g.Y}`);
    });
  } finally {
    const { code, signal } = await app.stop();
    await folders.remove();
    assert.ok(code === 0 || signal === "SIGTERM", `exit ${code} ${signal}\n${app.stderr()}`);
  }
});
