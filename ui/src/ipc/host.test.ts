import { afterEach, describe, expect, it, vi } from "vitest";
import * as api from "./commands";
import { commandArgKeys, type CommandName } from "./commands";
import type { EditOptions, OpDto, ResizeOptions, WatermarkOptions } from "./records";
import { deliverEvent, httpTransport, invokeRaw, listen, openDialog, useTransport, webkitTransport } from "./host";

// A bridge that records what the page sent and answers like the window does: JSON text, or a
// rejection whose message is the host's error text.
function fakeBridge(answer: (msg: Record<string, unknown>) => string | Error) {
  const sent: Record<string, unknown>[] = [];
  const bridge = {
    postMessage: async (text: string) => {
      const msg = JSON.parse(text);
      sent.push(msg);
      const a = msg.kind === "ready" ? "null" : answer(msg);
      if (a instanceof Error) throw a;
      return a;
    },
  };
  useTransport(webkitTransport(bridge));
  return sent;
}

afterEach(() => useTransport(null));

describe("command client", () => {
  // Stand-ins: the client passes records on untouched, so any marked object shows where it went.
  const O = { width: 800 } as unknown as ResizeOptions;
  const E = { rename: { enabled: true } } as unknown as EditOptions;
  const W = { enabled: true } as unknown as WatermarkOptions;
  const ops: OpDto[] = [{ op: "reset" }];
  // The whole command table: every command by name with exactly its argument keys.
  const cases: [string, () => Promise<unknown>, Record<string, unknown>][] = [
    ["scan_paths", () => api.scanPaths(["/a"], true), { paths: ["/a"], recursive: true }],
    ["get_thumbnail", () => api.getThumbnail("/a", 128), { path: "/a", edge: 128 }],
    ["get_preview", () => api.getPreview("/a", 900), { path: "/a", maxEdge: 900 }],
    ["preview_resize", () => api.previewResize("/a", O, 900), { path: "/a", options: O, maxEdge: 900 }],
    ["preview_edit", () => api.previewEdit("/a", O, E, 900), { path: "/a", options: O, edit: E, maxEdge: 900 }],
    ["estimate_batch", () => api.estimateBatch(["/a"], O, E), { paths: ["/a"], options: O, edit: E }],
    ["preview_names", () => api.previewNames(["/a"], O, E, null), { paths: ["/a"], options: O, edit: E, outDir: null }],
    ["output_size", () => api.outputSize(10, 20, O), { srcWidth: 10, srcHeight: 20, options: O }],
    [
      "start_batch",
      () => api.startBatch(["/a"], O, null, "/out", null),
      { paths: ["/a"], options: O, edit: null, outDir: "/out", workers: null },
    ],
    ["cancel_batch", () => api.cancelBatch(3), { jobId: 3 }],
    ["list_history", () => api.listHistory(), {}],
    ["get_system_info", () => api.getSystemInfo(), {}],
    ["process_memory", () => api.processMemory(), {}],
    ["clear_thumb_cache", () => api.clearThumbCache(), {}],
    ["reveal_in_finder", () => api.revealInFinder("/o/a.jpg"), { path: "/o/a.jpg" }],
    ["test_output_dir", () => api.testOutputDir(), {}],
    ["log_event", () => api.logEventCommand("warn", "m"), { level: "warn", message: "m" }],
    ["watermark_check", () => api.watermarkCheck(W), { watermark: W }],
    ["watermark_fonts", () => api.watermarkFonts(), {}],
    ["watermark_logo_info", () => api.watermarkLogoInfo("/l.png"), { path: "/l.png" }],
    ["refine_status", () => api.refineStatus(["/a"]), { paths: ["/a"] }],
    ["refine_open", () => api.refineOpen("/a", 1600), { path: "/a", maxEdge: 1600 }],
    ["refine_commit", () => api.refineCommit("/a", ops, 1), { path: "/a", ops, cursor: 1 }],
    ["refine_import_mask", () => api.refineImportMask("/a", "/m.png"), { path: "/a", maskPath: "/m.png" }],
    ["refine_clear", () => api.refineClear("/a"), { path: "/a" }],
    ["ai_status", () => api.aiStatus(), {}],
    ["ai_remove_background", () => api.aiRemoveBackground(["/a"], false), { paths: ["/a"], overwrite: false }],
    ["ai_cancel", () => api.aiCancel(4), { jobId: 4 }],
    ["update_status", () => api.updateStatus(), {}],
    ["update_check", () => api.updateCheck(), {}],
    ["update_download", () => api.updateDownload(), {}],
    ["update_install", () => api.updateInstall(), {}],
    ["bug_report_config", () => api.bugReportConfig(), {}],
    ["bug_report_preview", () => api.bugReportPreview({ description: "d" }), { input: { description: "d" } }],
    ["bug_report_save", () => api.bugReportSave("{}"), { report: "{}" }],
    ["bug_report_open_mail", () => api.bugReportOpenMail("{}", null), { report: "{}", savedFile: null }],
    ["bug_report_submit", () => api.bugReportSubmit("{}"), { report: "{}" }],
  ];
  it("covers each of the back end's 37 commands once, with the argument names the map lists", () => {
    expect(new Set(cases.map((c) => c[0])).size).toBe(37);
    expect(cases.map((c) => c[0]).sort()).toEqual(Object.keys(commandArgKeys).sort());
    for (const [cmd, , args] of cases) expect(Object.keys(args), cmd).toEqual(commandArgKeys[cmd as CommandName]);
  });
  it.each(cases)("%s sends its own argument names", async (cmd, call, args) => {
    const sent = fakeBridge(() => "1");
    await call();
    expect(sent).toEqual([{ kind: "invoke", cmd, args }]);
  });

  it("answers the parsed result and fails with the exact error text", async () => {
    fakeBridge((m) => (m.cmd === "cancel_batch" ? "true" : new Error("No images selected")));
    await expect(api.cancelBatch(1)).resolves.toBe(true);
    await expect(api.startBatch([], {} as ResizeOptions, null, "", null)).rejects.toThrow(/^No images selected$/);
  });

  it("runs mask writes one after another, even after a failure", async () => {
    const order: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    useTransport({
      connect: async () => undefined,
      request: async (text) => {
        const msg = JSON.parse(text);
        order.push(`start ${msg.args.cursor ?? msg.cmd}`);
        if (msg.args.cursor === 1) {
          await gate;
          order.push("end 1");
          throw new Error("first failed");
        }
        order.push(`end ${msg.args.cursor ?? msg.cmd}`);
        return "null";
      },
    });
    const a = api.refineCommit("/p", [], 1);
    const b = api.refineCommit("/p", [], 2);
    const c = api.refineClear("/p");
    await Promise.resolve();
    release();
    await expect(a).rejects.toThrow("first failed");
    await b;
    await c;
    expect(order).toEqual(["start 1", "end 1", "start 2", "end 2", "start refine_clear", "end refine_clear"]);
  });

  it("sends dialog requests as a host service, not a command", async () => {
    const sent = fakeBridge(() => '["/x.jpg"]');
    await expect(openDialog({ multiple: true })).resolves.toEqual(["/x.jpg"]);
    expect(sent[0]).toEqual({ kind: "dialog", options: { multiple: true } });
  });
});

describe("events", () => {
  it("hands each listener the parsed payload until it stops listening", () => {
    fakeBridge(() => "null");
    const seen: unknown[] = [];
    const stop = listen("lumeto-batch", (p) => seen.push(p));
    deliverEvent("lumeto-batch", '{"jobId":1}');
    deliverEvent("lumeto-ai", '{"jobId":2}');
    deliverEvent("lumeto-batch", "not json");
    stop();
    deliverEvent("lumeto-batch", '{"jobId":3}');
    expect(seen).toEqual([{ jobId: 1 }]);
  });
});

describe("test transport", () => {
  it("posts with the token and turns a refusal into the error text", async () => {
    const fetchMock = vi.fn(async () => new Response("Command nope not found", { status: 422 }));
    vi.stubGlobal("fetch", fetchMock);
    try {
      useTransport(httpTransport("http://127.0.0.1:9", "tok"));
      await expect(invokeRaw("nope")).rejects.toThrow(/^Command nope not found$/);
      const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
      expect(url).toBe("http://127.0.0.1:9/ipc");
      expect((init.headers as Record<string, string>)["X-Lumeto-Token"]).toBe("tok");
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
