// The back end's four events. Each subscription returns the means to stop listening.
import { listen } from "./host";
import type { AiDonePayload, AiProgressPayload, BatchDonePayload, BatchProgressPayload } from "./records";

export const onBatchProgress = (h: (p: BatchProgressPayload) => void) => listen("lumeto-batch", h);
export const onBatchDone = (h: (p: BatchDonePayload) => void) => listen("lumeto-batch-done", h);
export const onAiProgress = (h: (p: AiProgressPayload) => void) => listen("lumeto-ai", h);
export const onAiDone = (h: (p: AiDonePayload) => void) => listen("lumeto-ai-done", h);
