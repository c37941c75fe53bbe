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
    show({ kind: "info", text: "first" });
    vi.advanceTimersByTime(6000);
    show({ kind: "error", text: "second" });
    expect(shown).toEqual({ kind: "error", text: "second" });
    vi.advanceTimersByTime(1000); // the first one's time is up: the second stays
    expect(shown?.text).toBe("second");
    vi.advanceTimersByTime(5999);
    expect(shown?.text).toBe("second");
    vi.advanceTimersByTime(1);
    expect(shown).toBeNull();
  });

  it("times the same text shown twice as two toasts", () => {
    let shown = null as Toast | null;
    const show = toaster(
      () => shown,
      (t) => (shown = t),
    );
    show({ kind: "info", text: "same" });
    vi.advanceTimersByTime(5000);
    show({ kind: "info", text: "same" });
    vi.advanceTimersByTime(2000);
    expect(shown).not.toBeNull();
  });
});
