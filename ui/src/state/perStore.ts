// Values made once per store and kept as long as it: the controllers that act on a store and
// the store's toast timer. The page's single thread.
import type { Store } from "./store";

/** `make` as one value per store: the first call for a store makes it (with that call's further
 * arguments), later calls for that store return it. */
export function onePerStore<T, A extends unknown[]>(make: (store: Store, ...rest: A) => T) {
  const made = new WeakMap<Store, T>();
  return (store: Store, ...rest: A): T => {
    if (!made.has(store)) made.set(store, make(store, ...rest));
    return made.get(store)!;
  };
}
