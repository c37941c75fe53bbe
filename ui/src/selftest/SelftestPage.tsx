// The self-test page (selftest.html): what the end-to-end tests work and read, kept apart from the
// product's views so that those can change without moving the tests' targets. Opened with
// ?selftest=<n> by the window's self-test run, it reports what only the page knows on the console.
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../ipc/commands";
import { hostReady, onDragDrop, openDialog, type DialogAnswer, type DragDropEvent } from "../ipc/host";
import type { SystemInfo } from "../ipc/records";
import { readStored, writeStored } from "../state/storage";
import {
  controlCentres,
  emptyBurst,
  requestBurst,
  trackBurst,
  tryEscape,
  tryWorkerReplies,
  type BurstState,
} from "./checks";

// A small picture that must show (data: URLs are allowed) and one from outside the origin that
// the content-security policy must stop.
const DATA_IMAGE =
  "data:image/svg+xml," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48"><rect width="48" height="48" fill="#2f9e44"/></svg>',
  );
const OUTSIDE_IMAGE = "http://example.invalid/lumeto-outside.png";

const STARTS_KEY = "lumeto.selftest.starts";

const blocked: string[] = [];
document.addEventListener("securitypolicyviolation", (e) => {
  blocked.push(`${e.effectiveDirective} ${e.blockedURI}`);
});

function describeAnswer(a: DialogAnswer): string {
  if (a === null) return "nothing chosen";
  return Array.isArray(a) ? a.join(", ") : a;
}

// Controls a test outside the page clicks or drops onto.
const TARGETS = ["open-files", "open-folder", "drop"] as const;

export function SelftestPage() {
  const [info, setInfo] = useState<SystemInfo | null>(null);
  const [infoError, setInfoError] = useState<string | null>(null);
  const [starts] = useState(() => {
    // Counted for the window's self-test only: the program keeps nothing but its own preferences.
    if (!new URLSearchParams(location.search).has("selftest")) return 0;
    const n = readStored<number>(STARTS_KEY, 0);
    const next = (Number.isInteger(n) && n >= 0 ? n : 0) + 1;
    writeStored(STARTS_KEY, next);
    return next;
  });
  const [outsideState, setOutsideState] = useState("loading");
  const [dataState, setDataState] = useState("loading");
  const [burst, setBurst] = useState<BurstState>(emptyBurst);
  const [drag, setDrag] = useState<DragDropEvent | null>(null);
  const [dialog, setDialog] = useState<string>("");
  const [ready, setReady] = useState(false);

  useEffect(() => {
    const stopBurst = trackBurst(setBurst);
    const selftest = new URLSearchParams(location.search).has("selftest");
    const stopDrag = onDragDrop((e) => {
      setDrag(e);
      // The window's smoke run drops files from another window and reads what arrived here.
      if (selftest && e.type !== "over") console.info(`lumeto-drag ${e.type} ${JSON.stringify(e.paths)}`);
    });
    hostReady()
      .then(() => {
        document.body.dataset.ready = "1";
        setReady(true);
      })
      .catch((e) => setInfoError(String(e)));
    invoke("get_system_info")
      .then(setInfo)
      .catch((e: Error) => setInfoError(e.message));
    return () => {
      stopBurst();
      stopDrag();
    };
  }, []);

  useEffect(() => {
    if (!ready) return;
    const params = new URLSearchParams(location.search);
    const count = Number(params.get("selftest") ?? "0");
    if (!(count > 0)) return;
    // The window's smoke run reads this line from the console: it sees what only the page knows.
    void (async () => {
      await requestBurst(count).catch(() => undefined);
      const deadline = performance.now() + 10000;
      const done = () =>
        document.body.dataset.burst === String(count) && document.body.dataset.burstCommand === "answered";
      while (performance.now() < deadline && !done()) {
        await new Promise((r) => setTimeout(r, 50));
      }
      // Let the frame after the last event be drawn and counted.
      await new Promise((r) => setTimeout(r, 200));
      const escape = await tryEscape();
      const report = {
        ...readReport(),
        ...escape,
        ...(await tryWorkerReplies()),
        targets: controlCentres(TARGETS),
      };
      console.info(`lumeto-selftest ${JSON.stringify(report)}`);
    })();
  }, [ready]);

  useEffect(() => {
    document.body.dataset.burst = String(burst.received);
    document.body.dataset.burstCommand = burst.commandMs >= 0 ? "answered" : "waiting";
  }, [burst]);

  const pick = async (directory: boolean) => {
    try {
      const answer = directory
        ? await openDialog({ directory: true, title: "Choose a folder" })
        : await openDialog({
            multiple: true,
            title: "Choose pictures",
            filters: [{ name: "Images", extensions: ["jpg", "jpeg", "png", "webp"] }],
          });
      setDialog(describeAnswer(answer));
      if (new URLSearchParams(location.search).has("selftest")) {
        console.info(`lumeto-dialog ${JSON.stringify(answer)}`);
      }
    } catch (e) {
      setDialog(`failed: ${(e as Error).message}`);
    }
  };

  return (
    <main>
      <h1>RW Lumeto</h1>
      <div class="row" data-testid="system">
        {info
          ? `Version ${info.appVersion} · ${info.cores} cores · ${info.os}-${info.arch}`
          : infoError
            ? `System info failed: ${infoError}`
            : "Asking the back end…"}
      </div>
      <div class="row pics">
        <img alt="data" src={DATA_IMAGE} onLoad={() => setDataState("shown")} onError={() => setDataState("blocked")} />
        <span data-testid="data-image">data image: {dataState}</span>
        <img
          alt="outside"
          src={OUTSIDE_IMAGE}
          onLoad={() => setOutsideState("shown")}
          onError={() => setOutsideState("blocked")}
        />
        <span data-testid="outside-image">outside image: {outsideState}</span>
      </div>
      <div class="row" data-testid="starts">
        Starts: {starts}
      </div>
      <div class="row" data-testid="burst">
        Events: {burst.received} {burst.inOrder ? "in order" : "OUT OF ORDER"} in {burst.spanMs} ms · longest stall{" "}
        {burst.maxStallMs} ms · command {burst.commandMs} ms
      </div>
      <div class="row">
        <button data-testid="open-files" onClick={() => void pick(false)}>
          Open pictures…
        </button>
        <button data-testid="open-folder" onClick={() => void pick(true)}>
          Choose folder…
        </button>
        <span data-testid="dialog">{dialog}</span>
      </div>
      <div class={`drop${drag && drag.type !== "leave" && drag.type !== "drop" ? " active" : ""}`} data-testid="drop">
        <span data-testid="drag">{drag ? `${drag.type}: ${drag.paths.join(", ")}` : "Drop pictures here"}</span>
      </div>
    </main>
  );
}

function readReport() {
  const text = (id: string) => document.querySelector(`[data-testid="${id}"]`)?.textContent?.trim() ?? "";
  return {
    system: text("system"),
    dataImage: text("data-image"),
    outsideImage: text("outside-image"),
    starts: text("starts"),
    burst: text("burst"),
    blocked,
  };
}
