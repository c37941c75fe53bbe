import type { Translate } from "../i18n/texts";

/** What the frame hands every view. */
export interface ViewProps {
  t: Translate;
}
