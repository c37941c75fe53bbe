// The JSON records the page sends to and receives from the back end, as they travel. Every key of a
// result is always present; an absent value arrives as null. Integers arrive as numbers (ids and
// byte counts stay far below 2^53).
//
// Enumerations are declared once as lists of their names, and their types derive from the lists.
// Each record's keys are also listed at run time in `recordKeys` (under the record's name in the
// back end), checked against its type by the compiler; a test compares both with the back end's
// declarations.
import type { Complete, KeyTable, MissingKeys } from "./keys";

export type Rgb = [number, number, number];

// ---- Enumerations --------------------------------------------------------------------------

export const enumNames = {
  FitMode: ["fit", "fill", "pad"],
  FormatChoice: ["source", "jpeg", "png", "webp"],
  PngLevel: ["fast", "balanced", "smallest"],
  WmKind: ["text", "image"],
  WmMode: ["single", "tiled"],
  Anchor: ["topLeft", "top", "topRight", "left", "center", "right", "bottomLeft", "bottom", "bottomRight"],
  Align: ["left", "center", "right"],
  TilePattern: ["grid", "staggered"],
  Background: ["transparent", "white", "custom"],
  OutputFormat: ["jpeg", "png", "webp"],
  RenameIssue: ["illegal", "reserved", "trailingDot", "tooLong", "duplicate", "exists"],
  CoreErrorKind: ["io", "unsupported", "corrupt", "tooLarge", "invalidOptions", "cancelled", "internal"],
} as const;

type EnumOf<N extends keyof typeof enumNames> = (typeof enumNames)[N][number];
export type FitMode = EnumOf<"FitMode">;
export type FormatChoice = EnumOf<"FormatChoice">;
export type PngLevel = EnumOf<"PngLevel">;
export type WmKind = EnumOf<"WmKind">;
export type WmMode = EnumOf<"WmMode">;
export type Anchor = EnumOf<"Anchor">;
export type Align = EnumOf<"Align">;
export type TilePattern = EnumOf<"TilePattern">;
export type Background = EnumOf<"Background">;
export type OutputFormat = EnumOf<"OutputFormat">;
export type RenameIssue = EnumOf<"RenameIssue">;
export type CoreErrorKind = EnumOf<"CoreErrorKind">;

// Note codes and statuses the back end writes as plain text.
export type RefineNote = "refine-missing" | "refine-stale" | "refine-invalid";
export type AutoCenterNote = "ac-whole-image" | "ac-no-object";
export type AiPictureStatus = "done" | "has-mask" | "skipped-alpha" | "failed" | "cancelled";

// ---- Sent: output options and the edit recipe ------------------------------------------------

export interface ResizeOptions {
  width: number;
  height: number;
  keepAspect: boolean;
  mode: FitMode;
  allowUpscale: boolean;
  padColor: Rgb;
  padTransparent: boolean;
  format: FormatChoice;
  quality: number;
  pngLevel: PngLevel;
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

export interface CropAspectFree {
  kind: "free";
}
export interface CropAspectRatio {
  kind: "ratio";
  w: number;
  h: number;
}
export type CropAspect = CropAspectFree | CropAspectRatio;

/** Fractions of the upright picture. */
export interface CropRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface CropOptions {
  enabled: boolean;
  aspect: CropAspect;
  rect: CropRect;
}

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
  align: Align;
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
  pattern: TilePattern;
  spacingPct: number;
  opacity: number;
  rotation: number;
}

export interface WatermarkOptions {
  enabled: boolean;
  kind: WmKind;
  text: TextSpec;
  image: ImageSpec;
  place: Placement;
  mode: WmMode;
  tile: TileSpec;
}

export interface AutoSpec {
  enabled: boolean;
  strength: number;
}

export interface LightSpec {
  brightness: number;
  contrast: number;
  saturation: number;
  exposure: number;
  highlights: number;
  shadows: number;
}

export interface SharpenSpec {
  enabled: boolean;
  amount: number;
  radius: number;
  threshold: number;
}

export interface DeblurSpec {
  enabled: boolean;
  auto: boolean;
  sigma: number;
  strength: number;
}

