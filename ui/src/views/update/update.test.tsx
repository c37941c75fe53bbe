import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { translator, type Lang } from "../../i18n/texts";
import type { UpdateInfo, UpdateStatus } from "../../ipc/records";
import { StoreContext } from "../../state/hooks";
import { createStore, initialState } from "../../state/store";
import { updateController, updateErrorText, type UpdateCommands } from "../../state/update";
import { UpdateBanner, UpdateCard } from "./UpdateViews";

afterEach(() => {
  document.body.innerHTML = "";
});

const configured: UpdateStatus = { configured: true, channel: "production", currentVersion: "0.1.0" };
const offer: UpdateInfo = {
  version: "0.2.0",
  channel: "production",
  size: 5 * 1024 * 1024,
  notesEn: "Faster",
  notesTh: "",
};

/** Commands answering from queues: a value, or an Error to reject with. */
function fakeCommands(answers: { status?: UpdateStatus | Error; check?: (UpdateInfo | null | Error)[] }) {
  const calls: string[] = [];
  const checks = [...(answers.check ?? [])];
  const settle = <T,>(v: T | Error): Promise<T> => (v instanceof Error ? Promise.reject(v) : Promise.resolve(v));
  const pending: { download?: (v: Error | null) => void; install?: (v: Error | null) => void } = {};
  const deferred = (name: "download" | "install") =>
    new Promise<null>((resolve, reject) => {
      pending[name] = (e) => (e ? reject(e) : resolve(null));
    });
  const commands: UpdateCommands = {
    status: () => (calls.push("status"), settle(answers.status ?? configured)),
    check: () => (calls.push("check"), settle(checks.shift() ?? null)),
    download: () => (calls.push("download"), deferred("download")),
    install: () => (calls.push("install"), deferred("install")),
  };
  return { commands, calls, pending };
}

async function mount(commands: UpdateCommands, lang: Lang = "en") {
  const store = createStore({ ...initialState(), lang });
  const updates = updateController(store, commands);
  const controller = { get: () => store.get().update };
  const root = document.createElement("div");
  document.body.append(root);
  await act(async () => {
    render(
      <StoreContext.Provider value={store}>
        <UpdateBanner />
        <UpdateCard />
      </StoreContext.Provider>,
      root,
    );
    await updates.start();
  });
  const banner = () => root.querySelector('[data-testid="update-banner"]');
  const card = () => root.querySelector('[data-testid="update-card"]') as HTMLElement;
  const button = (where: Element | null, text: string) =>
    [...(where?.querySelectorAll("button") ?? [])].find((b) => b.textContent === text) as HTMLButtonElement | undefined;
  const press = async (b: HTMLButtonElement | undefined) => {
    expect(b, "button").toBeTruthy();
    await act(async () => b!.click());
  };
  return { controller, root, banner, card, button, press };
}

