// The preview's arithmetic: fitting a picture into the stage, the zoom steps and the edited
// preview's debounce. Pure.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const ZOOM_MIN = 1;
export const ZOOM_MAX = 8;
export const ZOOM_STEP = 1.25;
export const WHEEL_STEP = 1.12;
export const PREVIEW_EDGE = 2000;

/** The room the preview leaves between a fitted picture and the stage's edges, so that the crop
 * frame's handles and the watermark box on the picture's edge are never cut off. */
export const EDGE_ROOM = 8;

/** A width × height picture scaled to fit the stage less `inset` on every side and centred in it;
 * null while either has no size. */
export function fitBox(stageWidth: number, stageHeight: number, width: number, height: number, inset = 0): Box | null {
  const roomW = stageWidth - 2 * inset;
  const roomH = stageHeight - 2 * inset;
  if (roomW <= 0 || roomH <= 0 || width <= 0 || height <= 0) return null;
  const scale = Math.min(roomW / width, roomH / height);
  const w = width * scale;
  const h = height * scale;
  return { left: (stageWidth - w) / 2, top: (stageHeight - h) / 2, width: w, height: h };
}

export const clampZoom = (z: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

/** How long an edited preview waits after the last change before it is asked for. */
export function editDelay(dragging: boolean, enhanceOn: boolean): number {
  return dragging ? 120 : enhanceOn ? 200 : 350;
}
export const UNENHANCED_DELAY = 200;

/** The encoded size's change against the picture's file, as "(−N%)" or "(+N%)"; empty without a size. */
export function sizeChange(encoded: number, original: number): string {
  if (!(original > 0)) return "";
  const n = Math.abs(Math.round((1 - encoded / original) * 100));
  return `(${encoded <= original ? "−" : "+"}${n}%)`;
}
