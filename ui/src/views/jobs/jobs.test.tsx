import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useTransport, webkitTransport } from "../../ipc/host";
import type { ItemOutcome, JobRecord } from "../../ipc/records";
import { StoreContext } from "../../state/hooks";
import { idleJob } from "../../state/jobs";
import { createStore, initialState } from "../../state/store";
import { JobsView } from "./JobsView";

const outcome = (index: number, ok: boolean): ItemOutcome => ({
  index,
  input: `/in/p${index}.jpg`,
  ok,
  output: ok ? `/out/p${index}.jpg` : null,
  error: ok ? null : "Not a picture",
  errorKind: ok ? null : "corrupt",
  inWidth: index === 0 ? 0 : 10,
  inHeight: 10,
  inBytes: 100,
  outWidth: 5,
  outHeight: 5,
  outBytes: 150,
  renamed: index === 1,
  qualityUsed: null,
  targetMissed: false,
  refineNote: null,
  autocenterNote: null,
  elapsedMs: 1,
});
const record = (id: number, patch: Partial<JobRecord>): JobRecord => ({
  id,
  startedAt: 1_700_000_000 + id,
  finishedAt: 1_700_000_010 + id,
  total: 10,
  succeeded: 10,
  failed: 0,
  skipped: 0,
  aborted: 0,
  cancelled: false,
  elapsedMs: 2000,
  inputBytes: 1000,
  outputBytes: 500,
  outDir: "/out",
  reportPath: null,
  ...patch,
});

let root: HTMLElement;
beforeEach(() => {
  const history = [
    record(3, { cancelled: true, failed: 2, succeeded: 2, skipped: 6 }),
    record(2, { failed: 1, succeeded: 9 }),
    record(1, {}),
  ];
  useTransport(
    webkitTransport({
      postMessage: async (text: string) => {
        const msg = JSON.parse(text);
        if (msg.cmd === "list_history") return JSON.stringify(history);
        throw new Error("not here");
      },
    }),
  );
  root = document.createElement("div");
  document.body.append(root);
});
afterEach(() => {
  act(() => render(null, root));
  root.remove();
  useTransport(null);
});

async function show(job = idleJob()) {
  const store = createStore({ ...initialState(), lang: "en", job });
  act(() =>
    render(
      <StoreContext.Provider value={store}>
        <JobsView />
      </StoreContext.Provider>,
      root,
    ),
  );
  for (let i = 0; i < 5; i++) await act(async () => await Promise.resolve());
}
const text = () => root.textContent ?? "";
const buttons = (re: RegExp) => [...root.querySelectorAll("button")].filter((b) => re.test(b.textContent ?? ""));

describe("Batch Jobs", () => {
  it("lists the 300 newest results and the first 200 failures of a big job", async () => {
    const recent = Array.from({ length: 450 }, (_, i) => outcome(449 - i, i % 2 === 0));
    const failures = Array.from({ length: 250 }, (_, i) => outcome(i, false));
    await show({
      ...idleJob(),
      status: "done",
      id: 9,
      total: 450,
      done: 200,
      failed: 250,
      recent,
      failures,
      outDir: "/out",
    });
    expect(root.querySelectorAll("[data-testid=jobs-results] tbody tr").length).toBe(300);
    expect(root.querySelectorAll("[data-testid=jobs-failures] li").length).toBe(200);
    expect(text()).toContain("Showing the first 300 results.");
    const rows = [...root.querySelectorAll("[data-testid=jobs-results] tbody tr")].map((r) =>
      [...r.children].map((c) => c.textContent),
    );
    expect(rows[0]).toEqual(["p449.jpg → p449.jpg", "10×10 · 100 B", "5×5 · 150 B", "+50%"]);
    expect(rows[1]).toEqual(["p448.jpgNot a picture", "10×10 · 100 B", "–", "–"]);
  });

  it("counts a cancelled job with failures as cancelled, and opens one entry at a time", async () => {
    await show();
    // The history lists earlier exports: "nothing started yet" would contradict it.
    expect(text()).not.toContain("No export has been started yet.");
    expect(buttons(/^(All|Finished|With errors|Cancelled) · /).map((b) => b.textContent)).toEqual([
      "All · 3",
      "Finished · 1",
      "With errors · 1",
      "Cancelled · 1",
    ]);
    const [third, second] = buttons(/^#/);
    act(() => third.click());
    expect(third.getAttribute("aria-expanded")).toBe("true");
    expect(text()).toContain("No error report for this job.");
    act(() => second.click());
    expect(buttons(/^#/).map((b) => b.getAttribute("aria-expanded"))).toEqual(["false", "true", "false"]);
    act(() => buttons(/^With errors/)[0].click());
    expect(buttons(/^#/).map((b) => b.textContent?.slice(0, 2))).toEqual(["#2"]);
  });

  it("names the report by what it holds and says why a folder could not be shown", async () => {
    const reveals: string[] = [];
    useTransport(
      webkitTransport({
        postMessage: async (text: string) => {
          const msg = JSON.parse(text);
          if (msg.cmd === "list_history")
            return JSON.stringify([record(2, { failed: 1, succeeded: 9, reportPath: "/r/2.txt" })]);
          if (msg.cmd === "reveal_in_finder") {
            reveals.push(msg.args.path);
            throw new Error(msg.args.path === "/out" ? "no_file_manager" : `not found: ${msg.args.path}`);
          }
          throw new Error("not here");
        },
      }),
    );
    await show({ ...idleJob(), status: "done", id: 3, total: 2, done: 2, outDir: "/out", reportPath: "/r/3.txt" });
    expect(buttons(/report file$/).map((b) => b.textContent)).toEqual(["Show report file"]);
    await act(async () => buttons(/^Show output folder$/)[0].click());
    for (let i = 0; i < 3; i++) await act(async () => await Promise.resolve());
    expect(text()).toContain("No file manager answered, so it cannot be shown here. It is at /out");
    expect(text()).not.toContain("moved or deleted");
    act(() => buttons(/^#2/)[0].click());
    expect(buttons(/report file$/).map((b) => b.textContent)).toEqual(["Show report file", "Show error report file"]);
    await act(async () => buttons(/^Show error report file$/)[0].click());
    for (let i = 0; i < 3; i++) await act(async () => await Promise.resolve());
    expect(text()).toContain("Could not open it. The folder or file may have been moved or deleted.");
    expect(reveals).toEqual(["/out", "/r/2.txt"]);
  });

  it("says that no export has been started while the history is empty", async () => {
    useTransport(
      webkitTransport({
        postMessage: async (text: string) =>
          JSON.parse(text).cmd === "list_history" ? "[]" : Promise.reject(new Error("not here")),
      }),
    );
    await show();
    expect(text()).toContain("No export has been started yet.");
  });
});
