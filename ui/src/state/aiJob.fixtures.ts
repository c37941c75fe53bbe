// The back end's background-removal events as the page's tests send them: nothing done, nothing
// failed, unless the test says otherwise.
import type { AiDonePayload, AiProgressPayload } from "../ipc/records";

export function aiDone(p: Partial<AiDonePayload> = {}): AiDonePayload {
  return {
    jobId: 1,
    total: 1,
    done: 0,
    skippedAlpha: 0,
    hasMask: 0,
    failed: 0,
    cancelled: false,
    error: null,
    seconds: 1,
    ...p,
  };
}

export function aiProgress(p: Partial<AiProgressPayload> = {}): AiProgressPayload {
  return {
    jobId: 1,
    phase: "end",
    index: 1,
    total: 1,
    path: "",
    status: null,
    message: null,
    removedPct: 0,
    keptPct: 0,
    seconds: 0,
    ...p,
  };
}
