// The back end's commands: `CommandMap` gives each command's arguments and result, `invoke` sends a
// command with exactly its arguments, and one small function per command wraps it for the views.
// `commandArgKeys` lists each command's argument names at run time, checked against the map by the
// compiler; a test compares it with the back end's command table.
import { invokeRaw } from "./host";
import type { Complete, KeyTable, MissingKeys } from "./keys";
import type {
  AiStatus,
  BatchEstimate,
  BugReportConfig,
  EditOptions,
  FontListEntry,
  JobRecord,
  LogoInfo,
  MaskStats,
  OpDto,
  PreviewEditResult,
  PreviewImage,
  ProcessMemory,
  RefineMaskEntry,
  RefineView,
  RenamePlanEntry,
  ReportInput,
  ResizeOptions,
  ScanResult,
  SystemInfo,
  UpdateInfo,
  UpdateStatus,
  WatermarkIssue,
  WatermarkOptions,
} from "./records";

type NoArgs = Record<never, never>;
interface Command<Args, Result> {
  args: Args;
  result: Result;
}

export interface CommandMap {
  scan_paths: Command<{ paths: string[]; recursive: boolean }, ScanResult>;
  get_thumbnail: Command<{ path: string; edge: number }, string>;
  get_preview: Command<{ path: string; maxEdge: number }, PreviewImage>;
  preview_edit: Command<
    { path: string; options: ResizeOptions; edit: EditOptions; maxEdge: number },
    PreviewEditResult
  >;
  preview_resize: Command<{ path: string; options: ResizeOptions; maxEdge: number }, PreviewImage>;
  estimate_batch: Command<{ paths: string[]; options: ResizeOptions; edit: EditOptions }, BatchEstimate>;
  preview_names: Command<
    { paths: string[]; options: ResizeOptions; edit: EditOptions; outDir: string | null },
    RenamePlanEntry[]
  >;
  output_size: Command<{ srcWidth: number; srcHeight: number; options: ResizeOptions }, [number, number]>;
  start_batch: Command<
    { paths: string[]; options: ResizeOptions; edit: EditOptions | null; outDir: string; workers: number | null },
    number
  >;
  cancel_batch: Command<{ jobId: number }, boolean>;
  list_history: Command<NoArgs, JobRecord[]>;
  get_system_info: Command<NoArgs, SystemInfo>;
  process_memory: Command<NoArgs, ProcessMemory>;
  clear_thumb_cache: Command<NoArgs, null>;
  reveal_in_finder: Command<{ path: string }, null>;
  log_event: Command<{ level: string; message: string }, null>;
  test_output_dir: Command<NoArgs, null>;
  watermark_check: Command<{ watermark: WatermarkOptions }, WatermarkIssue[]>;
  watermark_logo_info: Command<{ path: string }, LogoInfo>;
  watermark_fonts: Command<NoArgs, FontListEntry[]>;
  refine_status: Command<{ paths: string[] }, RefineMaskEntry[]>;
  refine_open: Command<{ path: string; maxEdge: number }, RefineView>;
  refine_commit: Command<{ path: string; ops: OpDto[]; cursor: number }, MaskStats>;
  refine_import_mask: Command<{ path: string; maskPath: string }, MaskStats>;
  refine_clear: Command<{ path: string }, null>;
  ai_status: Command<NoArgs, AiStatus>;
  ai_remove_background: Command<{ paths: string[]; overwrite: boolean }, number>;
  ai_cancel: Command<{ jobId: number }, boolean>;
  update_status: Command<NoArgs, UpdateStatus>;
  update_check: Command<NoArgs, UpdateInfo | null>;
  update_download: Command<NoArgs, null>;
  update_install: Command<NoArgs, null>;
  bug_report_config: Command<NoArgs, BugReportConfig>;
  bug_report_preview: Command<{ input: ReportInput }, string>;
  bug_report_save: Command<{ report: string }, string>;
  bug_report_open_mail: Command<{ report: string; savedFile: string | null }, null>;
  bug_report_submit: Command<{ report: string }, string>;
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]["args"];
export type CommandResult<K extends CommandName> = CommandMap[K]["result"];
type ArgsOf = { [K in CommandName]: CommandArgs<K> };

/** Each command's argument names. */
export const commandArgKeys = {
  scan_paths: ["paths", "recursive"],
  get_thumbnail: ["path", "edge"],
  get_preview: ["path", "maxEdge"],
  preview_edit: ["path", "options", "edit", "maxEdge"],
  preview_resize: ["path", "options", "maxEdge"],
  estimate_batch: ["paths", "options", "edit"],
  preview_names: ["paths", "options", "edit", "outDir"],
  output_size: ["srcWidth", "srcHeight", "options"],
  start_batch: ["paths", "options", "edit", "outDir", "workers"],
  cancel_batch: ["jobId"],
  list_history: [],
  get_system_info: [],
  process_memory: [],
  clear_thumb_cache: [],
  reveal_in_finder: ["path"],
  log_event: ["level", "message"],
  test_output_dir: [],
  watermark_check: ["watermark"],
  watermark_logo_info: ["path"],
  watermark_fonts: [],
  refine_status: ["paths"],
  refine_open: ["path", "maxEdge"],
  refine_commit: ["path", "ops", "cursor"],
  refine_import_mask: ["path", "maskPath"],
  refine_clear: ["path"],
  ai_status: [],
  ai_remove_background: ["paths", "overwrite"],
  ai_cancel: ["jobId"],
  update_status: [],
  update_check: [],
  update_download: [],
  update_install: [],
  bug_report_config: [],
  bug_report_preview: ["input"],
  bug_report_save: ["report"],
  bug_report_open_mail: ["report", "savedFile"],
  bug_report_submit: ["report"],
} as const satisfies KeyTable<ArgsOf>;
const commandArgKeysComplete: Complete<MissingKeys<ArgsOf, typeof commandArgKeys>> = true;
void commandArgKeysComplete;

