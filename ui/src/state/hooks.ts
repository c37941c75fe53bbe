// The store as Preact sees it: one provider at the root, a hook that re-renders a component when
// the part of the shared state it reads changes, and the texts in the page's language.
import { createContext } from "preact";
import { useContext, useEffect, useMemo, useState } from "preact/hooks";
import { translator, type Translate } from "../i18n/texts";
import type { SharedState, Store } from "./store";

export const StoreContext = createContext<Store | null>(null);

export function useStore(): Store {
  const store = useContext(StoreContext);
  if (!store) throw new Error("useStore outside the store's provider");
  return store;
}

/** The selected part of the shared state, kept current. */
export function useShared<T>(select: (s: SharedState) => T): T {
  const store = useStore();
  const [value, setValue] = useState(() => select(store.get()));
  useEffect(() => {
    setValue(() => select(store.get()));
    return store.subscribe((s) => setValue(() => select(s)));
    // The selector is taken as given at mount: callers pass a fixed read of a field.
  }, [store]);
  return value;
}

/** The lookup of every shown text, in the page's language; a new one when the language changes. */
export function useT(): Translate {
  const lang = useShared((s) => s.lang);
  return useMemo(() => translator(lang), [lang]);
}