describe("update banner and card", () => {
  it("without a configuration: the off line, no check button, no banner, no check", async () => {
    const f = fakeCommands({ status: { configured: false, channel: "", currentVersion: "0.1.0" } });
    const m = await mount(f.commands);
    expect(m.card().textContent).toBe("UpdatesAutomatic updates are not configured in this build.");
    expect(m.card().querySelector("button")).toBeNull();
    expect(m.banner()).toBeNull();
    expect(f.calls).toEqual(["status"]);
    expect(m.controller.get().phase).toBe("off");
  });

  it("a failed status request leaves only the card's title; a failed silent check stays quiet", async () => {
    expect((await mount(fakeCommands({ status: new Error("boom") }).commands)).card().textContent).toBe("Updates");
    document.body.innerHTML = "";
    const quiet = await mount(fakeCommands({ check: [new Error("update_unavailable")] }).commands);
    expect(quiet.banner()).toBeNull();
    expect(quiet.card().querySelector('[role="alert"]')).toBeNull();
    expect(quiet.controller.get().phase).toBe("idle");
  });

  it("offers a found update with its size and notes, in Thai falling back to the English notes", async () => {
    const en = await mount(fakeCommands({ check: [offer] }).commands);
    expect(en.banner()?.getAttribute("role")).toBe("status");
    expect(en.banner()?.textContent).toContain("Version 0.2.0 is available · Download size: 5.0 MB");
    expect(en.banner()?.querySelector('[data-testid="update-notes"]')?.textContent).toBe("What's new: Faster");
    expect(en.card().textContent).toContain("Update channel: production · this version: 0.1.0");
    expect(en.card().querySelector(".hint")?.textContent).toBe("Version 0.2.0 is available");
    document.body.innerHTML = "";
    const th = await mount(fakeCommands({ check: [offer] }).commands, "th");
    expect(th.banner()?.querySelector('[data-testid="update-notes"]')?.textContent).toContain("Faster");
    document.body.innerHTML = "";
    const none = await mount(fakeCommands({ check: [{ ...offer, notesEn: "", notesTh: "" }] }).commands, "th");
    expect(none.banner()?.querySelector('[data-testid="update-notes"]')).toBeNull();
  });

  it("downloads, installs and shows a failed install in the banner, offering the download again", async () => {
    const f = fakeCommands({ check: [offer] });
    const m = await mount(f.commands);
    await m.press(m.button(m.banner(), "Download update"));
    expect(m.banner()?.textContent).toContain("Downloading and verifying…");
    expect(m.banner()?.querySelectorAll("button").length).toBe(0);
    expect(m.button(m.card(), "Check for updates")?.disabled).toBe(true);
    await act(async () => f.pending.download!(null));
    expect(m.controller.get().phase).toBe("ready");
    expect(m.banner()?.textContent).not.toContain("Download size");
    await m.press(m.button(m.banner(), "Install and restart"));
    expect(m.banner()?.querySelectorAll("button").length).toBe(0);
    await act(async () => f.pending.install!(new Error("update_jobs_running")));
    expect(m.banner()?.querySelector(".error-text")?.textContent).toBe(
      "An export is running. Install the update when it has finished.",
    );
    expect(m.card().querySelector('[role="alert"]')?.textContent).toBe(
      "An export is running. Install the update when it has finished.",
    );
    expect(m.button(m.banner(), "Download update")).toBeTruthy();
    expect(f.calls).toEqual(["status", "check", "download", "install"]);
  });

  it("manual checks: the error in the card and the banner, nothing found hides the banner, one check at a time", async () => {
    const f = fakeCommands({ check: [offer, new Error("update_bad_signature"), null] });
    const m = await mount(f.commands);
    await m.press(m.button(m.card(), "Check for updates"));
    expect(m.card().querySelector('[role="alert"]')?.textContent).toBe(
      "The update could not be verified and was NOT installed.",
    );
    expect(m.banner()?.textContent).toContain("The update could not be verified");
    const check = m.button(m.card(), "Check for updates")!;
    await act(async () => {
      check.click();
      check.click();
    });
    expect(f.calls.filter((c) => c === "check").length).toBe(3);
    expect(m.banner()).toBeNull();
    expect(m.card().textContent).toContain("You have the latest version (0.1.0).");
  });

  it("Later hides the banner until a later check finds an update", async () => {
    const m = await mount(fakeCommands({ check: [offer, offer] }).commands);
    await m.press(m.button(m.banner(), "Later"));
    expect(m.banner()).toBeNull();
    expect(m.card().querySelector(".hint")?.textContent).toBe("Version 0.2.0 is available");
    await m.press(m.button(m.card(), "Check for updates"));
    expect(m.banner()).not.toBeNull();
  });

  it("maps unknown error texts to the unreachable-server text", () => {
    const t = translator("en");
    expect(updateErrorText("update_io_error", t)).toBe("Could not save or start the update. Nothing was changed.");
    expect(updateErrorText("update_not_downloaded", t)).toBe(
      "The update has not been downloaded yet. Download it first; nothing was installed.",
    );
    expect(updateErrorText("update_not_downloaded", translator("th"))).toBe(
      "ยังไม่ได้ดาวน์โหลดอัปเดต โปรดดาวน์โหลดก่อน ไม่มีการติดตั้งใด ๆ",
    );
    for (const odd of ["", null, "Failed to fetch", "update_other", "constructor", "toString"])
      expect(updateErrorText(odd, t)).toBe(translator("en")("upd.err.update_unavailable"));
  });
});
