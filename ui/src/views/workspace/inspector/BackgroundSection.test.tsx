import { render } from "preact";
import { act } from "preact/test-utils";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it } from "vitest";
import type { AiDonePayload, AiProgressPayload, AiStatus, InputItem } from "../../../ipc/records";
import { aiJobController } from "../../../state/aiJob";
import { aiDone, aiProgress } from "../../../state/aiJob.fixtures";
import { StoreContext, useShared } from "../../../state/hooks";
import { createStore, initialState } from "../../../state/store";
import { BackgroundSection } from "./BackgroundSection";

const following: (() => void)[] = [];
afterEach(() => {
  for (const stop of following.splice(0)) stop();
  document.body.innerHTML = "";
});

const ready: AiStatus = {
  engine: "mediapipe",
  personOnly: true,
  available: true,
  reason: null,
  notice: "",
  modelLoaded: true,
  provider: "cpu",
  modelPath: null,
  jobRunning: false,
  devBuild: false,
};
const item = (i: number): InputItem => ({
  path: `/p/pic-${i}.jpg`,
  name: `pic-${i}.jpg`,
  sizeBytes: 1,
  width: 10,
  height: 10,
  format: "jpeg",
  modified: 0,
});

async function mount({ status = ready, masks = 0, count = 10 } = {}) {
  const pictures = Array.from({ length: count }, (_, i) => item(i + 1));
  const store = createStore({
    ...initialState(),
    lang: "en",
    pictures,
    active: pictures[0].path,
    maskStatus: Object.fromEntries(pictures.map((p, i) => [p.path, i < masks])),
  });
  const started: [string[], boolean][] = [];
  const cancels: number[] = [];
  let progress: (p: AiProgressPayload) => void = () => undefined;
  let done: (p: AiDonePayload) => void = () => undefined;
  let answer: (id: number) => void = () => undefined;
  const stopFollowing = aiJobController(store, {
    status: () => Promise.resolve(status),
    start: (paths, overwrite) => (started.push([paths, overwrite]), new Promise((r) => (answer = r))),
    cancel: (id) => (cancels.push(id), Promise.resolve(true)),
    onProgress: (h) => ((progress = h), () => undefined),
    onDone: (h) => ((done = h), () => undefined),
  }).follow();
  following.push(stopFollowing);
  const root = document.createElement("div");
  document.body.append(root);
  // The recipe lives in the store, as in the Inspector: the section may go and come back.
  let show: (shown: boolean) => void = () => undefined;
  function Host() {
    const value = useShared((s) => s.edit.refine);
    const [shown, setShown] = useState(true);
    show = setShown;
    if (!shown) return null;
    return (
      <BackgroundSection
        open
        onOpen={() => undefined}
        fold={() => [false, () => undefined]}
        format="png"
        active={pictures[0]}
        scope={pictures}
        value={value}
        change={(next) => {
          const edit = store.get().edit;
          store.set({ edit: { ...edit, refine: next(edit.refine) } });
        }}
      />
    );
  }
  await act(async () => {
    render(
      <StoreContext.Provider value={store}>
        <Host />
      </StoreContext.Provider>,
      root,
    );
  });
  const button = (text: string | RegExp) =>
    [...root.querySelectorAll("button")].find((b) =>
      typeof text === "string" ? b.textContent === text : text.test(b.textContent ?? ""),
    ) as HTMLButtonElement | undefined;
  const press = async (text: string | RegExp) => {
    const b = button(text);
    expect(b, String(text)).toBeTruthy();
    await act(async () => b!.click());
  };
  const finish = (p: Partial<AiDonePayload>) => act(() => done(aiDone({ total: count, ...p })));
  const end = (path: string, status: AiProgressPayload["status"], message: string | null = null) =>
    act(() => progress(aiProgress({ total: count, path, status, message })));
  const toggle = () => act(() => (root.querySelector(".insp-switch") as HTMLInputElement).click());
  const shown = (on: boolean) => show(on);
  const leaveAndReturn = async () => {
    await act(() => show(false));
    await act(() => show(true));
  };
  return {
    root,
    store,
    started,
    cancels,
    button,
    press,
    finish,
    end,
    toggle,
    show: shown,
    leaveAndReturn,
    answer: (id: number) => act(async () => answer(id)),
    refine: () => store.get().edit.refine,
  };
}

