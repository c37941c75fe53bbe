import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toaster, type Toast } from "./toast";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("toast", () => {
  it("replaces the current one, and a newer one stays its own 7 seconds", () => {
    let shown = null as Toast | null;
    const show = toaster(
      () => shown,
      (t) => (shown = t),
    );
    show({ kind: "info", text: () => "first" });
    vi.advanceTimersByTime(6000);
    const second: Toast = { kind: "error", text: () => "second" };
    show(second);
    expect(shown).toEqual(second);
    vi.advanceTimersByTime(1000); // the first one's time is up: the second stays
    expect(shown?.text).toBe(second.text);
    vi.advanceTimersByTime(5999);
    expect(shown?.text).toBe(second.text);
    vi.advanceTimersByTime(1);
    expect(shown).toBeNull();
  });

  it("times the same text shown twice as two toasts", () => {
    let shown = null as Toast | null;
    const show = toaster(
      () => shown,
      (t) => (shown = t),
    );
    const same: Toast = { kind: "info", text: () => "same" };
    show(same);
    vi.advanceTimersByTime(5000);
    show(same);
    vi.advanceTimersByTime(2000);
    expect(shown).not.toBeNull();
  });
});
