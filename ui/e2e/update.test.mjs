// The update banner and card in Chromium, in both languages, against a feed of the test's own: an
// HTTPS server on 127.0.0.1 with a certificate made here (openssl, no shell) and manifests signed
// by a key made here. The host trusts only that certificate and that key.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createHash, generateKeyPairSync, sign } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startE2eHost } from "./hosts.mjs";
import { launchChromium, openInLanguage, startHttpsPeer } from "./peers.mjs";

const dir = mkdtempSync(join(tmpdir(), "lumeto-feed-"));
const installer = Buffer.alloc(3 * 1024 * 1024, 7);
let feedAnswer = "ok";
let server;
let host;
let browser;
let page;

function signedEnvelope(privateKey, port) {
  const manifest = JSON.stringify({
    v: 1,
    channel: "production",
    product: "RWLM",
    platform: "linux-x86_64",
    version: "0.2.0",
    url: `https://127.0.0.1:${port}/installer`,
    sha256: createHash("sha256").update(installer).digest("hex"),
    size: installer.length,
    notes_en: "Faster exports",
    notes_th: "ส่งออกเร็วขึ้น",
  });
  const bytes = Buffer.from(manifest);
  return JSON.stringify({
    kid: "e2e",
    manifest: bytes.toString("base64url"),
    sig: sign(null, bytes, privateKey).toString("base64url"),
  });
}

before(async () => {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  let envelope = "";
  const peer = await startHttpsPeer(dir, (req, res) => {
    if (req.url === "/feed" && feedAnswer === "ok") return res.end(envelope);
    if (req.url === "/installer") return res.end(installer);
    res.statusCode = 500;
    res.end("down");
  });
  server = peer.server;
  envelope = signedEnvelope(privateKey, peer.port);
  host = await startE2eHost({
    LUMETO_TEST_UPDATE_URL: `https://127.0.0.1:${peer.port}/feed`,
    LUMETO_TEST_UPDATE_KEYS: `e2e=${publicKey.export({ format: "jwk" }).x}`,
    LUMETO_TEST_UPDATE_CA: peer.ca,
  });
  browser = await launchChromium();
  page = await browser.newPage();
}, { timeout: 30000 });

after(async () => {
  await browser?.close();
  await host?.stop();
  server?.close();
  rmSync(dir, { recursive: true, force: true });
});

async function open(lang) {
  feedAnswer = "ok";
  await openInLanguage(page, host.url.href, lang);
}

const expected = {
  en: {
    banner: "Version 0.2.0 is available · Download size: 3.0 MB",
    notes: "What's new: Faster exports",
    channel: "Update channel: production · this version: 0.1.0",
    check: "Check for updates",
    failed: "Could not reach the update server. Check your internet connection. The app keeps working normally.",
  },
  th: { notes: "ส่งออกเร็วขึ้น" },
};

describe("the update banner and card", { timeout: 60000 }, () => {
  for (const lang of ["en", "th"]) {
    test(`an available update and a failed check, in ${lang}`, async () => {
      await open(lang);
      const banner = page.getByTestId("update-banner");
      await banner.waitFor();
      const bannerText = await banner.textContent();
      assert.match(bannerText, /0\.2\.0/);
      assert.match(bannerText, /3\.0 MB/);
      assert.ok((await page.getByTestId("update-notes").textContent()).includes(expected[lang].notes));
      if (lang === "en") {
        assert.ok(bannerText.startsWith(expected.en.banner), bannerText);
        assert.equal(await page.getByTestId("update-notes").textContent(), expected.en.notes);
      }
      await page.getByTestId("nav-settings").click();
      const card = page.getByTestId("update-card");
      await card.waitFor();
      assert.match(await card.textContent(), /production/);
      if (lang === "th") assert.match(await card.locator("button").textContent(), /^[\u0E00-\u0E7F]/);
      if (lang === "en") assert.ok((await card.textContent()).includes(expected.en.channel));

      feedAnswer = "down";
      await card.locator("button").click();
      const alert = card.getByRole("alert");
      await alert.waitFor();
      const failure = await alert.textContent();
      if (lang === "en") assert.equal(failure, expected.en.failed);
      else assert.match(failure, /^[\u0E00-\u0E7F]/);
      // The update found before stays on offer, with the failure beside it.
      assert.equal(await banner.locator(".error-text").textContent(), failure);
    });
  }
});
