// Errors anywhere in the page that nobody caught go to the program's log. Installed once by each
// entry before it renders.
import { logEvent } from "./commands";

export function logUncaughtErrors(): void {
  window.addEventListener("error", (e) => {
    logEvent("error", `window.error: ${e.message} @ ${e.filename}:${e.lineno}`);
  });
  window.addEventListener("unhandledrejection", (e) => {
    logEvent("error", `unhandledrejection: ${String(e.reason)}`);
  });
}
