// The watermark: a text or a logo, single (at one of nine anchors or a dragged centre) or tiled.
// The section asks the back end to check the mark a moment after its content changes and to
// describe the chosen logo; both answers live only as long as the section.
import { useEffect, useState } from "preact/hooks";
import { messageOf } from "../../../i18n/errorText";
import { fileName } from "../../../i18n/format";
import { invoke } from "../../../ipc/commands";
import { openDialog } from "../../../ipc/host";
import type { Align, FontListEntry, LogoInfo, WatermarkIssue, WatermarkOptions } from "../../../ipc/records";
import { useT } from "../../../state/hooks";
import { anchors, defaultWatermark } from "../../../state/recipe";
import { Check, Choice, ColorField, PercentSlider } from "./controls";
import { InspectorSection, SubSection } from "./InspectorSection";
import { matchesDefaults, type RecipeSection } from "./shared";
import { watermarkSummary } from "./summaries";
import { issueText } from "../../../i18n/watermarkIssues";

/** The fonts offered until the back end's list arrives, and when it cannot be had. */
export const builtInFonts: readonly FontListEntry[] = [
  { id: "sarabun", name: "Sarabun", thai: true },
  { id: "noto-sans-thai", name: "Noto Sans Thai", thai: true },
  { id: "noto-sans", name: "Noto Sans", thai: false },
];

export const CHECK_DELAY_MS = 300;

