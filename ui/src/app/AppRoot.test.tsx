import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deliverEvent, DRAG_EVENT, useTransport, webkitTransport } from "../ipc/host";
import type { SystemInfo } from "../ipc/records";
import { importPaths } from "../state/actions";
import { createStore, initialState } from "../state/store";
import { AppRoot } from "./AppRoot";

const info: SystemInfo = {
  appVersion: "0.1.0",
  os: "linux",
  arch: "x86_64",
  cores: 8,
  totalRamBytes: 16 * 1024 ** 3,
  memoryBudgetBytes: 4 * 1024 ** 3,
  defaultWorkers: 4,
  dataDir: "/d",
  logDir: "/home/u/.local/state/com.rwbrightel.lumeto/logs",
  cacheDir: "/c",
  cacheSizeBytes: 1536,
};

// A back end that answers get_system_info and scan_paths and refuses what it does not have, as a
// back end without the command does; it counts what was asked.
let asked: string[];
let answers: Record<string, unknown>;
beforeEach(() => {
  asked = [];
  answers = {
    get_system_info: info,
    clear_thumb_cache: null,
    scan_paths: {
      items: [{ path: "/p/a.jpg", name: "a.jpg", width: 40, height: 30, sizeBytes: 2048, format: "jpeg", modified: 0 }],
      rejected: [],
    },
  };
  useTransport(
    webkitTransport({
      postMessage: async (text: string) => {
        const msg = JSON.parse(text);
        if (msg.kind !== "invoke") return "null";
        asked.push(msg.cmd);
        if (!(msg.cmd in answers)) throw new Error(`Command ${msg.cmd} not found`);
        return JSON.stringify(answers[msg.cmd]);
      },
    }),
  );
});
const mounted: HTMLElement[] = [];
afterEach(() => {
  for (const root of mounted.splice(0)) act(() => render(null, root));
  document.body.innerHTML = "";
  localStorage.clear();
  useTransport(null);
  vi.useRealTimers();
});

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => await Promise.resolve());
}

async function mount(store = createStore(initialState())) {
  const root = document.createElement("div");
  document.body.append(root);
  mounted.push(root);
  act(() => render(<AppRoot store={store} />, root));
  await settle();
  return { root, store };
}

