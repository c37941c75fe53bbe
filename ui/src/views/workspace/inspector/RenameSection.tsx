// The naming pattern of the exported files and, for the scope, the names the export will give as
// the back end plans them (with the problems it finds), a moment after the last change.
import { useEffect, useRef, useState } from "preact/hooks";
import type { TextKey } from "../../../i18n/texts";
import { invoke } from "../../../ipc/commands";
import type { RenameOptions, RenamePlanEntry } from "../../../ipc/records";
import { useT } from "../../../state/hooks";
import { Check } from "./controls";
import { InspectorSection } from "./InspectorSection";
import { wholeInRange } from "./numbers";
import type { RecipeSection, Workbench } from "./shared";
import { renameSummary } from "./summaries";

export const NAMES_DELAY_MS = 300;
/** Rows shown; every file is still checked. */
export const NAME_ROWS = 60;

type Props = RecipeSection<"rename"> & Pick<Workbench, "edit" | "options" | "outDir"> & { paths: string[] };

const separators = [
  { value: "_", key: "rn.sepUnderscore" },
  { value: "-", key: "rn.sepDash" },
  { value: " ", key: "rn.sepSpace" },
  { value: "", key: "rn.sepNone" },
] as const;

/** The count line's key for n rows of which m have a problem. */
export function countKey(n: number, m: number): "rn.countOneOk" | "rn.countOne" | "rn.countOk" | "rn.count" {
  if (n === 1) return m === 1 ? "rn.countOneOk" : "rn.countOne";
  return m === 1 ? "rn.countOk" : "rn.count";
}

export function RenameSection({ open, onOpen, value: r, change, edit, options, outDir, paths }: Props) {
  const t = useT();
  const set = (patch: Partial<RenameOptions>) => change((c) => ({ ...c, ...patch }));
  const rows = usePlannedNames(r.enabled && open && paths.length > 0, paths, options, edit, outDir);
  const troubled = rows.filter((row) => row.issues.length > 0).length;
  return (
    <InspectorSection
      id="rename"
      icon="rename"
      title={t("rn.title")}
      summary={renameSummary(t, r)}
      toggle={{ checked: r.enabled, onChange: (enabled) => set({ enabled }) }}
      open={open}
      onOpen={onOpen}
    >
      <div class="field-pair">
        <label class="field-col">
          <span>{t("rn.prefix")}</span>
          <input type="text" maxLength={60} value={r.prefix} onInput={(e) => set({ prefix: e.currentTarget.value })} />
        </label>
        <label class="field-col">
          <span>{t("rn.suffix")}</span>
          <input type="text" maxLength={60} value={r.suffix} onInput={(e) => set({ suffix: e.currentTarget.value })} />
        </label>
      </div>
      <Check label={t("rn.keepName")} checked={r.keepName} onChange={(keepName) => set({ keepName })} />
      <Check label={t("rn.numbering")} checked={r.numbering} onChange={(numbering) => set({ numbering })} />
      {r.numbering && (
        <div class="field-pair">
          <label class="field-col">
            <span>{t("rn.start")}</span>
            <input
              type="number"
              min={0}
              max={999999}
              step={1}
              value={r.start}
              onInput={(e) => set({ start: wholeInRange(e.currentTarget.value, 0, 999999) })}
            />
          </label>
          <label class="field-col">
            <span>{t("rn.padding")}</span>
            <select value={String(r.padding)} onInput={(e) => set({ padding: Number(e.currentTarget.value) })}>
              {[0, 1, 2, 3, 4, 5, 6].map((n) => (
                <option key={n} value={String(n)}>
                  {n === 0 ? "–" : n}
                </option>
              ))}
            </select>
          </label>
        </div>
      )}
      <label class="field-col">
        <span>{t("rn.separator")}</span>
        <select value={r.separator} onInput={(e) => set({ separator: e.currentTarget.value })}>
          {!separators.some((s) => s.value === r.separator) && <option value={r.separator}>{r.separator}</option>}
          {separators.map((s) => (
            <option key={s.key} value={s.value}>
              {t(s.key)}
            </option>
          ))}
        </select>
      </label>
      <p class="hint">{t("rn.safe")}</p>
      <p class="hint">{t("rn.scope")}</p>
      {outDir === null && <p class="hint">{t("rn.noFolderNote")}</p>}
      {!r.enabled && <p class="hint">{t("acc.rnTurnOn")}</p>}
      {r.enabled && (
        <div class="names" data-testid="rename-preview">
          <h4 class="insp-subhead">{t("rn.preview")}</h4>
          {paths.length === 0 ? (
            <p class="hint">{t("rn.empty")}</p>
          ) : (
            <>
              {rows.length > 0 && (
                <p class={`hint${troubled > 0 ? " is-warn" : ""}`} data-testid="rename-count">
                  {t(countKey(rows.length, troubled), { n: rows.length, m: troubled })}
                </p>
              )}
              <ol class="name-list">
                {rows.slice(0, NAME_ROWS).map((row) => (
                  <li key={row.index} class={row.issues.length > 0 ? "is-warn" : undefined}>
                    <span class="old" title={row.oldName}>
                      {row.oldName}
                    </span>
                    <span aria-hidden="true">→</span>
                    <span class="new" title={row.newName}>
                      {row.newName}
                    </span>
                    {row.issues.map((code) => (
                      <span key={code} class="tag">
                        {t(`rn.issue.${code}` as TextKey)}
                      </span>
                    ))}
                  </li>
                ))}
              </ol>
              {rows.length > NAME_ROWS && <p class="hint">{t("rn.moreRows", { n: NAME_ROWS })}</p>}
            </>
          )}
        </div>
      )}
    </InspectorSection>
  );
}

/** The planned names 300 ms after the last change; empty while not wanted or after a failure. */
function usePlannedNames(
  wanted: boolean,
  paths: string[],
  options: Props["options"],
  edit: Props["edit"],
  outDir: string | null,
): RenamePlanEntry[] {
  const [rows, setRows] = useState<RenamePlanEntry[]>([]);
  const latest = useRef({ paths, options, edit, outDir });
  latest.current = { paths, options, edit, outDir };
  useEffect(() => {
    if (!wanted) {
      setRows([]);
      return;
    }
    let live = true;
    const timer = setTimeout(() => {
      const now = latest.current;
      invoke("preview_names", { paths: now.paths, options: now.options, edit: now.edit, outDir: now.outDir }).then(
        (list) => live && setRows(list),
        () => live && setRows([]),
      );
    }, NAMES_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [wanted, paths.length, paths[0], paths[paths.length - 1], options, edit.rename, edit.crop, outDir]);
  return rows;
}
