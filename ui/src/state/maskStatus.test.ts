import { describe, expect, it } from "vitest";
import type { InputItem, RefineMaskEntry } from "../ipc/records";
import { createStore, initialState } from "./store";
import { followMaskStatus } from "./maskStatus";

const item = (path: string): InputItem => ({
  path,
  name: path.slice(1),
  sizeBytes: 1,
  width: 1,
  height: 1,
  format: "png",
  modified: 0,
});
const tick = () => new Promise((r) => setTimeout(r, 0));

describe("the mask status", () => {
  it("asks for the scope and the active picture, drops outdated answers and reads a failure as no masks", async () => {
    const store = createStore(initialState());
    const asked: { paths: string[]; answer: (rows: RefineMaskEntry[] | Error) => void }[] = [];
    followMaskStatus(
      store,
      (paths) =>
        new Promise((resolve, reject) =>
          asked.push({ paths, answer: (r) => (r instanceof Error ? reject(r) : resolve(r)) }),
        ),
    );
    expect(store.get().maskStatus).toEqual({});
    store.set({ pictures: [item("/a"), item("/b"), item("/c")], selection: ["/c", "/a"], active: "/b" });
    expect(asked.map((q) => q.paths)).toEqual([["/a", "/c", "/b"]]);
    store.set({ maskVersion: 1 });
    asked[1].answer([{ path: "/a", hasMask: true }]);
    asked[0].answer([{ path: "/a", hasMask: false }]);
    await tick();
    expect(store.get().maskStatus).toEqual({ "/a": true });
    store.set({ maskVersion: 2 });
    asked[2].answer(new Error("gone"));
    await tick();
    expect(store.get().maskStatus).toEqual({});
  });
});
