// The gallery's thumbnails: one loader for the whole page, at most `limit` requests in flight,
// a first-in first-out queue with one entry per path, and a cache of the newest `cacheMax` stored
// data URLs (reading an entry does not refresh it). Cells count how many of them show a path; a
// queued path nobody shows any more when its turn comes is dropped with the failure "skipped",
// so fast scrolling never asks the back end for cells that have left the view. Failures are not
// cached. The page's single thread.
import { invoke } from "../../../ipc/commands";

export const THUMB_EDGE = 256;
export const THUMB_IN_FLIGHT = 3;
export const THUMB_CACHE = 600;
/** The failure of a request that nobody wanted any more when its turn came; never shown. */
export const SKIPPED = "skipped";

interface Pending {
  promise: Promise<string>;
  resolve(url: string): void;
  reject(e: Error): void;
}

export class ThumbnailLoader {
  private readonly cache = new Map<string, string>();
  private readonly wants = new Map<string, number>();
  private readonly pending = new Map<string, Pending>();
  private readonly queue: string[] = [];
  private inFlight = 0;

  constructor(
    private readonly fetchThumb: (path: string) => Promise<string>,
    private readonly limit = THUMB_IN_FLIGHT,
    private readonly cacheMax = THUMB_CACHE,
  ) {}

  cached(path: string): string | undefined {
    return this.cache.get(path);
  }

  /** A cell starts showing `path`. */
  want(path: string): void {
    this.wants.set(path, (this.wants.get(path) ?? 0) + 1);
  }

  /** A cell stops showing `path`. */
  unwant(path: string): void {
    const n = (this.wants.get(path) ?? 0) - 1;
    if (n > 0) this.wants.set(path, n);
    else this.wants.delete(path);
  }

  /** The data URL of `path`'s thumbnail, sharing a request already queued or running. */
  request(path: string): Promise<string> {
    const hit = this.cache.get(path);
    if (hit !== undefined) return Promise.resolve(hit);
    const known = this.pending.get(path);
    if (known) return known.promise;
    let resolve!: (url: string) => void;
    let reject!: (e: Error) => void;
    const promise = new Promise<string>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    // Nobody may be listening when a request is skipped.
    promise.catch(() => undefined);
    this.pending.set(path, { promise, resolve, reject });
    this.queue.push(path);
    this.pump();
    return promise;
  }

  private pump(): void {
    while (this.inFlight < this.limit && this.queue.length > 0) {
      const path = this.queue.shift()!;
      const entry = this.pending.get(path)!;
      if ((this.wants.get(path) ?? 0) <= 0) {
        this.pending.delete(path);
        entry.reject(new Error(SKIPPED));
        continue;
      }
      this.inFlight++;
      this.fetchThumb(path)
        .then(
          (url) => {
            this.store(path, url);
            entry.resolve(url);
          },
          (e: unknown) => entry.reject(e instanceof Error ? e : new Error(String(e))),
        )
        .finally(() => {
          this.inFlight--;
          this.pending.delete(path);
          this.pump();
        });
    }
  }

  private store(path: string, url: string): void {
    this.cache.delete(path);
    this.cache.set(path, url);
    while (this.cache.size > this.cacheMax) this.cache.delete(this.cache.keys().next().value!);
  }
}

let shared: ThumbnailLoader | null = null;

/** The page's one loader, over `get_thumbnail` at 256 px. */
export function thumbnailLoader(): ThumbnailLoader {
  shared ??= new ThumbnailLoader((path) => invoke("get_thumbnail", { path, edge: THUMB_EDGE }));
  return shared;
}
