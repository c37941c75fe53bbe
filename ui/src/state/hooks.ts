// The store as Preact sees it: one provider at the root, and a hook that re-renders a component
// when the part of the shared state it reads changes.
import { createContext } from "preact";
import { useContext, useEffect, useState } from "preact/hooks";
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