export interface EnhanceOptions {
  enabled: boolean;
  auto: AutoSpec;
  light: LightSpec;
  sharpen: SharpenSpec;
  deblur: DeblurSpec;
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
  background: Background;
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
export interface StrokeOp {
  op: "stroke";
  mode: string;
  size: number;
  softness: number;
  pts: number[];
}
export interface ResetOp {
  op: "reset";
}
export type OpDto = StrokeOp | ResetOp;

/** A picture's saved edit list and how far along it the user is. */
export interface RefineSession {
  ops: OpDto[];
  cursor: number;
}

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
  format: OutputFormat;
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

export interface BatchStarted {
  type: "started";
  total: number;
}
export interface ItemStarted {
  type: "itemStarted";
  index: number;
  input: string;
}
export interface ItemFinished {
  type: "itemFinished";
  outcome: ItemOutcome;
}
export type BatchEvent = BatchStarted | ItemStarted | ItemFinished;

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

// ---- Key lists ---------------------------------------------------------------------------------

/** Every record by the name the back end declares it under. */
export interface Records {
  ResizeOptions: ResizeOptions;
  CompressOptions: CompressOptions;
  RenameOptions: RenameOptions;
  CropRect: CropRect;
  Free: CropAspectFree;
  Ratio: CropAspectRatio;
  CropOptions: CropOptions;
  Fingerprint: Fingerprint;
  TextSpec: TextSpec;
  ImageSpec: ImageSpec;
  Placement: Placement;
  TileSpec: TileSpec;
  WatermarkOptions: WatermarkOptions;
  AutoSpec: AutoSpec;
  LightSpec: LightSpec;
  SharpenSpec: SharpenSpec;
  DeblurSpec: DeblurSpec;
  EnhanceOptions: EnhanceOptions;
  RefineOptions: RefineOptions;
  AutoCenterOptions: AutoCenterOptions;
  EditOptions: EditOptions;
  Stroke: StrokeOp;
  Reset: ResetOp;
  RefineSession: RefineSession;
  ReportInput: ReportInput;
  InputItem: InputItem;
  RejectedInput: RejectedInput;
  ScanResult: ScanResult;
  PreviewImage: PreviewImage;
  PreviewEditResult: PreviewEditResult;
  BatchEstimate: BatchEstimate;
  RenamePlanEntry: RenamePlanEntry;
  JobRecord: JobRecord;
  SystemInfo: SystemInfo;
  ProcessMemory: ProcessMemory;
  WatermarkIssue: WatermarkIssue;
  LogoInfo: LogoInfo;
  FontListEntry: FontListEntry;
  RefineMaskEntry: RefineMaskEntry;
  RefineView: RefineView;
  MaskStats: MaskStats;
  AiStatus: AiStatus;
  UpdateStatus: UpdateStatus;
  UpdateInfo: UpdateInfo;
  BugReportConfig: BugReportConfig;
  ItemOutcome: ItemOutcome;
  Started: BatchStarted;
  ItemStarted: ItemStarted;
  ItemFinished: ItemFinished;
  BatchProgressPayload: BatchProgressPayload;
  BatchSummary: BatchSummary;
  BatchDonePayload: BatchDonePayload;
  AiProgressPayload: AiProgressPayload;
  AiDonePayload: AiDonePayload;
}

const totalsKeys = [
  "total",
  "succeeded",
  "failed",
  "skipped",
  "aborted",
  "cancelled",
  "elapsedMs",
  "inputBytes",
  "outputBytes",
] as const;
const previewImageKeys = ["dataUrl", "srcWidth", "srcHeight", "outWidth", "outHeight"] as const;

// A variant alternative's tag ("op", "type", "kind") is the variant's, not one of its keys.
type Tags = {
  Free: "kind";
  Ratio: "kind";
  Stroke: "op";
  Reset: "op";
  Started: "type";
  ItemStarted: "type";
  ItemFinished: "type";
};
type Untagged = { [N in keyof Records]: N extends keyof Tags ? Omit<Records[N], Tags[N]> : Records[N] };

/** Each record's keys; a variant's tag is not among them. */
export const recordKeys = {
  ResizeOptions: [
    "width",
    "height",
    "keepAspect",
    "mode",
    "allowUpscale",
    "padColor",
    "padTransparent",
    "format",
    "quality",
    "pngLevel",
    "nameSuffix",
  ],
  CompressOptions: ["targetBytes"],
  RenameOptions: ["enabled", "prefix", "keepName", "numbering", "start", "padding", "suffix", "separator"],
  CropRect: ["x", "y", "w", "h"],
  Free: [],
  Ratio: ["w", "h"],
  CropOptions: ["enabled", "aspect", "rect"],
  Fingerprint: ["size", "mtime"],
  TextSpec: ["content", "font", "bold", "sizePct", "color", "opacity", "rotation", "align", "lineSpacing", "shadow"],
  ImageSpec: ["path", "fingerprint", "widthPct", "opacity", "rotation"],
  Placement: ["anchor", "marginPct", "custom"],
  TileSpec: ["pattern", "spacingPct", "opacity", "rotation"],
  WatermarkOptions: ["enabled", "kind", "text", "image", "place", "mode", "tile"],
  AutoSpec: ["enabled", "strength"],
  LightSpec: ["brightness", "contrast", "saturation", "exposure", "highlights", "shadows"],
  SharpenSpec: ["enabled", "amount", "radius", "threshold"],
  DeblurSpec: ["enabled", "auto", "sigma", "strength"],
  EnhanceOptions: ["enabled", "auto", "light", "sharpen", "deblur"],
  RefineOptions: ["enabled", "decontaminate", "transparent", "bg"],
  AutoCenterOptions: [
    "enabled",
    "width",
    "height",
    "paddingPct",
    "allowUpscale",
    "background",
    "color",
    "alphaThreshold",
    "ignoreHaze",
  ],
  EditOptions: ["compress", "rename", "crop", "watermark", "enhance", "refine", "autocenter"],
  Stroke: ["mode", "size", "softness", "pts"],
  Reset: [],
  RefineSession: ["ops", "cursor"],
  ReportInput: ["description", "steps", "includeDiagnostics", "lang"],
  InputItem: ["path", "name", "width", "height", "sizeBytes", "format", "modified"],
  RejectedInput: ["path", "name", "reason"],
  ScanResult: ["items", "rejected"],
  PreviewImage: previewImageKeys,
  PreviewEditResult: [
    ...previewImageKeys,
    "originalBytes",
    "encodedBytes",
    "format",
    "qualityUsed",
    "targetMissed",
    "wmBox",
    "refineNote",
    "autocenterNote",
  ],
  BatchEstimate: ["sampled", "files", "inputBytes", "estimatedBytes", "missedInSample"],
  RenamePlanEntry: ["index", "oldName", "newName", "issues"],
  JobRecord: ["id", "startedAt", "finishedAt", ...totalsKeys, "outDir", "reportPath"],
  SystemInfo: [
    "appVersion",
    "os",
    "arch",
    "cores",
    "totalRamBytes",
    "memoryBudgetBytes",
    "defaultWorkers",
    "dataDir",
    "logDir",
    "cacheDir",
    "cacheSizeBytes",
  ],
  ProcessMemory: ["rssBytes", "budgetInUse", "budgetTotal"],
  WatermarkIssue: ["code", "blocking", "detail"],
  LogoInfo: ["width", "height", "hasAlpha", "fingerprint"],
  FontListEntry: ["id", "name", "thai"],
  RefineMaskEntry: ["path", "hasMask"],
  RefineView: ["width", "height", "proxyW", "proxyH", "image", "base", "stale", "ops"],
  MaskStats: ["width", "height", "removedPct", "keptPct"],
  AiStatus: [
    "engine",
    "personOnly",
    "available",
    "reason",
    "notice",
    "modelLoaded",
    "provider",
    "modelPath",
    "jobRunning",
    "devBuild",
  ],
  UpdateStatus: ["configured", "channel", "currentVersion"],
  UpdateInfo: ["version", "channel", "size", "notesEn", "notesTh"],
  BugReportConfig: ["endpoint", "supportEmail"],
  ItemOutcome: [
    "index",
    "input",
    "ok",
    "output",
    "error",
    "errorKind",
    "inWidth",
    "inHeight",
    "inBytes",
    "outWidth",
    "outHeight",
    "outBytes",
    "renamed",
    "qualityUsed",
    "targetMissed",
    "refineNote",
    "autocenterNote",
    "elapsedMs",
  ],
  Started: ["total"],
  ItemStarted: ["index", "input"],
  ItemFinished: ["outcome"],
  BatchProgressPayload: ["jobId", "event"],
  BatchSummary: [...totalsKeys, "refineMissing", "autocenterWhole", "failures"],
  BatchDonePayload: ["jobId", "summary", "reportPath"],
  AiProgressPayload: [
    "jobId",
    "phase",
    "index",
    "total",
    "path",
    "status",
    "message",
    "removedPct",
    "keptPct",
    "seconds",
  ],
  AiDonePayload: ["jobId", "total", "done", "skippedAlpha", "hasMask", "failed", "cancelled", "error", "seconds"],
} as const satisfies KeyTable<Untagged>;
const recordKeysComplete: Complete<MissingKeys<Untagged, typeof recordKeys>> = true;
void recordKeysComplete;

/** Each tagged variant: its tag key and, by tag, the record of that alternative. */
export const variants = {
  CropAspect: { tag: "kind", records: { free: "Free", ratio: "Ratio" } },
  OpDto: { tag: "op", records: { stroke: "Stroke", reset: "Reset" } },
  BatchEvent: {
    tag: "type",
    records: { started: "Started", itemStarted: "ItemStarted", itemFinished: "ItemFinished" },
  },
} as const satisfies Record<string, { tag: string; records: Record<string, keyof Tags> }>;

// Each alternative carries its own tag under the variant's tag key, as its type says.
type Variants = typeof variants;
type Alternative<V extends keyof Variants, T extends keyof Variants[V]["records"]> = Records[Variants[V]["records"][T] &
  keyof Records];
type VariantMismatch = {
  [V in keyof Variants]: {
    [T in keyof Variants[V]["records"]]: Alternative<V, T> extends Record<Variants[V]["tag"], T>
      ? never
      : `${V}.${T & string}`;
  }[keyof Variants[V]["records"]];
}[keyof Variants];
const variantsMatchTypes: [VariantMismatch] extends [never] ? true : { mismatched: VariantMismatch } = true;
void variantsMatchTypes;
