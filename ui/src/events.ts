// The back end's four events. Each subscription returns the means to stop listening.
import { listen } from "./host";

export const onBatchProgress = (h: (p: unknown) => void) => listen("lumeto-batch", h);
export const onBatchDone = (h: (p: unknown) => void) => listen("lumeto-batch-done", h);
export const onAiProgress = (h: (p: unknown) => void) => listen("lumeto-ai", h);
export const onAiDone = (h: (p: unknown) => void) => listen("lumeto-ai-done", h);
