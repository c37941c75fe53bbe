// The page in Chromium through lumeto-e2e-host: the same page and commands as in the window, and
// a server that lets nothing in without its token, its own Host and its own Origin. The checks of
// the host's services work the self-test page; product.test.mjs works the product page.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { connect } from "node:net";
import { networkInterfaces } from "node:os";
import { join } from "node:path";
import { shotDir, startE2eHost } from "./hosts.mjs";
import { launchChromium } from "./peers.mjs";
import { eventually, hasText } from "./waits.mjs";

let host;
let browser;
let page;

// Playwright gives the browser a fresh profile of its own for every launch.
before(
  async () => {
    host = await startE2eHost();
    browser = await launchChromium();
    page = await browser.newPage();
    await page.goto(host.selftestUrl.href);
    await page.locator('body[data-ready="1"]').waitFor(); // the event stream is open
  },
  { timeout: 20000 },
);

after(async () => {
  await browser?.close();
  await host?.stop();
});

/** One raw HTTP exchange, so that Host, Origin and framing are exactly what the test says. */
function raw(request) {
  return new Promise((resolve, reject) => {
    const socket = connect(Number(host.url.port), "127.0.0.1");
    let answer = "";
    socket.on("data", (d) => (answer += d));
    socket.on("close", () => resolve(answer));
    socket.on("error", (e) => {
      if (!answer) reject(e);
    });
    socket.end(request);
  });
}

function ipcRequest({ hostHeader = `127.0.0.1:${host.url.port}`, origin, token = host.token, body }) {
  const lines = [`POST /ipc HTTP/1.1`, `Host: ${hostHeader}`, `Content-Type: application/json`];
  if (origin) lines.push(`Origin: ${origin}`);
  if (token !== null) lines.push(`X-Lumeto-Token: ${token}`);
  lines.push(`Content-Length: ${Buffer.byteLength(body)}`, "", body);
  return lines.join("\r\n");
}

const status = (answer) => Number(answer.split(" ")[1]);

// A hang fails its suite instead of holding the run.
describe("the page", { timeout: 60000 }, () => {
  test("shows what get_system_info answered", async () => {
    await page
      .getByTestId("system")
      .filter({ hasText: /Version 0\.1\.0 · \d+ cores/ })
      .waitFor();
    mkdirSync(shotDir, { recursive: true });
    await page.screenshot({ path: join(shotDir, "selftest.png") });
  });

  test("shows a data: image and blocks one from outside the origin", async () => {
    await page.getByTestId("outside-image").filter({ hasText: "blocked" }).waitFor();
    await hasText(page.getByTestId("data-image"), "data image: shown");
  });

  test("gets a burst of thousands of events whole and in order", async () => {
    const res = await fetch(`${host.origin}/test/burst`, {
      method: "POST",
      headers: { "X-Lumeto-Token": host.token },
      body: JSON.stringify({ count: 5000 }),
    });
    assert.equal(res.status, 200);
    await page.getByTestId("burst").filter({ hasText: "Events: 5000 in order" }).waitFor({ timeout: 15000 });
  });

  test("asks the open dialog with its filters and shows the answer", async () => {
    const post = (path, body) =>
      fetch(`${host.origin}${path}`, { method: "POST", headers: { "X-Lumeto-Token": host.token }, body });
    await post("/test/dialog", JSON.stringify(["/photos/a.jpg", "/photos/b.png"]));
    await page.getByTestId("open-files").click();
    await page.getByTestId("dialog").filter({ hasText: "/photos/a.jpg, /photos/b.png" }).waitFor();
    await page.getByTestId("open-folder").click();
    await page.getByTestId("dialog").filter({ hasText: "nothing chosen" }).waitFor();
    const asked = await (await fetch(`${host.origin}/test/dialogs?token=${host.token}`)).json();
    assert.deepEqual(asked.at(-2).filters, [{ name: "Images", extensions: ["jpg", "jpeg", "png", "webp"] }]);
    assert.equal(asked.at(-2).multiple, true);
    assert.equal(asked.at(-1).directory, true);
  });

  test("hears of files dragged onto it", async () => {
    const drop = (type, paths) =>
      fetch(`${host.origin}/test/drop`, {
        method: "POST",
        headers: { "X-Lumeto-Token": host.token },
        body: JSON.stringify({ type, paths, x: 10, y: 20 }),
      });
    await drop("enter", ["/photos/c d.webp"]);
    await page.getByTestId("drag").filter({ hasText: "enter: /photos/c d.webp" }).waitFor();
    await drop("drop", ["/photos/c d.webp"]);
    await page.getByTestId("drag").filter({ hasText: "drop: /photos/c d.webp" }).waitFor();
  });

  test("gets a command's error text for a name no command has", async () => {
    const message = await page.evaluate(async (token) => {
      const res = await fetch("/ipc", {
        method: "POST",
        headers: { "X-Lumeto-Token": token },
        body: JSON.stringify({ kind: "invoke", cmd: "no_such_command", args: {} }),
      });
      return `${res.status} ${await res.text()}`;
    }, host.token);
    assert.equal(message, "422 Command no_such_command not found");
  });
});

