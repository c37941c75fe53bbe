// The page's background-removal job as a component sees it, kept current.
import { useEffect, useState } from "preact/hooks";
import { aiJobStore, type AiJobState, type AiJobStore } from "./aiJobStore";

export function useAiJob(store: AiJobStore = aiJobStore()): [AiJobState, AiJobStore] {
  const [state, setState] = useState(store.get());
  useEffect(() => {
    setState(store.get());
    return store.subscribe(setState);
  }, [store]);
  return [state, store];
}
