// The page's root: makes the shared store from the stored preferences, keeps them written, makes
// the one update controller (asking for the updater's status once), asks once whether a test run
// names the output folder, follows the export jobs' events for the page's life, and shows the frame.
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../ipc/commands";
import { StoreContext } from "../state/hooks";
import { jobController } from "../state/jobs";
import { createStore, initialState, persistPreferences, type Store } from "../state/store";
import { followMaskStatus } from "../views/ai/maskStatus";
import { createUpdateController, type UpdateController } from "../views/update/controller";
import { UpdateContext } from "../views/update/UpdateViews";
import { Frame } from "./Frame";

const hostUpdates = {
  status: () => invoke("update_status"),
  check: () => invoke("update_check"),
  download: () => invoke("update_download"),
  install: () => invoke("update_install"),
};

export function AppRoot({ store: given, updates: givenUpdates }: { store?: Store; updates?: UpdateController }) {
  const [store] = useState(() => given ?? createStore(initialState()));
  const [updates] = useState(() => givenUpdates ?? createUpdateController(hostUpdates));
  useEffect(() => persistPreferences(store), [store]);
  useEffect(() => void updates.start(), [updates]);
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
  useEffect(() => followMaskStatus(store), [store]);
  return (
    <StoreContext.Provider value={store}>
      <UpdateContext.Provider value={updates}>
        <Frame />
      </UpdateContext.Provider>
    </StoreContext.Provider>
  );
}
