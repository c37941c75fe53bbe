// The Workspace's right-hand panel: the Edit tab with the recipe's accordion (any number of
// sections open at once, kept in lumeto.acc) and the Export tab with the output format, the folder
// and the export buttons. Every section edits the shared options or recipe in place.
import type { ComponentChildren } from "preact";
import type { EditOptions, ResizeOptions } from "../../../ipc/records";
import { useShared, useStore, useT } from "../../../state/hooks";
import { scopePictures, type SharedState } from "../../../state/store";
import { ExportTab } from "../../export/ExportTab";
import { AutoCenterSection } from "./AutoCenterSection";
import { BackgroundSection } from "./BackgroundSection";
import { CompressSection } from "./CompressSection";
import { CropSection } from "./CropSection";
import { EnhanceSection } from "./EnhanceSection";
import "./inspector.css";
import { RenameSection } from "./RenameSection";
import { ResizeSection } from "./ResizeSection";
import { optionsValid, type Change, type SectionBase } from "./shared";
import { WatermarkSection } from "./WatermarkSection";

export function Inspector() {
  const t = useT();
  const store = useStore();
  const options = useShared((s) => s.options);
  const edit = useShared((s) => s.edit);
  const acc = useShared((s) => s.acc);
  const tab = useShared((s) => s.tab);
  const outDir = useShared((s) => s.outDir);
  const pictures = useShared((s) => s.pictures);
  const selection = useShared((s) => s.selection);
  const activePath = useShared((s) => s.active);

  const active = pictures.find((p) => p.path === activePath) ?? null;
  const scope = scopePictures({ pictures, selection });
  const paths = scope.map((p) => p.path);
  const valid = optionsValid(options);

  const setOpen = (key: string, open: boolean) => {
    const current = store.get().acc;
    if (current[key] !== open) store.set({ acc: { ...current, [key]: open } });
  };
  const fold: SectionBase["fold"] = (key) => [acc[key] === true, (open) => setOpen(key, open)];
  const base = (key: string): SectionBase => ({ open: acc[key] === true, onOpen: (o) => setOpen(key, o), fold });
  const setOptions: Change<ResizeOptions> = (next) => store.set({ options: next(store.get().options) });
  function section<K extends keyof EditOptions>(k: K) {
    const change: Change<EditOptions[K]> = (next) => {
      const cur = store.get().edit;
      store.set({ edit: { ...cur, [k]: next(cur[k]) } });
    };
    return { value: edit[k], change };
  }
  const setTab = (next: SharedState["tab"]) => store.set({ tab: next });
  const tabs: readonly { id: SharedState["tab"]; label: string; flag?: ComponentChildren }[] = [
    { id: "edit", label: t("rs.tabEdit") },
    {
      id: "export",
      label: t("rs.tabExport"),
      flag: outDir === null && <span class="tab-flag">{t("rs.badgeNoFolder")}</span>,
    },
  ];

  return (
    <aside class="inspector" aria-label={t("rs.tabEdit")}>
      <div class="insp-tabs" role="tablist">
        {tabs.map(({ id, label, flag }) => (
          <button
            key={id}
            type="button"
            role="tab"
            id={`insp-tab-${id}`}
            aria-selected={tab === id}
            aria-controls="insp-panel"
            onClick={() => setTab(id)}
          >
            {label}
            {flag}
          </button>
        ))}
      </div>
      <div id="insp-panel" role="tabpanel" aria-labelledby={`insp-tab-${tab}`} class="insp-panel">
        {tab === "edit" ? (
          <>
            <div class="insp-accordion">
              <BackgroundSection
                {...base("refine")}
                {...section("refine")}
                format={options.format}
                active={active}
                scope={scope}
              />
              <AutoCenterSection {...base("autocenter")} {...section("autocenter")} format={options.format} />
              <CropSection {...base("crop")} {...section("crop")} active={active} scope={scope} />
              <EnhanceSection {...base("enhance")} {...section("enhance")} />
              <ResizeSection
                {...base("resize")}
                options={options}
                setOptions={setOptions}
                valid={valid}
                active={active}
                crop={edit.crop}
                onPresets={() => store.set({ view: "presets" })}
              />
              <WatermarkSection {...base("wm")} {...section("watermark")} />
              <CompressSection
                {...base("compress")}
                {...section("compress")}
                edit={edit}
                options={options}
                valid={valid}
                paths={paths}
              />
              <RenameSection
                {...base("rename")}
                {...section("rename")}
                edit={edit}
                options={options}
                outDir={outDir}
                paths={paths}
              />
            </div>
            <div class="insp-footer">
              <button type="button" class="btn btn-primary" onClick={() => setTab("export")}>
                {t("rs.next")}
              </button>
              <p class="hint">{t("rs.safe")}</p>
            </div>
          </>
        ) : (
          <ExportTab options={options} setOptions={setOptions} outDir={outDir} />
        )}
      </div>
    </aside>
  );
}
