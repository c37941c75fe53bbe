// The page's root: makes the shared store from the stored preferences, keeps them written, asks
// once whether a test run names the output folder, and follows for the page's life what the back
// end tells and the views share: the updater's status (asked once), the export and the
// background-removal jobs' events, the pictures' saved masks and files dropped on the window. Views never are the only ones
// listening, so what happens while a view is not on screen still reaches the store.
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../ipc/commands";
import { followDrops } from "../state/actions";
import { aiJobController } from "../state/aiJob";
import { StoreContext } from "../state/hooks";
import { jobController } from "../state/jobs";
import { followMaskStatus } from "../state/maskStatus";
import { createStore, initialState, persistPreferences, type Store } from "../state/store";
import { updateController } from "../state/update";
import { Frame } from "./Frame";

export function AppRoot({ store: given }: { store?: Store }) {
  const [store] = useState(() => given ?? createStore(initialState()));
  useEffect(() => persistPreferences(store), [store]);
  useEffect(() => void updateController(store).start(), [store]);
  useEffect(() => {
    // The program answers null; only a non-empty folder replaces the stored one.
    invoke("test_output_dir").then(
      (dir: unknown) => {
        if (typeof dir === "string" && dir !== "") store.set({ outDir: dir });
      },
      () => undefined,
    );
  }, [store]);
  useEffect(() => jobController(store).follow(), [store]);
  useEffect(() => aiJobController(store).follow(), [store]);
  useEffect(() => followMaskStatus(store), [store]);
  useEffect(() => followDrops(store), [store]);
  return (
    <StoreContext.Provider value={store}>
      <Frame />
    </StoreContext.Provider>
  );
}
