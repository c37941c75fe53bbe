// The export buttons at the foot of the Export tab, and the first reason why they are disabled.
import type { TextKey, Translate } from "../../i18n/texts";
import { useShared, useStore } from "../../state/hooks";
import { isBusy, jobController } from "../../state/jobs";

/** The reason line's key: the first of no pictures, invalid size, a running job, no selection. */
export function exportBlocker(pictures: number, valid: boolean, busy: boolean, selected: number): TextKey | null {
  if (pictures === 0) return "rs.needImages";
  if (!valid) return "rs.invalid";
  if (busy) return "rs.busy";
  if (selected === 0) return "rs.needSelect";
  return null;
}

export function ExportFooter({ t }: { t: Translate }) {
  const store = useStore();
  const pictures = useShared((s) => s.pictures.length);
  const selected = useShared((s) => s.selection.length);
  const options = useShared((s) => s.options);
  const busy = useShared((s) => isBusy(s.job));
  const valid = options.width > 0 || options.height > 0;
  const reason = exportBlocker(pictures, valid, busy, selected);
  const blocked = pictures === 0 || !valid || busy;
  const start = (which: "selected" | "all") => void jobController(store).start(which);
  return (
    <div class="insp-footer export-footer">
      {reason && (
        <p class="hint" role="status" data-testid="export-reason">
          {t(reason)}
        </p>
      )}
      <button type="button" class="btn btn-primary" disabled={blocked || selected === 0} onClick={() => start("selected")}>
        {t("rs.exportSelected", { n: selected })}
      </button>
      <button type="button" class="btn" disabled={blocked} onClick={() => start("all")}>
        {t("rs.exportAll", { n: pictures })}
      </button>
    </div>
  );
}
