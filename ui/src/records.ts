// The JSON records the page sends to and receives from the back end, as they travel. Every key of a
// result is always present; an absent value arrives as null. Integers arrive as numbers (ids and
// byte counts stay far below 2^53).

export type Rgb = [number, number, number];

// ---- Sent: output options and the edit recipe ------------------------------------------------

export interface ResizeOptions {
  width: number;
  height: number;
  keepAspect: boolean;
  mode: "fit" | "fill" | "pad";
  allowUpscale: boolean;
  padColor: Rgb;
  padTransparent: boolean;
  format: "source" | "jpeg" | "png" | "webp";
  quality: number;
  pngLevel: "fast" | "balanced" | "smallest";
  nameSuffix: boolean;
}

export interface CompressOptions {
  targetBytes: number | null;
}

export interface RenameOptions {
  enabled: boolean;
  prefix: string;
  keepName: boolean;
  numbering: boolean;
  start: number;
  padding: number;
  suffix: string;
  separator: string;
}

export type CropAspect = { kind: "free" } | { kind: "ratio"; w: number; h: number };

export interface CropOptions {
  enabled: boolean;
  aspect: CropAspect;
  /** Fractions of the upright picture. */
  rect: { x: number; y: number; w: number; h: number };
}

export type Anchor =
  | "topLeft"
  | "top"
  | "topRight"
  | "left"
  | "center"
  | "right"
  | "bottomLeft"
  | "bottom"
  | "bottomRight";

export interface Fingerprint {
  size: number;
  mtime: number;
}

export interface TextSpec {
  content: string;
  font: string;
  bold: boolean;
  sizePct: number;
  color: Rgb;
  opacity: number;
  rotation: number;
  align: "left" | "center" | "right";
  lineSpacing: number;
  shadow: boolean;
}

export interface ImageSpec {
  path: string;
  fingerprint: Fingerprint | null;
  widthPct: number;
  opacity: number;
  rotation: number;
}

export interface Placement {
  anchor: Anchor;
  marginPct: number;
  /** Centre as fractions of the picture's width and height. */
  custom: [number, number] | null;
}

export interface TileSpec {
  pattern: "grid" | "staggered";
  spacingPct: number;
  opacity: number;
  rotation: number;
}

export interface WatermarkOptions {
  enabled: boolean;
  kind: "text" | "image";
  text: TextSpec;
  image: ImageSpec;
  place: Placement;
  mode: "single" | "tiled";
  tile: TileSpec;
}

export interface EnhanceOptions {
  enabled: boolean;
  auto: { enabled: boolean; strength: number };
  light: {
    brightness: number;
    contrast: number;
    saturation: number;
    exposure: number;
    highlights: number;
    shadows: number;
  };
  sharpen: { enabled: boolean; amount: number; radius: number; threshold: number };
  deblur: { enabled: boolean; auto: boolean; sigma: number; strength: number };
}

export interface RefineOptions {
  enabled: boolean;
  decontaminate: boolean;
  transparent: boolean;
  bg: Rgb;
}

export interface AutoCenterOptions {
  enabled: boolean;
  width: number;
  height: number;
  paddingPct: number;
  allowUpscale: boolean;
  background: "transparent" | "white" | "custom";
  color: Rgb;
  alphaThreshold: number;
  ignoreHaze: boolean;
}

export interface EditOptions {
  compress: CompressOptions;
  rename: RenameOptions;
  crop: CropOptions;
  watermark: WatermarkOptions;
  enhance: EnhanceOptions;
  refine: RefineOptions;
  autocenter: AutoCenterOptions;
}

/** One mask edit; pts are flat x, y pairs in picture coordinates. */
export type OpDto = { op: "stroke"; mode: string; size: number; softness: number; pts: number[] } | { op: "reset" };

export interface ReportInput {
  description: string;
  steps?: string;
  includeDiagnostics?: boolean;
  lang?: string;
}

// ---- Received: results ---------------------------------------------------------------------

export interface InputItem {
  path: string;
  name: string;
  width: number;
  height: number;
  sizeBytes: number;
  format: "jpeg" | "png" | "webp";
  modified: number;
}

export interface RejectedInput {
  path: string;
  name: string;
  reason: string;
}

export interface ScanResult {
  items: InputItem[];
  rejected: RejectedInput[];
}

export interface PreviewImage {
  dataUrl: string;
  srcWidth: number;
  srcHeight: number;
  outWidth: number;
  outHeight: number;
}

export type RefineNote = "refine-missing" | "refine-stale" | "refine-invalid";
export type AutoCenterNote = "ac-whole-image" | "ac-no-object";

export interface PreviewEditResult extends PreviewImage {
  originalBytes: number;
  encodedBytes: number;
  format: string;
  qualityUsed: number | null;
  targetMissed: boolean;
  /** Left, top, width, height of the single mark as fractions of the preview; [0, 0, 1, 1] tiled. */
  wmBox: [number, number, number, number] | null;
  refineNote: RefineNote | null;
  autocenterNote: AutoCenterNote | null;
}

