import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { translator, type Lang } from "../../i18n/texts";
import type { BugReportConfig, ReportInput } from "../../ipc/records";
import { StoreContext } from "../../state/hooks";
import { createStore, initialState } from "../../state/store";
import { BugReportDialog, type BugReportCommands } from "./BugReportDialog";

afterEach(() => {
  document.body.innerHTML = "";
});

function fakeCommands(config: BugReportConfig | Error, submitAnswer: string | Error = "rep-1") {
  const calls: unknown[][] = [];
  const settle = <T,>(v: T | Error): Promise<T> => (v instanceof Error ? Promise.reject(v) : Promise.resolve(v));
  const commands: BugReportCommands = {
    config: () => settle(config),
    preview: (input: ReportInput) => (calls.push(["preview", input]), Promise.resolve(`REPORT ${input.description}`)),
    save: (report) => (calls.push(["save", report]), Promise.resolve("/desk/RW-Lumeto-bug-report-1.json")),
    openMail: (report, saved) => (calls.push(["mail", report, saved]), Promise.resolve(null)),
    submit: (report) => (calls.push(["submit", report]), settle(submitAnswer)),
    reveal: (path) => (calls.push(["reveal", path]), Promise.resolve(null)),
  };
  return { commands, calls };
}

async function mount(commands: BugReportCommands, lang: Lang = "en") {
  const t = translator(lang);
  const store = createStore({ ...initialState(), lang });
  const root = document.createElement("div");
  document.body.append(root);
  let closed = 0;
  await act(async () => {
    render(
      <StoreContext.Provider value={store}>
        <BugReportDialog onClose={() => closed++} commands={commands} />
      </StoreContext.Provider>,
      root,
    );
  });
  const button = (text: string) => [...root.querySelectorAll("button")].find((b) => b.textContent === text);
  const press = async (text: string) => {
    const b = button(text);
    expect(b, text).toBeTruthy();
    await act(async () => b!.click());
  };
  const type = async (index: number, value: string) => {
    const box = root.querySelectorAll("textarea")[index];
    await act(async () => {
      box.value = value;
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };
  const tick = async (label: string) => {
    const box = [...root.querySelectorAll("label.check")]
      .find((l) => l.textContent?.includes(label))!
      .querySelector("input")!;
    await act(async () => box.click());
  };
  return { root, t, button, press, type, tick, closed: () => closed };
}

describe("the bug-report dialog", () => {
  it("previews, saves, mails with the saved path and sends only after consent", async () => {
    const { commands, calls } = fakeCommands({ endpoint: true, supportEmail: "s@e.com" });
    const d = await mount(commands);
    expect(d.button("Preview exactly what will be shared")!.disabled).toBe(true);
    await d.type(0, "   ");
    expect(d.button("Preview exactly what will be shared")!.disabled).toBe(true);
    await d.type(0, " It broke ");
    await d.press("Preview exactly what will be shared");
    expect(calls[0]).toEqual([
      "preview",
      { description: " It broke ", steps: "", includeDiagnostics: false, lang: "en" },
    ]);
    expect(d.root.querySelector('[data-testid="bug-preview"]')!.textContent).toBe("REPORT  It broke ");

    await d.press("Email support");
    expect(calls.at(-1)).toEqual(["mail", "REPORT  It broke ", null]);
    await d.press("Save report file");
    expect(d.root.querySelector('[role="status"]')!.textContent).toBe(
      "Saved: /desk/RW-Lumeto-bug-report-1.json. Attach this file to your email.",
    );
    await d.press("Email support");
    expect(calls.at(-1)).toEqual(["mail", "REPORT  It broke ", "/desk/RW-Lumeto-bug-report-1.json"]);

    expect(d.button("Send report")!.disabled).toBe(true);
    await d.tick("I have read the preview");
    await d.press("Send report");
    expect(calls.at(-1)).toEqual(["submit", "REPORT  It broke "]);
    expect(d.root.querySelector('[role="status"]')!.textContent).toBe(
      "The server confirmed it received your report. Thank you. Reference: rep-1",
    );

    // An edit takes the preview, its buttons and the consent away; the saved path stays.
    await d.tick("Include diagnostic log");
    expect(d.root.querySelector('[data-testid="bug-preview"]')).toBeNull();
    expect(d.button("Send report")).toBeUndefined();
    await d.press("Preview exactly what will be shared");
    expect(calls.at(-1)).toEqual([
      "preview",
      { description: " It broke ", steps: "", includeDiagnostics: true, lang: "en" },
    ]);
    expect(d.button("Send report")!.disabled).toBe(true);
    expect(d.button("Show file")).toBeTruthy();
  });

  it("shows failures by their codes, a blank reference as not received, and no sending without an endpoint", async () => {
    const blank = fakeCommands({ endpoint: true, supportEmail: "s@e.com" }, " ");
    const d = await mount(blank.commands, "th");
    await d.type(0, "x");
    await d.press(d.t("bug.preview"));
    await d.tick(d.t("bug.consent"));
    await d.press(d.t("bug.send"));
    expect(d.root.querySelector('[role="alert"]')!.textContent).toBe(d.t("bug.err.bug_send_failed"));
    expect(d.root.querySelector('[role="status"]')).toBeNull();

    const failing = fakeCommands({ endpoint: true, supportEmail: "s@e.com" }, new Error("task 3 panicked"));
    failing.commands.save = () => Promise.reject(new Error("bug_save_failed"));
    document.body.innerHTML = "";
    const f = await mount(failing.commands);
    await f.type(0, "x");
    await f.press("Preview exactly what will be shared");
    await f.press("Save report file");
    expect(f.root.querySelector('[role="alert"]')!.textContent).toBe("Could not save the file.");
    await f.tick("I have read the preview");
    await f.press("Send report");
    expect(f.root.querySelector('[role="alert"]')!.textContent).toBe(f.t("bug.err.bug_send_failed"));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(f.closed()).toBe(1);

    // Without a service: no consent and no sending, the notice (naming the support address when the
    // build has one), and saving and the mail draft as ever.
    for (const [supportEmail, notice] of [
      [
        "help@example.com",
        "Online sending is not set up in this build. Save the file and email it to help@example.com.",
      ],
      ["", f.t("bug.noEndpointNoMail")],
    ]) {
      const offline = fakeCommands({ endpoint: false, supportEmail });
      document.body.innerHTML = "";
      const o = await mount(offline.commands);
      await o.type(0, "x");
      await o.press("Preview exactly what will be shared");
      expect(o.button("Send report"), supportEmail).toBeUndefined();
      expect(o.root.textContent).not.toContain("I have read the preview");
      expect(o.root.querySelector('[data-testid="bug-no-endpoint"]')!.textContent).toBe(notice);
      await o.press("Save report file");
      await o.press("Email support");
      expect(offline.calls.map((c) => c[0]).slice(1)).toEqual(["save", "mail"]);
    }
  });
});
