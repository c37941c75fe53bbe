import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { createStore, initialState } from "../state/store";
import { AppRoot } from "./AppRoot";

afterEach(() => {
  document.body.innerHTML = "";
  localStorage.clear();
});

function mount(store = createStore(initialState())) {
  const root = document.createElement("div");
  document.body.append(root);
  act(() => render(<AppRoot store={store} />, root));
  return { root, store };
}

describe("frame", () => {
  it("shows the sidebar views in order, in the page's language, the Workspace first", () => {
    const { root } = mount();
    const labels = [...root.querySelectorAll("nav button")].map((b) => b.textContent);
    expect(labels).toEqual(["พื้นที่ทำงาน", "AI Studio", "งานแบบชุด", "วิธีใช้", "ตั้งค่า"]);
    expect(root.querySelector('[aria-current="page"]')?.textContent).toBe("พื้นที่ทำงาน");
    expect(root.querySelector("main h1")?.textContent).toBe("พื้นที่ทำงาน");
    expect(document.documentElement.lang).toBe("th");
  });

  it("switches the view from the sidebar and re-renders in a new language at once", () => {
    const { root, store } = mount();
    act(() => (root.querySelector('[data-testid="nav-settings"]') as HTMLButtonElement).click());
    expect(store.get().view).toBe("settings");
    expect(root.querySelector("main h1")?.textContent).toBe("ตั้งค่า");
    act(() => store.set({ lang: "en" }));
    expect(root.querySelector("main h1")?.textContent).toBe("Settings");
    expect(root.querySelector('[aria-current="page"]')?.textContent).toBe("Settings");
    expect(document.documentElement.lang).toBe("en");
    expect(localStorage.getItem("lumeto.lang")).toBe('"en"');
  });
});