export interface BatchEstimate {
  sampled: number;
  files: number;
  inputBytes: number;
  estimatedBytes: number;
  missedInSample: number;
}

export type RenameIssue = "illegal" | "reserved" | "trailingDot" | "tooLong" | "duplicate" | "exists";

export interface RenamePlanEntry {
  index: number;
  oldName: string;
  newName: string;
  issues: RenameIssue[];
}

/** The totals of an export job, shared by its summary and its history entry. */
export interface JobTotals {
  total: number;
  succeeded: number;
  failed: number;
  skipped: number;
  aborted: number;
  cancelled: boolean;
  elapsedMs: number;
  inputBytes: number;
  outputBytes: number;
}

export interface JobRecord extends JobTotals {
  id: number;
  startedAt: number;
  finishedAt: number;
  outDir: string;
  reportPath: string | null;
}

export interface SystemInfo {
  appVersion: string;
  os: string;
  arch: string;
  cores: number;
  totalRamBytes: number;
  memoryBudgetBytes: number;
  defaultWorkers: number;
  dataDir: string;
  logDir: string;
  cacheDir: string;
  cacheSizeBytes: number;
}

export interface ProcessMemory {
  /** Null when the system does not report it. */
  rssBytes: number | null;
  budgetInUse: number;
  budgetTotal: number;
}

export interface WatermarkIssue {
  code: string;
  blocking: boolean;
  detail: string;
}

export interface LogoInfo {
  width: number;
  height: number;
  hasAlpha: boolean;
  fingerprint: Fingerprint;
}

export interface FontListEntry {
  id: string;
  name: string;
  thai: boolean;
}

export interface RefineMaskEntry {
  path: string;
  hasMask: boolean;
}

export interface RefineView {
  width: number;
  height: number;
  proxyW: number;
  proxyH: number;
  image: string;
  base: string | null;
  stale: boolean;
  /** The saved edit list as stored, any JSON value. */
  ops: unknown;
}

export interface MaskStats {
  width: number;
  height: number;
  removedPct: number;
  keptPct: number;
}

export interface AiStatus {
  engine: string;
  personOnly: boolean;
  available: boolean;
  reason: string | null;
  notice: string;
  modelLoaded: boolean;
  provider: string;
  modelPath: string | null;
  jobRunning: boolean;
  devBuild: boolean;
}

export interface UpdateStatus {
  configured: boolean;
  channel: string;
  currentVersion: string;
}

export interface UpdateInfo {
  version: string;
  channel: string;
  size: number;
  notesEn: string;
  notesTh: string;
}

export interface BugReportConfig {
  endpoint: boolean;
  supportEmail: string;
}

// ---- Received: event payloads ----------------------------------------------------------------

export type CoreErrorKind = "io" | "unsupported" | "corrupt" | "tooLarge" | "invalidOptions" | "cancelled" | "internal";

export interface ItemOutcome {
  index: number;
  input: string;
  ok: boolean;
  output: string | null;
  error: string | null;
  errorKind: CoreErrorKind | null;
  inWidth: number;
  inHeight: number;
  inBytes: number;
  outWidth: number;
  outHeight: number;
  outBytes: number;
  renamed: boolean;
  qualityUsed: number | null;
  targetMissed: boolean;
  refineNote: RefineNote | null;
  autocenterNote: AutoCenterNote | null;
  elapsedMs: number;
}

export type BatchEvent =
  | { type: "started"; total: number }
  | { type: "itemStarted"; index: number; input: string }
  | { type: "itemFinished"; outcome: ItemOutcome };

export interface BatchProgressPayload {
  jobId: number;
  event: BatchEvent;
}

export interface BatchSummary extends JobTotals {
  refineMissing: number;
  autocenterWhole: number;
  /** Failed files, by index. */
  failures: ItemOutcome[];
}

export interface BatchDonePayload {
  jobId: number;
  summary: BatchSummary;
  reportPath: string | null;
}

export type AiPictureStatus = "done" | "has-mask" | "skipped-alpha" | "failed" | "cancelled";

export interface AiProgressPayload {
  jobId: number;
  phase: "loading" | "start" | "end";
  /** From 1 in the job's de-duplicated list. */
  index: number;
  total: number;
  path: string;
  status: AiPictureStatus | null;
  message: string | null;
  removedPct: number;
  keptPct: number;
  seconds: number;
}

export interface AiDonePayload {
  jobId: number;
  total: number;
  done: number;
  skippedAlpha: number;
  hasMask: number;
  failed: number;
  cancelled: boolean;
  /** Set when the model could not be loaded. */
  error: string | null;
  seconds: number;
}
