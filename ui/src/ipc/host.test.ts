import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke, invokeMaskChange } from "./commands";
import type { ResizeOptions } from "./records";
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
  it("sends the command's arguments as given", async () => {
    const sent = fakeBridge(() => "1");
    await invoke("ai_remove_background", { paths: ["/a"], overwrite: false });
    await invoke("list_history");
    expect(sent).toEqual([
      { kind: "invoke", cmd: "ai_remove_background", args: { paths: ["/a"], overwrite: false } },
      { kind: "invoke", cmd: "list_history", args: {} },
    ]);
  });

  it("answers the parsed result and fails with the exact error text", async () => {
    fakeBridge((m) => (m.cmd === "cancel_batch" ? "true" : new Error("No images selected")));
    await expect(invoke("cancel_batch", { jobId: 1 })).resolves.toBe(true);
    await expect(
      invoke("start_batch", { paths: [], options: {} as ResizeOptions, edit: null, outDir: "", workers: null }),
    ).rejects.toThrow(/^No images selected$/);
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
    const a = invokeMaskChange("refine_commit", { path: "/p", ops: [], cursor: 1 });
    const b = invokeMaskChange("refine_commit", { path: "/p", ops: [], cursor: 2 });
    const c = invokeMaskChange("refine_clear", { path: "/p" });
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