describe("the test server", { timeout: 30000 }, () => {
  const body = JSON.stringify({ kind: "invoke", cmd: "get_system_info", args: {} });
  const port = () => host.url.port;

  test("answers a request that carries all it must", async () => {
    const answer = await raw(ipcRequest({ origin: `http://127.0.0.1:${port()}`, body }));
    assert.equal(status(answer), 200, answer);
    assert.match(answer, /"appVersion":"0\.1\.0"/);
  });

  const refused = [
    ["no token", () => ipcRequest({ token: null, body }), 403],
    ["a wrong token", () => ipcRequest({ token: "0".repeat(32), body }), 403],
    ["a foreign Host", () => ipcRequest({ hostHeader: `evil.example:${port()}`, body }), 403],
    ["localhost as Host", () => ipcRequest({ hostHeader: `localhost:${port()}`, body }), 403],
    ["a foreign Origin", () => ipcRequest({ origin: "http://evil.example", body }), 403],
    ["an Origin on another port", () => ipcRequest({ origin: "http://127.0.0.1:1", body }), 403],
    ["no Host", () => `GET / HTTP/1.1\r\n\r\n`, 403],
    ["garbage", () => "hello there\r\n\r\n", 400],
    ["a bad length", () => `POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:${port()}\r\nContent-Length: -4\r\n\r\n`, 400],
    [
      "chunked framing",
      () => `POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:${port()}\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n`,
      501,
    ],
    ["oversized headers", () => `GET / HTTP/1.1\r\nX-Pad: ${"a".repeat(20000)}\r\n\r\n`, 431],
    [
      "an oversized body",
      () => `POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:${port()}\r\nContent-Length: 99999999\r\n\r\n`,
      413,
    ],
  ];
  for (const [what, request, code] of refused) {
    test(`refuses ${what}`, async () => {
      const answer = await raw(request());
      assert.equal(status(answer), code, answer);
      assert.doesNotMatch(answer, /appVersion/);
    });
  }

  /** A connection that sends `head` and gives the first bytes of the answer, or "" when the
   * server closed without one; `socket` stays open for the test to end. */
  function opened(head) {
    const socket = connect(Number(port()), "127.0.0.1");
    const answer = new Promise((resolveAnswer) => {
      socket.once("data", (d) => resolveAnswer(String(d)));
      socket.once("close", () => resolveAnswer(""));
      socket.on("error", () => {});
    });
    socket.write(head);
    return { socket, answer };
  }

  test("refuses a wrong token in the request line before any header comes", async () => {
    const started = Date.now();
    const { socket, answer } = opened(`GET /?token=${"0".repeat(32)} HTTP/1.1\r\n`);
    assert.equal(status(await answer), 403);
    assert.ok(Date.now() - started < 2000, `${Date.now() - started} ms`);
    socket.destroy();
  });

  test("cuts off a client that sends its head a byte at a time", async () => {
    const started = Date.now();
    const { socket, answer } = opened(`GET /events?token=${host.token} HTTP/1.1\r\nHost: 127.0.0.1:${port()}\r\n`);
    let done = false;
    answer.then(() => (done = true));
    for (let i = 0; i < 20 && !done; ++i) {
      // one header byte every half second, 10 s at most
      await new Promise((r) => setTimeout(r, 500));
      if (!socket.destroyed) socket.write("X");
    }
    assert.equal(status(await answer), 408);
    assert.ok(Date.now() - started < 8000, `${Date.now() - started} ms`);
    socket.destroy();
  });

  test("frees the slots of clients it cut off as soon as their 408 goes out", async () => {
    // Half a request line, then silence; the clients keep their side open after the answer.
    const slow = [];
    for (let i = 0; i < 128; ++i) {
      const socket = connect({ port: Number(port()), host: "127.0.0.1", allowHalfOpen: true });
      socket.on("error", () => {});
      socket.write("GET /?tok");
      slow.push({
        socket,
        answer: new Promise((resolveAnswer) => socket.once("data", (d) => resolveAnswer(String(d)))),
      });
    }
    const answers = await Promise.all(slow.map((s) => s.answer));
    // The page's own event stream holds a slot, so one of them may be turned away at once.
    assert.ok(
      answers.every((a) => [408, 503].includes(status(a))),
      answers.find((a) => ![408, 503].includes(status(a))),
    );
    assert.ok(answers.filter((a) => status(a) === 408).length >= 120);
    let code = 0;
    for (let i = 0; i < 20 && code !== 200; ++i) {
      // two seconds at most, while the clients stay silent
      if (i) await new Promise((r) => setTimeout(r, 100));
      code = status(await raw(ipcRequest({ body })));
    }
    assert.equal(code, 200);
    for (const s of slow) s.socket.destroy();
  });

  test("frees the slots of event streams as soon as their clients go", async () => {
    const streams = [];
    for (let i = 0; i < 130; ++i) {
      streams.push(opened(`GET /events?token=${host.token} HTTP/1.1\r\nHost: 127.0.0.1:${port()}\r\n\r\n`));
    }
    const answers = await Promise.all(streams.map((s) => s.answer));
    assert.ok(
      answers.some((a) => status(a) === 503),
      "the server takes no more than its limit",
    );
    assert.ok(answers.filter((a) => status(a) === 200).length >= 120);
    for (const s of streams) s.socket.destroy();
    await eventually(async () => assert.equal(status(await raw(ipcRequest({ body }))), 200), { every: 100 });
  });

  test("cannot be reached but on 127.0.0.1", async () => {
    const outside = Object.values(networkInterfaces())
      .flat()
      .filter((i) => i.family === "IPv4" && !i.internal)
      .map((i) => i.address);
    for (const address of ["127.0.0.2", ...outside]) {
      const reached = await new Promise((resolveReach) => {
        const socket = connect(Number(port()), address);
        socket.on("connect", () => {
          socket.destroy();
          resolveReach(true);
        });
        socket.on("error", () => resolveReach(false));
      });
      assert.equal(reached, false, address);
    }
  });

  test("has no files but the page's own", async () => {
    for (const path of ["/assets/nope.js", "/../../etc/passwd", "/assets/../../etc/passwd", "/ipc"]) {
      const answer = await raw(`GET ${path}?token=${host.token} HTTP/1.1\r\nHost: 127.0.0.1:${port()}\r\n\r\n`);
      assert.equal(status(answer), 404, `${path}: ${answer}`);
    }
  });

  test("serves both entries only with the token", async () => {
    for (const url of [host.url, host.selftestUrl]) {
      assert.equal((await fetch(`${host.origin}${url.pathname}`)).status, 403, url.pathname);
      const res = await fetch(url.href);
      assert.equal(res.status, 200, url.pathname);
      assert.match(res.headers.get("content-type"), /^text\/html/);
      assert.equal(
        res.headers.get("content-security-policy"),
        `default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; connect-src ipc: ${host.origin}`,
      );
    }
  });
});
