import { describe, expect, it } from "vitest";
import { revealFailureText } from "../views/export/figures";
import { errorText, messageOf } from "./errorText";
import { translator } from "./texts";

const t = translator("en");
const texts = { bug_empty: "bug.err.bug_empty" } as const;

describe("errorText", () => {
  it.each([
    ["a known code", new Error("bug_empty"), "Please describe the problem first."],
    ["a known code given as text", "bug_empty", "Please describe the problem first."],
    ["a line of the back end's own", new Error("disk full"), t("bug.err.bug_send_failed")],
    ["a name every object has", new Error("constructor"), t("bug.err.bug_send_failed")],
    ["no failure at all", null, t("bug.err.bug_send_failed")],
  ])("reads %s", (_, failure, text) => {
    expect(errorText(t, failure, texts, "bug.err.bug_send_failed")).toBe(text);
  });

  it("fills the variables of either text, and keeps an Error's own words", () => {
    expect(revealFailureText(t, new Error("no_file_manager"), "/out/a.jpg")).toBe(
      "No file manager answered, so it cannot be shown here. It is at /out/a.jpg",
    );
    expect(revealFailureText(t, new Error("not found: /out/a.jpg"), "/out/a.jpg")).toBe(t("job.openFailed"));
    expect(messageOf(new Error("gone"))).toBe("gone");
    expect(messageOf(42)).toBe("42");
  });
});