const button = (root: Element, text: string) =>
  [...root.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement;

describe("frame", () => {
  it("shows the sidebar views in order, in the page's language, the Workspace first", async () => {
    const { root } = await mount();
    const labels = [...root.querySelectorAll("nav button")].map((b) => b.textContent);
    expect(labels).toEqual(["พื้นที่ทำงาน", "AI Studio", "งานแบบชุด", "วิธีใช้", "ตั้งค่า"]);
    expect(root.querySelector('[aria-current="page"]')?.textContent).toBe("พื้นที่ทำงาน");
    expect(root.querySelector("main h1")?.textContent).toBe("ยังไม่มีภาพ");
    expect(document.documentElement.lang).toBe("th");
    expect(root.querySelector(".sidebar-footer")?.textContent).toBe("v0.1.0");
  });

  it("asks once at start whether a test run names the output folder, and keeps the stored one otherwise", async () => {
    for (const [answer, expected] of [
      ["/srv/out", "/srv/out"],
      [null, "/kept"],
      ["", "/kept"],
    ] as const) {
      asked = [];
      answers.test_output_dir = answer;
      const { store } = await mount(createStore({ ...initialState(), outDir: "/kept" }));
      expect(store.get().outDir, String(answer)).toBe(expected);
      expect(asked.filter((c) => c === "test_output_dir")).toHaveLength(1);
    }
    // A back end without the command leaves the page working, with the stored folder.
    delete answers.test_output_dir;
    const { store, root } = await mount(createStore({ ...initialState(), outDir: "/kept" }));
    expect(store.get().outDir).toBe("/kept");
    expect(root.querySelector("nav")).not.toBeNull();
  });

  it("switches the view from the sidebar and re-renders in a new language at once", async () => {
    const { root, store } = await mount();
    act(() => (root.querySelector('[data-testid="nav-settings"]') as HTMLButtonElement).click());
    expect(store.get().view).toBe("settings");
    expect(root.querySelector("main h1")?.textContent).toBe("ตั้งค่า");
    act(() => store.set({ lang: "en" }));
    expect(root.querySelector("main h1")?.textContent).toBe("Settings");
    expect(root.querySelector('[aria-current="page"]')?.textContent).toBe("Settings");
    expect(document.documentElement.lang).toBe("en");
    expect(localStorage.getItem("lumeto.lang")).toBe('"en"');
  });

  it("follows the system's dark preference while the theme is system, and the choice otherwise", async () => {
    let dark = false;
    const listeners = new Set<() => void>();
    vi.stubGlobal("matchMedia", () => ({
      get matches() {
        return dark;
      },
      addEventListener: (_: string, l: () => void) => listeners.add(l),
      removeEventListener: (_: string, l: () => void) => listeners.delete(l),
    }));
    const { store } = await mount();
    expect(document.documentElement.dataset.theme).toBe("light");
    dark = true;
    act(() => listeners.forEach((l) => l()));
    expect(document.documentElement.dataset.theme).toBe("dark");
    act(() => store.set({ theme: "light" }));
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(listeners.size).toBe(0);
    vi.unstubAllGlobals();
  });

  it("imports files dropped while Settings shows in the Workspace, and hides the overlay on leave", async () => {
    const { root, store } = await mount(createStore({ ...initialState(), view: "settings", lang: "en" }));
    const drag = (type: string, paths: string[]) =>
      act(() => deliverEvent(DRAG_EVENT, JSON.stringify({ type, paths, position: { x: 1, y: 1 } })));
    drag("enter", ["/p"]);
    expect(root.querySelector('[data-testid="drop-overlay"]')?.textContent).toBe("Drop to import");
    drag("leave", []);
    expect(root.querySelector('[data-testid="drop-overlay"]')).toBeNull();
    expect(store.get().view).toBe("settings");
    drag("enter", ["/p"]);
    drag("drop", ["/p"]);
    await settle();
    expect(store.get().view).toBe("workspace");
    expect(root.querySelector('[data-testid="pictures"]')?.textContent).toContain("a.jpg");
    expect(root.querySelector('[data-testid="notice"]')?.textContent).toBe("Imported 1 image(s)");
    expect(asked.filter((c) => c === "scan_paths")).toHaveLength(1);
  });

  it("shows a notice made before a change of language in the new language", async () => {
    answers.scan_paths = { items: [], rejected: [{ path: "/p/x.txt", name: "x.txt", reason: "not a picture" }] };
    const { root, store } = await mount(createStore({ ...initialState(), lang: "en" }));
    const notice = () => root.querySelector('[data-testid="notice"] .ws-notice-text')?.textContent;
    await act(() => importPaths(store, ["/p"]));
    expect(notice()).toBe("Imported 0 image(s) · 1 file(s) could not be imported");
    act(() => store.set({ lang: "th" }));
    expect(notice()).toBe("นำเข้าแล้ว 0 ภาพ · นำเข้าไม่ได้ 1 ไฟล์");
    act(() => store.set({ lang: "en" }));
    expect(notice()).toBe("Imported 0 image(s) · 1 file(s) could not be imported");
  });
});

describe("settings", () => {
  it("shows the back end's facts, Auto with its worker count, and stores a chosen count", async () => {
    const { root, store } = await mount(createStore({ ...initialState(), view: "settings", lang: "en" }));
    const facts = root.querySelector('[data-testid="system-facts"]')!.textContent;
    expect(facts).toContain("linux · x86_64 · 8 cores");
    expect(facts).toContain("16.0 GB");
    expect(root.querySelector("#set-workers option")?.textContent).toBe("Auto (4)");
    const select = root.querySelector("#set-workers") as HTMLSelectElement;
    select.value = "6";
    act(() => {
      select.dispatchEvent(new Event("change"));
    });
    expect(store.get().workers).toBe(6);
    expect(localStorage.getItem("lumeto.workers")).toBe("6");
  });

  it("shows … and plain Auto while the system facts are missing", async () => {
    delete answers.get_system_info;
    const { root } = await mount(createStore({ ...initialState(), view: "settings", lang: "en" }));
    expect(root.querySelector("#set-workers option")?.textContent).toBe("Auto");
    expect(root.querySelector('[data-testid="system-facts"] dd')?.textContent).toBe("…");
  });

  it("asks for the memory at once and every 2 seconds while shown, and no longer after leaving", async () => {
    vi.useFakeTimers();
    const { root } = await mount(createStore({ ...initialState(), view: "settings", lang: "en" }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10000);
    });
    expect(asked.filter((c) => c === "process_memory")).toHaveLength(6);
    act(() => button(root, "Help").click());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10000);
    });
    expect(asked.filter((c) => c === "process_memory")).toHaveLength(6);
  });

  it("asks the system facts again after clearing the preview cache", async () => {
    const { root } = await mount(createStore({ ...initialState(), view: "settings", lang: "en" }));
    answers.get_system_info = { ...info, cacheSizeBytes: 0 };
    act(() => button(root, "Clear").click());
    await settle();
    expect(asked.filter((c) => c === "get_system_info").length).toBeGreaterThanOrEqual(3);
    expect(root.querySelector('[data-testid="system-facts"]')!.textContent).toContain("0 B");
  });
});

describe("presets", () => {
  it("marks the preset in use and applies one with the aspect kept, taking the user to the Edit tab", async () => {
    const store = createStore({ ...initialState(), view: "presets", lang: "en", tab: "export" });
    store.set({ options: { ...store.get().options, mode: "pad", quality: 70 } });
    const { root } = await mount(store);
    expect(root.querySelector(".in-use")).toBeNull();
    act(() => (root.querySelector('[data-testid="preset-w1920"] button') as HTMLButtonElement).click());
    expect(store.get()).toMatchObject({ view: "workspace", tab: "edit" });
    expect(store.get().options).toMatchObject({
      width: 1920,
      height: 1080,
      keepAspect: true,
      mode: "fit",
      quality: 70,
    });
    act(() => store.set({ view: "presets" }));
    expect(root.querySelector(".in-use")?.getAttribute("data-testid")).toBe("preset-w1920");
    expect(root.querySelector(".in-use button")?.textContent).toBe("In use · Use in Workspace");
  });
});
