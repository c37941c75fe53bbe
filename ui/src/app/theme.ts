// The page's colours follow the chosen theme, or the system's preference while the theme is
// "system", also when the system changes its mind while the page is open.
import type { Theme } from "../state/store";

export function applyTheme(theme: Theme): () => void {
  const query = globalThis.matchMedia?.("(prefers-color-scheme: dark)");
  const apply = () => {
    const dark = theme === "dark" || (theme === "system" && query?.matches === true);
    document.documentElement.dataset.theme = dark ? "dark" : "light";
  };
  apply();
  if (theme !== "system" || !query) return () => undefined;
  query.addEventListener("change", apply);
  return () => query.removeEventListener("change", apply);
}
