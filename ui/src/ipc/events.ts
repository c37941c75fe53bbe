// The back end's four events by name with their payloads. Each subscription returns the means to
// stop listening.
import { listen } from "./host";
import type { AiDonePayload, AiProgressPayload, BatchDonePayload, BatchProgressPayload } from "./records";

export interface EventMap {
  "lumeto-batch": BatchProgressPayload;
  "lumeto-batch-done": BatchDonePayload;
  "lumeto-ai": AiProgressPayload;
  "lumeto-ai-done": AiDonePayload;
}

export function onEvent<K extends keyof EventMap>(name: K, handler: (payload: EventMap[K]) => void): () => void {
  return listen(name, handler);
}

export const onBatchProgress = (h: (p: BatchProgressPayload) => void) => onEvent("lumeto-batch", h);
export const onBatchDone = (h: (p: BatchDonePayload) => void) => onEvent("lumeto-batch-done", h);
export const onAiProgress = (h: (p: AiProgressPayload) => void) => onEvent("lumeto-ai", h);
export const onAiDone = (h: (p: AiDonePayload) => void) => onEvent("lumeto-ai-done", h);