/** Invokes a command; rejects with an Error whose message is the command's error text. */
export function invoke<K extends CommandName>(
  name: K,
  ...args: keyof CommandArgs<K> extends never ? [] : [CommandArgs<K>]
): Promise<CommandResult<K>> {
  return invokeRaw(name, (args[0] ?? {}) as Record<string, unknown>) as Promise<CommandResult<K>>;
}

export const scanPaths = (paths: string[], recursive: boolean) => invoke("scan_paths", { paths, recursive });
export const getThumbnail = (path: string, edge: number) => invoke("get_thumbnail", { path, edge });
export const getPreview = (path: string, maxEdge: number) => invoke("get_preview", { path, maxEdge });
export const previewEdit = (path: string, options: ResizeOptions, edit: EditOptions, maxEdge: number) =>
  invoke("preview_edit", { path, options, edit, maxEdge });
// The preview of the resize step alone (no edit options), answered as a PreviewImage.
export const previewResize = (path: string, options: ResizeOptions, maxEdge: number) =>
  invoke("preview_resize", { path, options, maxEdge });
export const estimateBatch = (paths: string[], options: ResizeOptions, edit: EditOptions) =>
  invoke("estimate_batch", { paths, options, edit });
export const previewNames = (paths: string[], options: ResizeOptions, edit: EditOptions, outDir: string | null) =>
  invoke("preview_names", { paths, options, edit, outDir });
export const outputSize = (srcWidth: number, srcHeight: number, options: ResizeOptions) =>
  invoke("output_size", { srcWidth, srcHeight, options });
export const startBatch = (
  paths: string[],
  options: ResizeOptions,
  edit: EditOptions | null,
  outDir: string,
  workers: number | null,
) => invoke("start_batch", { paths, options, edit, outDir, workers });
export const cancelBatch = (jobId: number) => invoke("cancel_batch", { jobId });
export const listHistory = () => invoke("list_history");
export const getSystemInfo = () => invoke("get_system_info");
export const processMemory = () => invoke("process_memory");
export const clearThumbCache = () => invoke("clear_thumb_cache");
export const revealInFinder = (path: string) => invoke("reveal_in_finder", { path });
export const logEventCommand = (level: string, message: string) => invoke("log_event", { level, message });
export const testOutputDir = () => invoke("test_output_dir");
export const watermarkCheck = (watermark: WatermarkOptions) => invoke("watermark_check", { watermark });
export const watermarkLogoInfo = (path: string) => invoke("watermark_logo_info", { path });
export const watermarkFonts = () => invoke("watermark_fonts");
export const refineStatus = (paths: string[]) => invoke("refine_status", { paths });
export const refineOpen = (path: string, maxEdge: number) => invoke("refine_open", { path, maxEdge });

// The three commands that change a picture's saved mask never overlap: each waits for the one
// queued before it, whether that one succeeded or failed.
let maskQueue: Promise<unknown> = Promise.resolve();
function queued<T>(run: () => Promise<T>): Promise<T> {
  const result = maskQueue.then(run, run);
  maskQueue = result.catch(() => undefined);
  return result;
}
export const refineCommit = (path: string, ops: OpDto[], cursor: number) =>
  queued(() => invoke("refine_commit", { path, ops, cursor }));
export const refineImportMask = (path: string, maskPath: string) =>
  queued(() => invoke("refine_import_mask", { path, maskPath }));
export const refineClear = (path: string) => queued(() => invoke("refine_clear", { path }));

export const aiStatus = () => invoke("ai_status");
export const aiRemoveBackground = (paths: string[], overwrite: boolean) =>
  invoke("ai_remove_background", { paths, overwrite });
export const aiCancel = (jobId: number) => invoke("ai_cancel", { jobId });
export const updateStatus = () => invoke("update_status");
export const updateCheck = () => invoke("update_check");
export const updateDownload = () => invoke("update_download");
export const updateInstall = () => invoke("update_install");
export const bugReportConfig = () => invoke("bug_report_config");
export const bugReportPreview = (input: ReportInput) => invoke("bug_report_preview", { input });
export const bugReportSave = (report: string) => invoke("bug_report_save", { report });
export const bugReportOpenMail = (report: string, savedFile: string | null) =>
  invoke("bug_report_open_mail", { report, savedFile });
export const bugReportSubmit = (report: string) => invoke("bug_report_submit", { report });

/** Logs through the back end; a failure to log is swallowed. */
export function logEvent(level: string, message: string): void {
  logEventCommand(level, message).catch(() => undefined);
}
