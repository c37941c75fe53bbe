// Which pictures have a saved mask: asked of the back end whenever the scope (the selected pictures
// in list order, or all), the active picture or the mask version changes; an outdated answer is
// dropped and a failure reads as no masks at all. The page's single thread.
import { invoke } from "../ipc/commands";
import type { RefineMaskEntry } from "../ipc/records";
import { scopePictures, type SharedState, type Store } from "./store";

/** Keeps the store's mask status current; returns the means to stop. */
export function followMaskStatus(
  store: Store,
  ask: (paths: string[]) => Promise<RefineMaskEntry[]> = (paths) => invoke("refine_status", { paths }),
): () => void {
  let asked = "";
  let query = 0;
  const check = (s: SharedState) => {
    const paths = [...new Set([...scopePictures(s).map((p) => p.path), ...(s.active ? [s.active] : [])])];
    const key = `${s.maskVersion}\n${paths.join("\n")}`;
    if (key === asked) return;
    asked = key;
    const mine = ++query;
    if (paths.length === 0) {
      store.set({ maskStatus: {} });
      return;
    }
    ask(paths).then(
      (rows) => {
        if (mine !== query) return;
        store.set({ maskStatus: Object.fromEntries(rows.map((r) => [r.path, r.hasMask])) });
      },
      () => {
        if (mine === query) store.set({ maskStatus: {} });
      },
    );
  };
  check(store.get());
  const stop = store.subscribe(check);
  return () => {
    query++;
    stop();
  };
}