export function WatermarkSection({ open, onOpen, fold, value: w, change }: RecipeSection<"watermark">) {
  const t = useT();
  const [fonts, setFonts] = useState<readonly FontListEntry[]>(builtInFonts);
  const [issues, setIssues] = useState<WatermarkIssue[]>([]);
  const [logo, setLogo] = useState<LogoInfo | null>(null);
  const [logoError, setLogoError] = useState<string | null>(null);
  const [moreOpen, setMoreOpen] = fold("wmMore");
  const set = (next: (c: WatermarkOptions) => WatermarkOptions) => change(next);
  const setText = (patch: Partial<WatermarkOptions["text"]>) => set((c) => ({ ...c, text: { ...c.text, ...patch } }));
  const setImage = (patch: Partial<WatermarkOptions["image"]>) =>
    set((c) => ({ ...c, image: { ...c.image, ...patch } }));
  const setPlace = (patch: Partial<WatermarkOptions["place"]>) =>
    set((c) => ({ ...c, place: { ...c.place, ...patch } }));
  const setTile = (patch: Partial<WatermarkOptions["tile"]>) => set((c) => ({ ...c, tile: { ...c.tile, ...patch } }));

  useEffect(() => {
    let live = true;
    invoke("watermark_fonts").then(
      (list) => live && list.length > 0 && setFonts(list),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  // The check follows what can make the mark fail, not its sizes or place.
  useEffect(() => {
    if (!w.enabled) {
      setIssues([]);
      return;
    }
    let live = true;
    const timer = setTimeout(() => {
      invoke("watermark_check", { watermark: w }).then(
        (found) => live && setIssues(found),
        () => live && setIssues([]),
      );
    }, CHECK_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [w.enabled, w.kind, w.text.content, w.text.font, w.text.bold, w.image.path]);

  useEffect(() => {
    setLogoError(null);
    setLogo(null);
    if (w.image.path === "") return;
    let live = true;
    invoke("watermark_logo_info", { path: w.image.path }).then(
      (info) => live && setLogo(info),
      (e) => {
        if (!live) return;
        setLogo(null);
        setLogoError(messageOf(e));
      },
    );
    return () => {
      live = false;
    };
  }, [w.image.path]);

  const chooseLogo = async () => {
    const answer = await openDialog({
      multiple: false,
      directory: false,
      title: t("wm.logo"),
      filters: [{ name: "PNG / WebP", extensions: ["png", "webp"] }],
    }).catch(() => null);
    const path = Array.isArray(answer) ? answer[0] : answer;
    if (!path) return;
    try {
      const info = await invoke("watermark_logo_info", { path });
      setLogo(info);
      setLogoError(null);
      setImage({ path, fingerprint: info.fingerprint });
    } catch (e) {
      setLogo(null);
      setLogoError(messageOf(e));
    }
  };

  const single = w.mode === "single";
  const atDefaults = matchesDefaults({ ...w, enabled: false }, defaultWatermark());
  const shown = issues.filter((i) => i.code !== "textEmpty");
  return (
    <InspectorSection
      id="wm"
      icon="wm"
      title={t("wm.title")}
      summary={watermarkSummary(t, w, fonts)}
      toggle={{ checked: w.enabled, onChange: (enabled) => set((c) => ({ ...c, enabled })) }}
      open={open}
      onOpen={onOpen}
    >
      <p class="hint">{t("wm.safe")}</p>
      <Choice
        label={t("wm.mode")}
        value={w.mode}
        options={[
          { value: "single", label: t("wm.modeSingle") },
          { value: "tiled", label: t("wm.modeTiled") },
        ]}
        onChange={(mode) => set((c) => ({ ...c, mode }))}
      />
      <Choice
        label={t("wm.text") + " / " + t("wm.image")}
        value={w.kind}
        options={[
          { value: "text", label: t("wm.text") },
          { value: "image", label: t("wm.image") },
        ]}
        onChange={(kind) => set((c) => ({ ...c, kind }))}
      />
      {w.kind === "text" ? (
        <>
          <label class="field-col">
            <span>{t("wm.content")}</span>
            <textarea
              rows={3}
              maxLength={500}
              placeholder={t("wm.contentPh")}
              value={w.text.content}
              onInput={(e) => setText({ content: e.currentTarget.value })}
            />
          </label>
          {w.text.content.trim() === "" && <p class="hint is-warn">{t("wm.textEmpty")}</p>}
          <div class="row-wrap">
            <label class="field-col">
              <span>{t("wm.font")}</span>
              <select value={w.text.font} onInput={(e) => setText({ font: e.currentTarget.value })}>
                {!fonts.some((f) => f.id === w.text.font) && <option value={w.text.font}>{w.text.font}</option>}
                {fonts.map((f) => (
                  <option key={f.id} value={f.id}>
                    {f.name}
                  </option>
                ))}
              </select>
            </label>
            <Check label={t("wm.bold")} checked={w.text.bold} onChange={(bold) => setText({ bold })} />
          </div>
          <PercentSlider
            label={t("wm.size")}
            value={w.text.sizePct}
            min={1}
            max={30}
            step={0.5}
            onChange={(sizePct) => setText({ sizePct })}
          />
          <div class="row-wrap">
            <ColorField label={t("wm.color")} value={w.text.color} onChange={(color) => setText({ color })} />
          </div>
          <Choice<Align>
            label={t("wm.align")}
            value={w.text.align}
            options={[
              { value: "left", label: t("wm.alignL") },
              { value: "center", label: t("wm.alignC") },
              { value: "right", label: t("wm.alignR") },
            ]}
            onChange={(align) => setText({ align })}
          />
          {single && <SingleMarkOpacity value={w.text.opacity} onChange={(opacity) => setText({ opacity })} />}
        </>
      ) : (
        <>
          <div class="field-col">
            <span class="group-label">{t("wm.logo")}</span>
            <button type="button" class="btn btn-small" onClick={() => void chooseLogo()}>
              {w.image.path ? t("wm.changeLogo") : t("wm.pickLogo")}
            </button>
          </div>
          {w.image.path ? (
            <p class="hint" title={w.image.path} data-testid="logo-line">
              {t("wm.fileName", { name: fileName(w.image.path) })}
              {logo &&
                ` · ${t("wm.logoInfo", { w: logo.width, h: logo.height, alpha: logo.hasAlpha ? t("wm.alphaYes") : t("wm.alphaNo") })}`}
            </p>
          ) : (
            <p class="hint">{t("wm.noLogo")}</p>
          )}
          {logoError && <p class="hint is-bad">{t("wm.logoUnreadable", { detail: logoError })}</p>}
          <PercentSlider
            label={t("wm.logoWidth")}
            value={w.image.widthPct}
            min={2}
            max={100}
            step={1}
            onChange={(widthPct) => setImage({ widthPct })}
          />
          {single && <SingleMarkOpacity value={w.image.opacity} onChange={(opacity) => setImage({ opacity })} />}
        </>
      )}
      {!single && (
        <>
          <Choice
            label={t("wm.pattern")}
            value={w.tile.pattern}
            options={[
              { value: "staggered", label: t("wm.patStag") },
              { value: "grid", label: t("wm.patGrid") },
            ]}
            onChange={(pattern) => setTile({ pattern })}
          />
          <PercentSlider
            label={t("wm.spacing")}
            value={w.tile.spacingPct}
            min={0}
            max={150}
            step={1}
            onChange={(spacingPct) => setTile({ spacingPct })}
          />
          <PercentSlider
            label={t("wm.opacity")}
            value={w.tile.opacity}
            min={0.02}
            max={1}
            step={0.01}
            scale={100}
            onChange={(opacity) => setTile({ opacity })}
          />
          <RotationSlider value={w.tile.rotation} onChange={(rotation) => setTile({ rotation })} />
        </>
      )}
      {single && (
        <div class="field-col">
          <span class="group-label">{t("wm.position")}</span>
          <div class="anchor-grid" role="group" aria-label={t("wm.position")}>
            {anchors.map((a, i) => (
              <button
                key={a}
                type="button"
                aria-label={t("wm.anchor", { n: i + 1 })}
                title={t("wm.anchor", { n: i + 1 })}
                aria-pressed={w.place.custom === null && w.place.anchor === a}
                onClick={() => setPlace({ anchor: a, custom: null })}
              >
                <span class="anchor-dot" aria-hidden="true" />
              </button>
            ))}
          </div>
          {w.place.custom && (
            <div class="row-wrap">
              <span class="hint">{t("wm.custom")}</span>
              <button type="button" class="btn btn-small" onClick={() => setPlace({ custom: null })}>
                {t("wm.backToAnchor")}
              </button>
            </div>
          )}
        </div>
      )}
      <SubSection title={t("acc.wmMore")} open={moreOpen} onOpen={setMoreOpen}>
        {w.kind === "text" && single && (
          <RotationSlider value={w.text.rotation} onChange={(rotation) => setText({ rotation })} />
        )}
        {w.kind === "text" && (
          <Check label={t("wm.shadow")} checked={w.text.shadow} onChange={(shadow) => setText({ shadow })} />
        )}
        {w.kind === "image" && single && (
          <RotationSlider value={w.image.rotation} onChange={(rotation) => setImage({ rotation })} />
        )}
        {single && (
          <PercentSlider
            label={t("wm.margin")}
            value={w.place.marginPct}
            min={0}
            max={20}
            step={0.5}
            onChange={(marginPct) => setPlace({ marginPct })}
          />
        )}
      </SubSection>
      {shown.map((issue, i) => (
        <p key={`${issue.code}-${i}`} class={`hint ${issue.blocking ? "is-bad" : "is-warn"}`} data-testid="wm-issue">
          {issueText(t, issue)}
        </p>
      ))}
      <p class="hint">{single ? t("wm.howTo") : t("wm.tiledNote")}</p>
      <p class="hint">{t("wm.resultNote")}</p>
      <p class="hint">{t("wm.batchNote")}</p>
      <button
        type="button"
        class="btn btn-small"
        disabled={atDefaults}
        title={atDefaults ? t("wm.resetNothing") : undefined}
        onClick={() => set((c) => ({ ...defaultWatermark(), enabled: c.enabled }))}
      >
        {t("wm.reset")}
      </button>
    </InspectorSection>
  );
}

interface SliderValue {
  value: number;
  onChange: (v: number) => void;
}

/** The mark's turn in degrees, the same range for text, logo and tiles. */
function RotationSlider({ value, onChange }: SliderValue) {
  const t = useT();
  return (
    <PercentSlider label={t("wm.rotation")} value={value} min={-180} max={180} step={1} unit="°" onChange={onChange} />
  );
}

/** The opacity of a single text or logo; tiles go fainter, in finer steps, with their own slider. */
function SingleMarkOpacity({ value, onChange }: SliderValue) {
  const t = useT();
  return (
    <PercentSlider
      label={t("wm.opacity")}
      value={value}
      min={0.05}
      max={1}
      step={0.05}
      scale={100}
      onChange={onChange}
    />
  );
}
