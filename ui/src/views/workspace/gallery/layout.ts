// The gallery's geometry: columns, cell and row sizes of the grid or the list, which rows to
// render for a scroll position, and where to scroll to keep a picture in view. Pure.

export type GalleryMode = "grid" | "list";

export const GAP = 8;
export const PAD = 8;
export const CAPTION = 40;
export const LIST_PITCH = 46;
export const LIST_ROW = 44;
export const OVERSCAN = 2;
export const MIN_PANEL = 150;
export const CELL_MIN = 80;
export const CELL_MAX = 220;
export const CELL_STEP = 10;

export interface GalleryLayout {
  columns: number;
  cellWidth: number;
  thumbHeight: number;
  pitch: number;
  rows: number;
  /** The canvas height: every row plus the padding above and below. */
  height: number;
}

export function galleryLayout(
  mode: GalleryMode,
  cellSize: number,
  viewportWidth: number,
  count: number,
): GalleryLayout {
  const usable = Math.max(60, viewportWidth - 2 * PAD);
  if (mode === "list") {
    return {
      columns: 1,
      cellWidth: usable,
      thumbHeight: LIST_ROW,
      pitch: LIST_PITCH,
      rows: count,
      height: count * LIST_PITCH + 2 * PAD,
    };
  }
  const columns = Math.max(1, Math.floor((usable + GAP) / (cellSize + GAP)));
  const cellWidth = Math.floor((usable - GAP * (columns - 1)) / columns);
  const thumbHeight = Math.round(cellWidth * 0.75);
  const pitch = thumbHeight + CAPTION + GAP;
  const rows = Math.ceil(count / columns);
  return { columns, cellWidth, thumbHeight, pitch, rows, height: rows * pitch + 2 * PAD };
}

/** The rows to render, overscan included; last < first when there are none. */
export function visibleRows(
  l: GalleryLayout,
  scrollTop: number,
  viewportHeight: number,
): { first: number; last: number } {
  const first = Math.max(0, Math.floor((scrollTop - PAD) / l.pitch) - OVERSCAN);
  const last = Math.min(l.rows - 1, Math.ceil((scrollTop + viewportHeight) / l.pitch) + OVERSCAN);
  return { first, last };
}

export function cellPosition(l: GalleryLayout, index: number): { x: number; y: number } {
  const row = Math.floor(index / l.columns);
  const col = index % l.columns;
  return { x: PAD + col * (l.cellWidth + GAP), y: PAD + row * l.pitch };
}

/** The scroll position that brings picture `index` into view, or null when it is in view. */
export function scrollToShow(
  l: GalleryLayout,
  index: number,
  scrollTop: number,
  viewportHeight: number,
): number | null {
  const top = PAD + Math.floor(index / l.columns) * l.pitch;
  const bottom = top + l.pitch;
  if (top < scrollTop) return Math.max(0, top - PAD);
  if (bottom > scrollTop + viewportHeight) return bottom - viewportHeight + PAD;
  return null;
}

/** The panel height when none is stored: a third of a window `innerHeight` px high, at most
 * 280 px, so that the preview above keeps the larger share of a small window. */
export function defaultPanelHeight(innerHeight: number): number {
  return Math.max(MIN_PANEL, Math.min(280, Math.round(innerHeight / 3)));
}

/** The panel height's upper bound for a window `innerHeight` px high. */
export function maxPanelHeight(innerHeight: number): number {
  return Math.max(MIN_PANEL, Math.round(innerHeight * 0.65));
}
