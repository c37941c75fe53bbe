// The views of the frame in sidebar order: each view's label, its sidebar icon (absent for views
// reached only from within another view) and its component.
import type { FunctionComponent } from "preact";
import type { TextKey } from "../i18n/texts";
import type { ViewId } from "../state/store";
import { AiStudioView } from "../views/ai/AiStudioView";
import { HelpView } from "../views/help/HelpView";
import { JobsView } from "../views/jobs/JobsView";
import { PresetsView } from "../views/presets/PresetsView";
import { SettingsView } from "../views/settings/SettingsView";
import { WorkspaceView } from "../views/workspace/WorkspaceView";

export interface NavEntry {
  view: ViewId;
  label: TextKey;
  icon: string | null;
  component: FunctionComponent;
}

export const navigation: readonly NavEntry[] = [
  { view: "workspace", label: "nav.workspace", icon: "M3 5h18v14H3z M3 15l5-5 4 4 3-3 6 6", component: WorkspaceView },
  {
    view: "ai",
    label: "nav.ai",
    icon: "M12 3l2 5 5 2-5 2-2 5-2-5-5-2 5-2z M19 15l1 2 2 1-2 1-1 2-1-2-2-1 2-1z",
    component: AiStudioView,
  },
  { view: "jobs", label: "nav.jobs", icon: "M4 6h16 M4 12h16 M4 18h10 M18 17l2 2 3-4", component: JobsView },
  { view: "presets", label: "nav.presets", icon: null, component: PresetsView },
  {
    view: "help",
    label: "nav.help",
    icon: "M12 21a9 9 0 100-18 9 9 0 000 18z M9.5 9.5a2.5 2.5 0 115 0c0 1.5-2.5 2-2.5 4 M12 17h.01",
    component: HelpView,
  },
  {
    view: "settings",
    label: "nav.settings",
    icon: "M12 15a3 3 0 100-6 3 3 0 000 6z M19 12l2-1-2-4-2 1-2-1V5h-4v2l-2 1-2-1-2 4 2 1v2l-2 1 2 4 2-1 2 1v2h4v-2l2-1 2 1 2-4-2-1z",
    component: SettingsView,
  },
];
