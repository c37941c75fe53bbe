// Where the user stands: import, edit, preview, export, each done, current or still to come.
import type { TextKey } from "../../i18n/texts";
import type { InspectorTab } from "../../state/store";
import { useShared, useT } from "../../state/hooks";
import { isBusy } from "../../state/jobs";
import "./export.css";

export type StepState = "done" | "cur" | "todo";

export interface Step {
  id: "import" | "edit" | "preview" | "export";
  state: StepState;
  key: TextKey;
}

export function steps(pictures: number, tab: InspectorTab, busy: boolean, hasFolder: boolean): Step[] {
  const any = pictures > 0;
  const onExport = tab === "export";
  return [
    { id: "import", state: any ? "done" : "cur", key: any ? "step.importN" : "step.import" },
    { id: "edit", state: !any ? "todo" : onExport ? "done" : "cur", key: "step.edit" },
    { id: "preview", state: any && onExport ? "done" : "todo", key: "step.preview" },
    {
      id: "export",
      state: any && onExport ? "cur" : "todo",
      key: busy ? "step.exportRunning" : any && onExport && !hasFolder ? "step.exportFolder" : "step.export",
    },
  ];
}

export function StepBar() {
  const t = useT();
  const pictures = useShared((s) => s.pictures.length);
  const tab = useShared((s) => s.tab);
  const busy = useShared((s) => isBusy(s.job));
  const hasFolder = useShared((s) => s.outDir !== null);
  return (
    <ol class="step-bar" aria-label={t("step.label")} data-testid="steps">
      {steps(pictures, tab, busy, hasFolder).map((s, i) => (
        <li key={s.id} class={`step is-${s.state}`} aria-current={s.state === "cur" ? "step" : undefined}>
          <span class="step-mark" aria-hidden="true">
            {s.state === "done" ? "✓" : i + 1}
          </span>
          <span>{t(s.key, { n: pictures })}</span>
        </li>
      ))}
    </ol>
  );
}