describe("the background section", () => {
  it("asks before replacing masks, and can keep them", async () => {
    const m = await mount({ masks: 3 });
    await m.press("Remove person background of all (10)");
    expect(m.root.querySelector('[role="alertdialog"]')?.textContent).toContain("3 image(s) already have a mask.");
    await m.press("Only images without a mask");
    expect(m.started).toEqual([[m.store.get().pictures.map((p) => p.path), false]]);
    expect(m.root.querySelector('[role="alertdialog"]')).toBeNull();
  });

  it("follows the job: cancel only once the id is known, once; finished pictures turn the tool on", async () => {
    const m = await mount();
    await m.press("Remove person background of this image");
    expect(m.button("Cancel")?.disabled).toBe(true);
    await m.answer(1);
    await m.press("Cancel");
    expect(m.button("Cancelling…")?.disabled).toBe(true);
    expect(m.cancels).toEqual([1]);
    await m.end("/p/pic-1.jpg", "done");
    await m.end("/p/pic-2.jpg", "done");
    expect(m.store.get().maskVersion).toBe(2);
    await m.finish({ done: 2, cancelled: true });
    expect(m.root.textContent).toContain("Cancelled. 2 image(s) were finished.");
    expect(m.refine().enabled).toBe(true);
  });

  it("turns the tool on once per finished job; the user's later choice stays when the section returns", async () => {
    const m = await mount();
    await m.press("Remove person background of all (10)");
    await m.answer(1);
    await m.finish({ done: 10 });
    expect(m.refine().enabled).toBe(true);
    await m.toggle();
    expect(m.refine().enabled).toBe(false);
    await m.leaveAndReturn();
    expect(m.refine().enabled).toBe(false);
    // The next job's result turns it on again, also when it arrives while the section is away.
    await m.press("Remove person background of all (10)");
    await m.answer(2);
    await act(() => m.show(false));
    await m.finish({ jobId: 2, done: 4 });
    expect(m.refine().enabled).toBe(true);
    await act(() => m.show(true));
    expect(m.refine().enabled).toBe(true);
    expect((m.root.querySelector(".insp-switch") as HTMLInputElement).checked).toBe(true);
  });

  it("names the first three failures and lists all in the tooltip", async () => {
    const m = await mount();
    await m.press("Remove person background of all (10)");
    await m.answer(1);
    for (let i = 1; i <= 5; i++) await m.end(`/p/pic-${i}.jpg`, "failed", `bad ${i}`);
    await m.finish({ done: 0, failed: 5 });
    const notice = m.root.querySelector(".bg-notice.is-error") as HTMLElement;
    expect(notice.textContent).toBe("0 done, 5 could not be processed (pic-1.jpg, pic-2.jpg, pic-3.jpg).");
    expect(notice.title.split("\n")).toEqual([1, 2, 3, 4, 5].map((i) => `pic-${i}.jpg: bad ${i}`));
    expect(m.refine().enabled).toBe(false);
  });

  it("hides the AI step without an engine and numbers the brush step 1", async () => {
    const m = await mount({ status: { ...ready, engine: "none", available: false } });
    await act(async () => undefined);
    expect(m.button(/Remove person background/)).toBeUndefined();
    expect([...m.root.querySelectorAll(".bg-step-title")].map((h) => h.textContent)).toEqual(["1Keep the details"]);
    await m.press("Eraser");
    expect(m.store.get().maskEditor).toEqual({ path: "/p/pic-1.jpg", tool: "erase", sizePct: 45 });
  });
});
