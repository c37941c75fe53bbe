// Checks the page can run on its own when the host opens it for a self-test: the outside world
// stays shut (navigation, new windows) and a burst of host events arrives whole and in order.
import { invoke } from "../ipc/commands";
import { invokeRaw, listen, requestSelftestBurst } from "../ipc/host";

export const BURST_EVENT = "selftest-burst";

export interface BurstState {
  received: number;
  inOrder: boolean;
  /** From the first event to the last. */
  spanMs: number;
  /** The longest the page's own thread was kept from a 10 ms timer while the burst arrived. */
  maxStallMs: number;
  /** How long a command sent at the first event took to come back; -1 until it did. */
  commandMs: number;
}

export const emptyBurst: BurstState = { received: 0, inOrder: true, spanMs: 0, maxStallMs: 0, commandMs: -1 };

/** Counts burst events; `seq` must rise by one from 0, and the page and the host must keep answering meanwhile. */
export function trackBurst(onChange: (s: BurstState) => void): () => void {
  const state: BurstState = { ...emptyBurst };
  let first = 0;
  let lastTick = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let total = 0;
  // The thread is watched from the first event until one tick after the last.
  const tick = () => {
    const now = performance.now();
    state.maxStallMs = Math.max(state.maxStallMs, Math.round(now - lastTick - 10));
    lastTick = now;
    if (state.received < total) {
      timer = setTimeout(tick, 10);
    } else {
      onChange({ ...state });
    }
  };
  const stop = listen<{ seq: number; total: number }>(BURST_EVENT, (p) => {
    const now = performance.now();
    if (p.seq === 0) {
      Object.assign(state, emptyBurst);
      first = lastTick = now;
      total = p.total;
      clearTimeout(timer);
      timer = setTimeout(tick, 10);
      // The answer may come after the last event: it is reported on its own then.
      invoke("get_system_info").then(
        () => {
          state.commandMs = Math.round(performance.now() - now);
          onChange({ ...state });
        },
        () => undefined,
      );
    }
    if (p.seq !== state.received) state.inOrder = false;
    state.received += 1;
    state.spanMs = Math.round(now - first);
    if (state.received % 250 === 0 || state.received === total) onChange({ ...state });
  });
  return () => {
    stop();
    clearTimeout(timer);
  };
}

/** Asks the host for `count` burst events (a host opened without self-test refuses). */
export function requestBurst(count: number): Promise<unknown> {
  return requestSelftestBurst(count);
}

/** Tries to fetch, open a window and leave the page; all three must be refused. */
export async function tryEscape(): Promise<{ fetchOwn: string; windowOpen: string; stayed: boolean }> {
  // The window carries commands outside fetch, so even the page's own files are out of reach.
  let fetchOwn = "fetched";
  try {
    await fetch("/index.html");
  } catch {
    fetchOwn = "refused";
  }
  let windowOpen = "null";
  try {
    const w = window.open("https://example.invalid/", "_blank");
    windowOpen = w === null ? "null" : "opened";
  } catch (e) {
    windowOpen = `threw: ${String(e)}`;
  }
  const marker = `lumeto-${Math.random()}`;
  (window as unknown as Record<string, unknown>).__lumetoStay = marker;
  window.location.href = "https://example.invalid/";
  await new Promise((r) => setTimeout(r, 800));
  const stayed = (window as unknown as Record<string, unknown>).__lumetoStay === marker;
  return { fetchOwn, windowOpen, stayed };
}

/** An answer and a refusal of a command that runs on a worker thread, as the page received them. */
export async function tryWorkerReplies(): Promise<{ workerAnswer: string; workerError: string }> {
  const workerAnswer = await invoke("scan_paths", { paths: [], recursive: false }).then(
    (r) => JSON.stringify(r),
    (e: Error) => `failed: ${e.message}`,
  );
  const workerError = await invokeRaw("scan_paths", { paths: "not a list", recursive: false }).then(
    () => "answered",
    (e: Error) => e.message,
  );
  return { workerAnswer, workerError };
}

/** The centre of each control, in the window's pixels, for a test that works the window from
 * outside: found by test id, so the page may move them. */
export function controlCentres(ids: readonly string[]): Record<string, [number, number] | null> {
  const scale = window.devicePixelRatio || 1;
  return Object.fromEntries(
    ids.map((id) => {
      const box = document.querySelector(`[data-testid="${id}"]`)?.getBoundingClientRect();
      return [
        id,
        box ? [Math.round((box.left + box.width / 2) * scale), Math.round((box.top + box.height / 2) * scale)] : null,
      ];
    }),
  );
}
