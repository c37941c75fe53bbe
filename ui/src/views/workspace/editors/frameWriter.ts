// Coalesces an editor's writes: the newest value goes to the recipe at most once per animation
// frame, a flush writes a pending one at once, and a pending frame is cancelled when the editor
// goes away.
import { useEffect, useRef } from "preact/hooks";

export interface FrameWriter<T> {
  /** Writes `value` on the next animation frame, in place of any value still waiting. */
  later(value: T): void;
  /** Writes the waiting value now, if there is one. */
  flush(): void;
  /** Drops the waiting value and writes `value` now. */
  now(value: T): void;
  /** Drops the waiting value. */
  drop(): void;
}

export function useFrameWriter<T>(write: (value: T) => void): FrameWriter<T> {
  const latest = useRef(write);
  latest.current = write;
  const state = useRef<{ frame: number; pending: { value: T } | null }>({ frame: 0, pending: null });
  const writer = useRef<FrameWriter<T>>();
  writer.current ??= {
    later(value) {
      const s = state.current;
      s.pending = { value };
      if (s.frame) return;
      s.frame = requestAnimationFrame(() => {
        s.frame = 0;
        writer.current!.flush();
      });
    },
    flush() {
      const s = state.current;
      if (s.frame) cancelAnimationFrame(s.frame);
      s.frame = 0;
      const p = s.pending;
      s.pending = null;
      if (p) latest.current(p.value);
    },
    now(value) {
      writer.current!.drop();
      latest.current(value);
    },
    drop() {
      const s = state.current;
      if (s.frame) cancelAnimationFrame(s.frame);
      s.frame = 0;
      s.pending = null;
    },
  };
  useEffect(() => () => writer.current!.drop(), []);
  return writer.current;
}
