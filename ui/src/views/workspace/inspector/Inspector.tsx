// The Workspace's right-hand panel: the output size and the way to the Presets view.
import { useShared, useStore } from "../../../state/hooks";
import type { ViewProps } from "../../view";

export function Inspector({ t }: ViewProps) {
  const store = useStore();
  const options = useShared((s) => s.options);
  const side = (n: number) => (n > 0 ? String(n) : t("rs.auto"));
  return (
    <aside class="inspector card" aria-label={t("tools.resize")}>
      <h2>{t("tools.resize")}</h2>
      <p class="muted">
        {side(options.width)} × {side(options.height)}
      </p>
      <button type="button" class="link" onClick={() => store.set({ view: "presets" })}>
        {t("rs.allPresets")}
      </button>
    </aside>
  );
}
