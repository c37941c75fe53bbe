// One function per back-end command. Each sends exactly its own argument names, answers the
// command's JSON result and fails with the command's error text.
import { invoke } from "./host";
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

export type { ProcessMemory, SystemInfo } from "./records";

export const scanPaths = (paths: string[], recursive: boolean) =>
  invoke<ScanResult>("scan_paths", { paths, recursive });
export const getThumbnail = (path: string, edge: number) =>
  invoke<string>("get_thumbnail", { path, edge });
export const getPreview = (path: string, maxEdge: number) =>
  invoke<PreviewImage>("get_preview", { path, maxEdge });
export const previewEdit = (path: string, options: ResizeOptions, edit: EditOptions, maxEdge: number) =>
  invoke<PreviewEditResult>("preview_edit", { path, options, edit, maxEdge });
// The preview of the resize step alone (no edit options), answered as a PreviewImage.
export const previewResize = (path: string, options: ResizeOptions, maxEdge: number) =>
  invoke<PreviewImage>("preview_resize", { path, options, maxEdge });
export const estimateBatch = (paths: string[], options: ResizeOptions, edit: EditOptions) =>
  invoke<BatchEstimate>("estimate_batch", { paths, options, edit });
export const previewNames = (paths: string[], options: ResizeOptions, edit: EditOptions, outDir: string | null) =>
  invoke<RenamePlanEntry[]>("preview_names", { paths, options, edit, outDir });
export const outputSize = (srcWidth: number, srcHeight: number, options: ResizeOptions) =>
  invoke<[number, number]>("output_size", { srcWidth, srcHeight, options });
export const startBatch = (
  paths: string[],
  options: ResizeOptions,
  edit: EditOptions | null,
  outDir: string,
  workers: number | null,
) => invoke<number>("start_batch", { paths, options, edit, outDir, workers });
export const cancelBatch = (jobId: number) => invoke<boolean>("cancel_batch", { jobId });
export const listHistory = () => invoke<JobRecord[]>("list_history");
export const getSystemInfo = () => invoke<SystemInfo>("get_system_info");
export const processMemory = () => invoke<ProcessMemory>("process_memory");
export const clearThumbCache = () => invoke<null>("clear_thumb_cache");
export const revealInFinder = (path: string) => invoke<null>("reveal_in_finder", { path });
export const logEventCommand = (level: string, message: string) =>
  invoke<null>("log_event", { level, message });
export const testOutputDir = () => invoke<null>("test_output_dir");
export const watermarkCheck = (watermark: WatermarkOptions) => invoke<WatermarkIssue[]>("watermark_check", { watermark });
export const watermarkLogoInfo = (path: string) => invoke<LogoInfo>("watermark_logo_info", { path });
export const watermarkFonts = () => invoke<FontListEntry[]>("watermark_fonts");
export const refineStatus = (paths: string[]) => invoke<RefineMaskEntry[]>("refine_status", { paths });
export const refineOpen = (path: string, maxEdge: number) =>
  invoke<RefineView>("refine_open", { path, maxEdge });

// The three commands that change a picture's saved mask never overlap: each waits for the one
// queued before it, whether that one succeeded or failed.
let maskQueue: Promise<unknown> = Promise.resolve();
function queued<T>(run: () => Promise<T>): Promise<T> {
  const result = maskQueue.then(run, run);
  maskQueue = result.catch(() => undefined);
  return result;
}
export const refineCommit = (path: string, ops: OpDto[], cursor: number) =>
  queued(() => invoke<MaskStats>("refine_commit", { path, ops, cursor }));
export const refineImportMask = (path: string, maskPath: string) =>
  queued(() => invoke<MaskStats>("refine_import_mask", { path, maskPath }));
export const refineClear = (path: string) => queued(() => invoke<null>("refine_clear", { path }));

export const aiStatus = () => invoke<AiStatus>("ai_status");
export const aiRemoveBackground = (paths: string[], overwrite: boolean) =>
  invoke<number>("ai_remove_background", { paths, overwrite });
export const aiCancel = (jobId: number) => invoke<boolean>("ai_cancel", { jobId });
export const updateStatus = () => invoke<UpdateStatus>("update_status");
export const updateCheck = () => invoke<UpdateInfo | null>("update_check");
export const updateDownload = () => invoke<null>("update_download");
export const updateInstall = () => invoke<null>("update_install");
export const bugReportConfig = () => invoke<BugReportConfig>("bug_report_config");
export const bugReportPreview = (input: ReportInput) => invoke<string>("bug_report_preview", { input });
export const bugReportSave = (report: string) => invoke<string>("bug_report_save", { report });
export const bugReportOpenMail = (report: string, savedFile: string | null) =>
  invoke<null>("bug_report_open_mail", { report, savedFile });
export const bugReportSubmit = (report: string) => invoke<string>("bug_report_submit", { report });

/** Logs through the back end; a failure to log is swallowed. */
export function logEvent(level: string, message: string): void {
  logEventCommand(level, message).catch(() => undefined);
}
