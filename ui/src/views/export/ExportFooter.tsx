// The export buttons at the foot of the Export tab, and the first reason why they are disabled.
import type { TextKey } from "../../i18n/texts";
import { useShared, useStore, useT } from "../../state/hooks";
import { isBusy, jobController } from "../../state/jobs";
import { scopePictures } from "../../state/store";

/** Pictures of the scope that are known to have no saved mask. */
export function withoutMask(paths: readonly string[], status: Record<string, boolean> | null): number {
  return status === null ? 0 : paths.filter((p) => status[p] === false).length;
}

/** The reason line's key: the first of no pictures, invalid size, a running job, no selection. */
export function exportBlocker(pictures: number, valid: boolean, busy: boolean, selected: number): TextKey | null {
  if (pictures === 0) return "rs.needImages";
  if (!valid) return "rs.invalid";
  if (busy) return "rs.busy";
  if (selected === 0) return "rs.needSelect";
  return null;
}

export function ExportFooter() {
  const t = useT();
  const store = useStore();
  const pictures = useShared((s) => s.pictures.length);
  const selected = useShared((s) => s.selection.length);
  const options = useShared((s) => s.options);
  const busy = useShared((s) => isBusy(s.job));
  const refine = useShared((s) => s.edit.refine.enabled);
  const maskStatus = useShared((s) => s.maskStatus);
  const scope = useShared((s) => scopePictures(s));
  const unmasked = refine
    ? withoutMask(
        scope.map((p) => p.path),
        maskStatus,
      )
    : 0;
  const valid = options.width > 0 || options.height > 0;
  const reason = exportBlocker(pictures, valid, busy, selected);
  const blocked = pictures === 0 || !valid || busy;
  const start = (which: "selected" | "all") => void jobController(store).start(which);
  return (
    <div class="insp-footer export-footer">
      {unmasked > 0 && (
        <p class="hint is-warn" data-testid="export-masks">
          {t("ref.warnMissing", { n: unmasked, m: scope.length })}
        </p>
      )}
      {reason && (
        <p class="hint" role="status" data-testid="export-reason">
          {t(reason)}
        </p>
      )}
      <button
        type="button"
        class="btn btn-primary"
        disabled={blocked || selected === 0}
        onClick={() => start("selected")}
      >
        {t("rs.exportSelected", { n: selected })}
      </button>
      <button type="button" class="btn" disabled={blocked} onClick={() => start("all")}>
        {t("rs.exportAll", { n: pictures })}
      </button>
    </div>
  );
}
