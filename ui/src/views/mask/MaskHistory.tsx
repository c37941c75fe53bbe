// The mask editor's history: undo, redo and reset of the model's strokes, whether the edits differ
// from what was last opened or saved, and the removed and kept shares after every change. The
// model keeps the steps; this keeps the editor's view of them current. The page's single thread.
import { useRef, useState } from "preact/hooks";
import { shortcuts } from "../../i18n/texts";
import { useT } from "../../state/hooks";
import { maskStats, type EditableMask } from "./editableMask";

export interface MaskHistory {
  /** The edits differ from the ones last opened or saved. */
  dirty: boolean;
  /** What the shown mask removes and keeps, in percent; null before the first model. */
  stats: { removedPct: number; keptPct: number } | null;
  /** A new model is shown, clean. */
  opened(model: EditableMask): void;
  /** The user finished a stroke on the model. */
  stroked(): void;
  /** What the model holds now is saved; `key` is `savedKey()` as it was when the save began. */
  saved(key: string): void;
  savedKey(): string;
  undo(): void;
  redo(): void;
  reset(): void;
}

/** The history of the editor's model; `blocked` refuses undo, redo and reset while a command runs. */
export function useMaskHistory(model: () => EditableMask | null, blocked: boolean): MaskHistory {
  const [keys, setKeys] = useState({ current: "", clean: "" });
  const [stats, setStats] = useState<MaskHistory["stats"]>(null);
  const [, setTick] = useState(0);
  // Raised by every new step, so that a step undone and another made never reads as clean.
  const generation = useRef(0);

  const changed = () => {
    const m = model();
    if (!m) return;
    const current = `${generation.current}:${m.cursor}:${m.log.length}`;
    setKeys((k) => ({ ...k, current }));
    setStats(maskStats(m.mask));
    setTick((n) => n + 1);
  };

  return {
    dirty: keys.current !== keys.clean,
    stats,
    opened(m) {
      generation.current = 0;
      const key = `0:${m.cursor}`;
      setKeys({ current: key, clean: key });
      setStats(maskStats(m.mask));
    },
    stroked() {
      generation.current++;
      changed();
    },
    saved: (key) => setKeys({ current: key, clean: key }),
    savedKey: () => keys.current,
    undo() {
      if (blocked || !model()?.undo()) return;
      changed();
    },
    redo() {
      if (blocked || !model()?.redo()) return;
      changed();
    },
    reset() {
      const m = model();
      if (blocked || !m || m.busy) return;
      if (m.reset()) {
        generation.current++;
        changed();
      }
    },
  };
}

/** The history group of the editor's panel. */
export function HistoryGroup({
  history,
  model,
  free,
}: {
  history: MaskHistory;
  model: EditableMask | null;
  /** The editor is ready and no command of its own runs. */
  free: boolean;
}) {
  const t = useT();
  const keyNames = shortcuts();
  return (
    <div class="me-group">
      <h3>{t("ed.history")}</h3>
      <div class="me-choices">
        <button
          type="button"
          class="me-choice"
          title={keyNames.undoKeys}
          disabled={!free || !model?.canUndo}
          onClick={history.undo}
        >
          {t("ed.undo")}
        </button>
        <button
          type="button"
          class="me-choice"
          title={keyNames.redoKeys}
          disabled={!free || !model?.canRedo}
          onClick={history.redo}
        >
          {t("ed.redo")}
        </button>
      </div>
      <button type="button" class="me-choice" title={t("ed.resetTip")} disabled={!free} onClick={history.reset}>
        {t("ed.reset")}
      </button>
    </div>
  );
}
