// The update banner and card in Chromium, in both languages, against a feed of the test's own: an
// HTTPS server on 127.0.0.1 with a certificate made here (openssl, no shell) and manifests signed
// by a key made here. The host trusts only that certificate and that key.
import { after, before, describe, test } from "node:test";
import { createHash, generateKeyPairSync, sign } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startE2eHost } from "./hosts.mjs";
import { launchChromium, openInLanguage, startHttpsPeer } from "./peers.mjs";
import { hasText, includesText } from "./waits.mjs";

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

before(
  async () => {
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
  },
  { timeout: 30000 },
);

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
      const notes = page.getByTestId("update-notes");
      // The page shows the old language for a moment after the reload: each check waits for this one.
      await includesText(notes, expected[lang].notes);
      if (lang === "en") {
        await hasText(notes, expected.en.notes);
        await hasText(banner, new RegExp(`^${escape(expected.en.banner)}`));
      }
      await hasText(banner, /0\.2\.0[^]*3\.0 MB/);
      await page.getByTestId("nav-settings").click();
      const card = page.getByTestId("update-card");
      await hasText(card, /production/);
      if (lang === "th") await hasText(card.locator("button"), /^[\u0E00-\u0E7F]/);
      if (lang === "en") await includesText(card, expected.en.channel);

      feedAnswer = "down";
      await card.locator("button").click();
      const alert = card.getByRole("alert");
      const failure = await hasText(alert, lang === "en" ? expected.en.failed : /^[\u0E00-\u0E7F]/);
      // The update found before stays on offer, with the failure beside it.
      await hasText(banner.locator(".error-text"), failure);
    });
  }
});

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
