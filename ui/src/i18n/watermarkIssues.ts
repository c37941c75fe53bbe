// The sentence for each watermark check issue, shared by the watermark section and the export's
// own check. Pure.
import type { Translate } from "./texts";
import type { WatermarkIssue } from "../ipc/records";

/** The issue's sentence; every code the back end sends has one. */
export function issueText(t: Translate, issue: WatermarkIssue): string {
  switch (issue.code) {
    case "logoMissing":
      return t("wm.logoMissing");
    case "logoUnreadable":
      return t("wm.logoUnreadable", { detail: issue.detail });
    case "logoChanged":
      return t("wm.logoChanged");
    case "unsupportedGlyph":
      return t("wm.unsupported", { chars: issue.detail });
    case "fontError":
      return t("wm.fontError", { detail: issue.detail });
    case "textEmpty":
      return t("wm.textEmpty");
  }
}
