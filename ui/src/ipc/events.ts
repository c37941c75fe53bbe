// The back end's events by name with their payloads, as its declarations give them. Each
// subscription returns the means to stop listening.
import type { AiDonePayload, AiProgressPayload, BatchDonePayload, BatchProgressPayload, Events } from "./contract.gen";
import { listen } from "./host";

export type EventName = keyof Events;

export function onEvent<K extends EventName>(name: K, handler: (payload: Events[K]) => void): () => void {
  return listen(name, handler);
}

export const onBatchProgress = (h: (p: BatchProgressPayload) => void) => onEvent("lumeto-batch", h);
export const onBatchDone = (h: (p: BatchDonePayload) => void) => onEvent("lumeto-batch-done", h);
export const onAiProgress = (h: (p: AiProgressPayload) => void) => onEvent("lumeto-ai", h);
export const onAiDone = (h: (p: AiDonePayload) => void) => onEvent("lumeto-ai-done", h);
