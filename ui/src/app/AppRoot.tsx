// The page's root: makes the shared store from the stored preferences, keeps them written, and
// shows the frame.
import { useEffect, useState } from "preact/hooks";
import { StoreContext } from "../state/hooks";
import { createStore, initialState, persistPreferences, type Store } from "../state/store";
import { Frame } from "./Frame";

export function AppRoot({ store: given }: { store?: Store }) {
  const [store] = useState(() => given ?? createStore(initialState()));
  useEffect(() => persistPreferences(store), [store]);
  return (
    <StoreContext.Provider value={store}>
      <Frame />
    </StoreContext.Provider>
  );
}
