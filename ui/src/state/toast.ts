// The one toast the page shows at a time. A newer toast replaces the current one and gets its
// own full time; a toast's timer removes only that toast. Its text is made when it is drawn, in
// the language shown then. The page's single thread.
import type { Translate } from "../i18n/texts";

export interface Toast {
  kind: "info" | "error";
  text: (t: Translate) => string;
}

export const TOAST_MS = 7000;

/** A `showToast` that writes the toast through `set`; `get` tells which toast is shown now. */
export function toaster(get: () => Toast | null, set: (t: Toast | null) => void): (t: Toast) => void {
  return (toast) => {
    const shown = { ...toast };
    set(shown);
    setTimeout(() => {
      if (get() === shown) set(null);
    }, TOAST_MS);
  };
}
