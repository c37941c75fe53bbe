// Settings: language, theme and export workers (all stored by the frame at once), the update
// card, the entry to the bug report, facts about the computer and the program's memory, the
// preview cache, the notices, and the about block. The system facts come from the back end; until
// they arrive, or when asking fails, the card shows "…".
import { useEffect, useState } from "preact/hooks";
import logo192 from "../../assets/logo-192.png";
import { MAKER, PRODUCT } from "../../components/brand";
import { formatBytes } from "../../i18n/format";
import { languages, type Lang } from "../../i18n/texts";
import { invoke } from "../../ipc/commands";
import type { SystemInfo } from "../../ipc/records";
import { useShared, useStore, useT } from "../../state/hooks";
import { themes, workerChoices, type Theme } from "../../state/store";
import { loadNotices } from "./notices";
import { BugReportButton } from "../bugreport/BugReportDialog";
import { UpdateCard } from "../update/UpdateViews";

const languageNames: Record<Lang, string> = { th: "ไทย", en: "English" };
const themeKeys = { system: "set.themeSystem", light: "set.themeLight", dark: "set.themeDark" } as const;
const MEMORY_POLL_MS = 2000;

export function SettingsView() {
  const t = useT();
  const store = useStore();
  const lang = useShared((s) => s.lang);
  const theme = useShared((s) => s.theme);
  const workers = useShared((s) => s.workers);
  const [info, setInfo] = useState<SystemInfo | null>(null);
  const [rss, setRss] = useState<number | null>(null);

  const askInfo = () =>
    invoke("get_system_info").then(
      (i) => setInfo(i),
      () => undefined,
    );
  useEffect(() => {
    void askInfo();
    let live = true;
    const ask = () =>
      invoke("process_memory").then(
        (m) => live && m.rssBytes !== null && setRss(m.rssBytes),
        () => undefined,
      );
    void ask();
    const timer = setInterval(ask, MEMORY_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  const known = (text: () => string) => (info ? text() : "…");
  return (
    <section class="view view-narrow">
      <h1>{t("set.title")}</h1>

      <div class="card">
        <h2>{t("set.general")}</h2>
        <div class="setting-row">
          <label for="set-lang">{t("set.language")}</label>
          <select id="set-lang" value={lang} onChange={(e) => store.set({ lang: e.currentTarget.value as Lang })}>
            {languages.map((l) => (
              <option key={l} value={l}>
                {languageNames[l]}
              </option>
            ))}
          </select>
        </div>
        <div class="setting-row">
          <label for="set-theme">{t("set.theme")}</label>
          <select id="set-theme" value={theme} onChange={(e) => store.set({ theme: e.currentTarget.value as Theme })}>
            {themes.map((th) => (
              <option key={th} value={th}>
                {t(themeKeys[th])}
              </option>
            ))}
          </select>
        </div>
        <div class="setting-row">
          <div>
            <label for="set-workers">{t("set.workers")}</label>
            <div class="hint">{t("set.workersHint")}</div>
          </div>
          <select
            id="set-workers"
            value={workers === null ? "auto" : String(workers)}
            onChange={(e) => {
              const v = e.currentTarget.value;
              store.set({ workers: v === "auto" ? null : Number(v) });
            }}
          >
            <option value="auto">{info ? `Auto (${info.defaultWorkers})` : "Auto"}</option>
            {workerChoices.map((n) => (
              <option key={n} value={String(n)}>
                {n}
              </option>
            ))}
          </select>
        </div>
      </div>

      <UpdateCard />

      <div class="card">
        <h2>{t("bug.title")}</h2>
        <p class="muted">{t("bug.intro")}</p>
        <BugReportButton />
      </div>

      <div class="card">
        <h2>{t("set.system")}</h2>
        <dl class="facts" data-testid="system-facts">
          <dt>OS</dt>
          <dd>{known(() => `${info!.os} · ${info!.arch} · ${info!.cores} cores`)}</dd>
          <dt>{t("set.ram")}</dt>
          <dd>{known(() => formatBytes(info!.totalRamBytes))}</dd>
          <dt>{t("set.budget")}</dt>
          <dd>{known(() => formatBytes(info!.memoryBudgetBytes))}</dd>
          <dt>{t("set.rss")}</dt>
          <dd>{rss === null ? "–" : formatBytes(rss)}</dd>
          <dt>{t("set.cache")}</dt>
          <dd class="fact-with-action">
            <span>{known(() => formatBytes(info!.cacheSizeBytes))}</span>
            <button
              type="button"
              class="btn btn-small"
              onClick={() =>
                invoke("clear_thumb_cache").then(
                  () => askInfo(),
                  () => undefined,
                )
              }
            >
              {t("set.clearCache")}
            </button>
          </dd>
          <dt>{t("set.logs")}</dt>
          <dd class="mono">{known(() => info!.logDir)}</dd>
        </dl>
      </div>

      <NoticesCard />

      <div class="about">
        <img src={logo192} width={64} height={64} alt="" draggable={false} />
        <div>
          <div class="about-name">{PRODUCT}</div>
          <div class="muted">{MAKER}</div>
        </div>
      </div>
      <p class="closing-note">
        {t("help.intro")}
        {info ? ` · v${info.appVersion}` : ""}
      </p>
    </section>
  );
}

function NoticesCard() {
  const t = useT();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  useEffect(() => {
    if (!open || text !== null || loading) return;
    setLoading(true);
    // A module that fails to load leaves "…"; the page's error logging hears of it.
    loadNotices()
      .then(setText)
      .finally(() => setLoading(false));
  }, [open]);
  return (
    <details class="card notices" onToggle={(e) => setOpen((e.currentTarget as HTMLDetailsElement).open)}>
      <summary>
        <span class="summary-title">{t("set.notices")}</span>
        <span class="hint">{t("set.noticesHint")}</span>
      </summary>
      <pre class="notice-text" data-testid="notices">
        {text ?? "…"}
      </pre>
    </details>
  );
}
