import { describe, expect, it } from "vitest";
import { defaultPanelHeight, galleryLayout, maxPanelHeight, scrollToShow, visibleRows } from "./layout";
import { SKIPPED, ThumbnailLoader } from "./ThumbnailLoader";

describe("gallery layout", () => {
  it.each([
    // mode, cell size, viewport width, count → columns, cell width, thumb height, pitch, rows, canvas height
    ["grid", 120, 600, 10, 4, 140, 105, 153, 3, 475],
    ["grid", 80, 616, 0, 6, 93, 70, 118, 0, 16],
    ["grid", 220, 40, 3, 1, 60, 45, 93, 3, 295], // narrower than 76 px: one column 60 px wide
    ["grid", 220, 76, 1, 1, 60, 45, 93, 1, 109],
    ["list", 120, 600, 5000, 1, 584, 44, 46, 5000, 230016],
  ] as const)(
    "%s %i px cells in %i px, %i pictures",
    (mode, size, width, count, columns, cellWidth, thumbHeight, pitch, rows, height) => {
      expect(galleryLayout(mode, size, width, count)).toEqual({ columns, cellWidth, thumbHeight, pitch, rows, height });
    },
  );

  it("renders the visible rows with two more above and below, and scrolls just enough to show a picture", () => {
    const l = galleryLayout("grid", 120, 600, 1000); // pitch 153, 250 rows
    expect(visibleRows(l, 0, 200)).toEqual({ first: 0, last: 4 });
    expect(visibleRows(l, 1530, 200)).toEqual({ first: 7, last: 14 });
    expect(visibleRows(l, 1e9, 200).last).toBe(249);
    expect(scrollToShow(l, 0, 0, 200)).toBeNull();
    expect(scrollToShow(l, 40, 0, 200)).toBe(8 + 10 * 153 + 153 - 200 + 8); // below: bottom edge into view
    expect(scrollToShow(l, 4, 500, 200)).toBe(153); // above: its top edge, less the padding
    expect(scrollToShow(l, 0, 500, 200)).toBe(0);
    expect(maxPanelHeight(860)).toBe(559);
    expect(maxPanelHeight(100)).toBe(150);
    // With no stored height the panel takes a third of the window, 280 px from an 840 px window up.
    expect([1000, 860, 720, 640, 300].map(defaultPanelHeight)).toEqual([280, 280, 240, 213, 150]);
  });
});

/** A back end whose thumbnails the test answers one by one. */
function manual() {
  const calls: { path: string; resolve(url: string): void; reject(e: Error): void }[] = [];
  let running = 0;
  let most = 0;
  const loader = new ThumbnailLoader(
    (path) =>
      new Promise<string>((resolve, reject) => {
        running++;
        most = Math.max(most, running);
        const done = () => running--;
        calls.push({ path, resolve: (u) => (done(), resolve(u)), reject: (e) => (done(), reject(e)) });
      }),
  );
  return { loader, calls, most: () => most };
}
const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

describe("thumbnail loader", () => {
  it("keeps at most 3 requests in flight, shares a pending one, and skips paths nobody shows any more", async () => {
    const { loader, calls, most } = manual();
    const results: Record<string, string> = {};
    const ask = (p: string) => {
      loader.want(p);
      loader.request(p).then(
        (u) => (results[p] = u),
        (e: Error) => (results[p] = `error ${e.message}`),
      );
    };
    for (const p of ["a", "b", "c", "d", "e", "f"]) ask(p);
    const shared = loader.request("a");
    expect(calls.map((c) => c.path)).toEqual(["a", "b", "c"]);
    loader.unwant("d"); // scrolled away before its turn
    calls[0].resolve("url-a");
    await flush();
    expect(await shared).toBe("url-a");
    expect(results).toMatchObject({ a: "url-a", d: `error ${SKIPPED}` });
    expect(calls.map((c) => c.path)).toEqual(["a", "b", "c", "e"]);
    calls[1].reject(new Error("Not a JPEG file"));
    calls[2].resolve("url-c");
    calls[3].resolve("url-e");
    await flush();
    expect(calls.map((c) => c.path)).toEqual(["a", "b", "c", "e", "f"]);
    expect(results.b).toBe("error Not a JPEG file");
    expect(most()).toBe(3);
    // Failures are not cached: asking again asks the back end again.
    expect(loader.cached("b")).toBeUndefined();
    ask("b");
    expect(calls.at(-1)!.path).toBe("b");
    expect(loader.cached("a")).toBe("url-a");
  });

  it("keeps the 600 newest stored thumbnails: the 601st evicts the first stored even if just read", async () => {
    const loader = new ThumbnailLoader(async (p) => `url-${p}`);
    for (let i = 0; i < 601; i++) {
      const p = String(i);
      loader.want(p);
      await loader.request(p);
      if (i === 599) expect(loader.cached("0")).toBe("url-0");
    }
    expect(loader.cached("0")).toBeUndefined();
    expect(loader.cached("1")).toBe("url-1");
    expect(loader.cached("600")).toBe("url-600");
  });
});
