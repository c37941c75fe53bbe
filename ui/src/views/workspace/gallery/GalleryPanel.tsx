// The gallery under the preview: the pictures as a grid or a list, virtualised (only the visible
// rows and two more above and below exist; the canvas has the full height so that the scroll bar
// is true to the list), with a resizable height, a cell-size slider and keyboard picking. The
// mode, size and height are stored as they change. Thumbnails come from the page's one
// ThumbnailLoader.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { observeSize } from "../../../components/observeSize";
import { fileName, formatBytes, formatDims } from "../../../i18n/format";
import type { InputItem } from "../../../ipc/records";
import { useT } from "../../../state/hooks";
import { readPreference, readStored, writeStored } from "../../../state/storage";
import type { PickModifiers } from "../../../state/workspace";
import { followPointer } from "../pointer";
import {
  CELL_MAX,
  CELL_MIN,
  CELL_STEP,
  LIST_ROW,
  MIN_PANEL,
  cellPosition,
  defaultPanelHeight,
  galleryLayout,
  maxPanelHeight,
  scrollToShow,
  visibleRows,
  type GalleryMode,
} from "./layout";
import { SKIPPED, thumbnailLoader } from "./ThumbnailLoader";
import "./gallery.css";

export interface GalleryProps {
  pictures: InputItem[];
  selection: string[];
  active: string | null;
  pick(path: string, mods: PickModifiers): void;
  selectAll(): void;
}

export function formatBadge(format: string): string {
  return format === "jpeg" ? "JPG" : format.toUpperCase();
}

const numberOr = <T,>(v: unknown, fallback: T) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

/** The window's inner height, kept current while `follow`. */
function useWindowHeight(follow: boolean): number {
  const [height, setHeight] = useState(() => window.innerHeight);
  useEffect(() => {
    if (!follow) return;
    const update = () => setHeight(window.innerHeight);
    update();
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, [follow]);
  return height;
}

export function GalleryPanel({ pictures, selection, active, pick, selectAll }: GalleryProps) {
  const t = useT();
  const [mode, setMode] = useState<GalleryMode>(() =>
    readPreference("lumeto.gallery.mode") === "list" ? "list" : "grid",
  );
  const [cellSize, setCellSize] = useState(() => numberOr(readPreference("lumeto.gallery.size"), 120));
  // The height the user dragged to (stored), or null: then the panel follows the window's height.
  const [chosenHeight, setHeight] = useState<number | null>(() => numberOr(readStored("lumeto.gallery.h", null), null));
  const windowHeight = useWindowHeight(chosenHeight === null);
  const height = chosenHeight ?? defaultPanelHeight(windowHeight);
  const [viewport, setViewport] = useState({ width: 600, height: 200 });
  const [scrollTop, setScrollTop] = useState(0);
  const scroller = useRef<HTMLDivElement>(null);
  const first = useRef(true);

  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    writeStored("lumeto.gallery.mode", mode);
    writeStored("lumeto.gallery.size", cellSize);
    if (chosenHeight !== null) writeStored("lumeto.gallery.h", chosenHeight);
  }, [mode, cellSize, chosenHeight]);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    return observeSize(el, (width, height) => setViewport({ width, height }));
  }, []);

  // The scroll position is read at most once per animation frame.
  const frame = useRef(0);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  const onScroll = () => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      if (scroller.current) setScrollTop(scroller.current.scrollTop);
    });
  };

  const layout = useMemo(
    () => galleryLayout(mode, cellSize, viewport.width, pictures.length),
    [mode, cellSize, viewport.width, pictures.length],
  );
  const activeIndex = useMemo(
    () => (active === null ? -1 : pictures.findIndex((p) => p.path === active)),
    [pictures, active],
  );
  const selected = useMemo(() => new Set(selection), [selection]);

  useEffect(() => {
    const el = scroller.current;
    if (!el || activeIndex < 0) return;
    const to = scrollToShow(layout, activeIndex, el.scrollTop, el.clientHeight || viewport.height);
    if (to !== null) {
      el.scrollTop = to;
      setScrollTop(el.scrollTop);
    }
  }, [activeIndex, layout.columns, layout.pitch]);

  const onKeyDown = (e: KeyboardEvent) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "a") {
      e.preventDefault();
      selectAll();
      return;
    }
    const step = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: layout.columns, ArrowUp: -layout.columns }[e.key];
    if (step === undefined || pictures.length === 0) return;
    e.preventDefault();
    const from = Math.max(0, activeIndex);
    const to = Math.min(pictures.length - 1, Math.max(0, from + step));
    pick(pictures[to].path, { shift: e.shiftKey });
  };

  const startResize = (e: PointerEvent) => {
    const startY = e.clientY;
    const startH = height;
    followPointer(e, (m) =>
      setHeight(Math.min(maxPanelHeight(window.innerHeight), Math.max(MIN_PANEL, startH + (startY - m.clientY)))),
    );
  };

  const { first: firstRow, last: lastRow } = visibleRows(layout, scrollTop, viewport.height);
  const cells = [];
  for (let i = firstRow * layout.columns; i <= Math.min(pictures.length - 1, (lastRow + 1) * layout.columns - 1); i++) {
    const p = pictures[i];
    const { x, y } = cellPosition(layout, i);
    cells.push(
      <GalleryCell
        key={p.path}

        item={p}
        index={i}
        mode={mode}
        x={x}
        y={y}
        width={layout.cellWidth}
        thumbHeight={layout.thumbHeight}
        selected={selected.has(p.path)}
        active={p.path === active}
        pick={pick}
      />,
    );
  }

  const count = t("gal.count", { n: pictures.length, s: selection.length });
  return (
    <section class="gallery" style={{ height: `${height}px` }} aria-label={count}>
      <div class="gal-resize" title={t("gal.resize")} aria-hidden="true" onPointerDown={startResize} />
      <div class="gal-bar">
        <div class="seg" role="group" aria-label={t("gal.view")}>
          {(["grid", "list"] as const).map((m) => (
            <button key={m} type="button" class="seg-btn" aria-pressed={mode === m} onClick={() => setMode(m)}>
              {t(m === "grid" ? "gal.grid" : "gal.list")}
            </button>
          ))}
        </div>
        {mode === "grid" && (
          <label class="gal-size">
            <span class="muted">{t("gal.size")}</span>
            <input
              type="range"
              min={CELL_MIN}
              max={CELL_MAX}
              step={CELL_STEP}
              value={cellSize}
              onInput={(e) => setCellSize(Number((e.currentTarget as HTMLInputElement).value))}
            />
          </label>
        )}
        <span class="muted gal-count">{count}</span>
      </div>
      <div
        ref={scroller}
        class={`gal-scroll is-${mode}`}
        tabIndex={0}
        role="listbox"
        aria-multiselectable="true"
        aria-label={count}
        aria-activedescendant={
          activeIndex >= firstRow * layout.columns && activeIndex <= (lastRow + 1) * layout.columns - 1
            ? `gal-${activeIndex}`
            : undefined
        }
        data-testid="pictures"
        onScroll={onScroll}
        onKeyDown={onKeyDown}
      >
        <div class="gal-canvas" style={{ height: `${layout.height}px` }}>
          {cells}
        </div>
      </div>
    </section>
  );
}

