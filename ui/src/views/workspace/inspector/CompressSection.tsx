// The size target for JPEG outputs, typed in KB or MB as the user wrote it, and the back end's
// estimate of the export's total size a moment after the last change that bears on it.
import { useEffect, useRef, useState } from "preact/hooks";
import { formatBytes } from "../../../i18n/format";
import { invoke } from "../../../ipc/commands";
import type { BatchEstimate, ResizeOptions } from "../../../ipc/records";
import { useT } from "../../../state/hooks";
import { readPreference, writeStored } from "../../../state/storage";
import { InspectorSection } from "./InspectorSection";
import { parseSize, sizeFieldFor, sizeText, type SizeField, type SizeUnit } from "./numbers";
import type { RecipeSection, Workbench } from "./shared";
import { compressSummary, targetApplies } from "./summaries";

export const ESTIMATE_DELAY_MS = 700;

type Props = RecipeSection<"compress"> & Pick<Workbench, "edit" | "options" | "valid"> & { paths: string[] };

const storeDraft = (f: SizeField) => writeStored("lumeto.compressDraft", f);

export function CompressSection({ open, onOpen, value, change, edit, options, valid, paths }: Props) {
  const t = useT();
  const target = value.targetBytes;
  const applies = targetApplies(options.format);
  const [field, setField] = useState<SizeField>(() => sizeFieldFor(target, readPreference("lumeto.compressDraft")));
  const setTarget = (targetBytes: number | null) => change((c) => ({ ...c, targetBytes }));

  // A target changed elsewhere (a preset, another page state) rebuilds the field.
  useEffect(() => {
    if (target !== null && parseSize(field.text, field.unit) !== target) {
      setField(sizeFieldFor(target, readPreference("lumeto.compressDraft")));
    }
  }, [target]);

  const estimate = useEstimate(open && valid && paths.length > 0, paths, options, edit);

  const onType = (text: string) => {
    const next = { ...field, text };
    setField(next);
    const bytes = parseSize(text, field.unit);
    if (bytes === null) return;
    storeDraft(next);
    if (target !== null) setTarget(bytes);
  };
  const onUnit = (unit: SizeUnit) => {
    const next = { text: target === null ? field.text : sizeText(target, unit), unit };
    setField(next);
    storeDraft(next);
    const bytes = parseSize(next.text, unit);
    if (target !== null && bytes !== null && bytes !== target) setTarget(bytes);
  };
  const onLeave = () => {
    const bytes = parseSize(field.text, field.unit);
    if (bytes === null) setField({ ...field, text: target === null ? "" : sizeText(target, field.unit) });
    else setField({ ...field, text: sizeText(bytes, field.unit) });
  };
  const onSwitch = (on: boolean) => {
    if (!on) return setTarget(null);
    const bytes = parseSize(field.text, field.unit);
    if (bytes !== null) return setTarget(bytes);
    const fresh: SizeField = { text: "300", unit: "KB" };
    setField(fresh);
    storeDraft(fresh);
    setTarget(307200);
  };

  return (
    <InspectorSection
      id="compress"
      icon="compress"
      title={t("rs.secCompress")}
      summary={compressSummary(t, target, options.format)}
      toggle={{ checked: target !== null, disabled: !applies, onChange: onSwitch }}
      open={open}
      onOpen={onOpen}
    >
      {options.format === "png" && <p class="hint">{t("cp.pngNote")}</p>}
      {options.format === "webp" && <p class="hint">{t("rs.webpLossless")}</p>}
      {applies && (
        <>
          <div class="size-target">
            <label class="field-col">
              <span>{t("cp.max")}</span>
              <input
                type="text"
                inputMode="decimal"
                value={field.text}
                onInput={(e) => onType(e.currentTarget.value)}
                onBlur={onLeave}
              />
            </label>
            <select
              aria-label={t("cp.limit")}
              value={field.unit}
              onInput={(e) => onUnit(e.currentTarget.value as SizeUnit)}
            >
              <option value="KB">KB</option>
              <option value="MB">MB</option>
            </select>
          </div>
          <p class="hint">{t("cp.hintTarget")}</p>
          {options.format === "source" && <p class="hint">{t("cp.sourceNote")}</p>}
          {target === null && <p class="hint">{t("acc.cpTurnOn")}</p>}
        </>
      )}
      {paths.length > 0 && valid && <EstimateBox estimate={estimate} />}
    </InspectorSection>
  );
}

function EstimateBox({ estimate }: { estimate: BatchEstimate | null | "waiting" }) {
  const t = useT();
  return (
    <div class="result-box" data-testid="estimate" aria-live="polite">
      {estimate === "waiting" && <span class="muted">{t("cp.estimating")}</span>}
      {estimate !== "waiting" && estimate !== null && estimate.sampled > 0 && (
        <>
          <div>
            {t(estimate.files === 1 ? "cp.estimateOne" : "cp.estimate", {
              out: `≈ ${formatBytes(estimate.estimatedBytes)}`,
              inp: formatBytes(estimate.inputBytes),
              n: estimate.files,
            })}
          </div>
          <div class="hint">{t("cp.estimateNote", { k: estimate.sampled })}</div>
          {estimate.missedInSample > 0 && (
            <div class="hint is-warn">{t("cp.missed", { n: estimate.missedInSample })}</div>
          )}
        </>
      )}
    </div>
  );
}

/** The estimate 700 ms after the last change of what it depends on; "waiting" while none has
 * come since; null when it failed or is not wanted. A newer change drops older answers. */
function useEstimate(wanted: boolean, paths: string[], options: ResizeOptions, edit: Props["edit"]) {
  const [result, setResult] = useState<BatchEstimate | null>(null);
  const [waiting, setWaiting] = useState(false);
  const latest = useRef({ paths, options, edit });
  latest.current = { paths, options, edit };
  useEffect(() => {
    if (!wanted) {
      setResult(null);
      setWaiting(false);
      return;
    }
    setWaiting(true);
    let live = true;
    const timer = setTimeout(() => {
      const now = latest.current;
      invoke("estimate_batch", { paths: now.paths, options: now.options, edit: now.edit }).then(
        (e) => {
          if (!live) return;
          setResult(e);
          setWaiting(false);
        },
        () => {
          if (!live) return;
          setResult(null);
          setWaiting(false);
        },
      );
    }, ESTIMATE_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [wanted, paths.length, paths[0], options, edit.compress.targetBytes, edit.crop]);
  return waiting && result === null ? "waiting" : result;
}