interface CellProps {
  item: InputItem;
  index: number;
  mode: GalleryMode;
  x: number;
  y: number;
  width: number;
  thumbHeight: number;
  selected: boolean;
  active: boolean;
  pick(path: string, mods: PickModifiers): void;
}

/** A cell's thumbnail: the cached one at once, else asked of the loader while the cell shows. */
function useThumbnail(path: string): { url?: string; error?: string } {
  const loader = thumbnailLoader();
  const [state, setState] = useState<{ path: string; url?: string; error?: string }>(() => ({
    path,
    url: loader.cached(path),
  }));
  useEffect(() => {
    const hit = loader.cached(path);
    if (hit !== undefined) {
      setState({ path, url: hit });
      return;
    }
    setState({ path });
    let showing = true;
    loader.want(path);
    loader.request(path).then(
      (url) => showing && setState({ path, url }),
      (e: Error) => showing && e.message !== SKIPPED && setState({ path, error: e.message }),
    );
    return () => {
      showing = false;
      loader.unwant(path);
    };
  }, [path]);
  return state.path === path ? state : { url: loader.cached(path) };
}

function GalleryCell({ item, index, mode, x, y, width, thumbHeight, selected, active, pick }: CellProps) {
  const t = useT();
  const thumb = useThumbnail(item.path);
  const name = item.name || fileName(item.path);
  const facts = `${formatDims(item.width, item.height)} · ${formatBytes(item.sizeBytes)}`;
  const cls = `gal-cell is-${mode}${selected ? " is-selected" : ""}${active ? " is-active" : ""}${thumb.error !== undefined ? " is-bad" : ""}`;
  const onClick = (e: MouseEvent) => pick(item.path, { shift: e.shiftKey, ctrl: e.ctrlKey, meta: e.metaKey });
  const picture =
    thumb.url !== undefined ? (
      <img src={thumb.url} alt="" draggable={false} decoding="async" />
    ) : thumb.error !== undefined ? (
      <span class="gal-error">{mode === "grid" ? t("ws.thumbError") : "!"}</span>
    ) : (
      <span class="spinner" aria-hidden="true" />
    );
  const badge = <span class="gal-badge">{formatBadge(item.format)}</span>;
  const check = selected && (
    <span class="gal-check" aria-hidden="true">
      ✓
    </span>
  );
  const list = mode === "list";
  const style = { transform: `translate(${x}px, ${y}px)`, width: `${width}px` };
  return (
    <div
      id={`gal-${index}`}
      role="option"
      aria-selected={selected}
      class={cls}
      style={list ? { ...style, height: `${LIST_ROW}px` } : style}
      title={`${name}\n${list ? item.path : facts}`}
      onClick={onClick}
    >
      {list ? (
        <>
          <span class="gal-mini">{picture}</span>
          <span class="gal-name">{name}</span>
          <span class="muted">{formatDims(item.width, item.height)}</span>
          <span class="muted">{formatBytes(item.sizeBytes)}</span>
          {badge}
          <span class="gal-tick">{check}</span>
        </>
      ) : (
        <>
          <div class="gal-thumb checkered" style={{ height: `${thumbHeight}px` }}>
            {picture}
            {badge}
            {check}
          </div>
          <div class="gal-name">{name}</div>
          <div class="gal-meta muted">{facts}</div>
        </>
      )}
    </div>
  );
}
