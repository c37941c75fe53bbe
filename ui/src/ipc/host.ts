// The page's only door to the program. Two transports, picked once at start:
// - the desktop window: window.webkit.messageHandlers.host.postMessage(JSON text) answers a JSON
//   text or rejects with the exact error text; the host calls window.__lumetoEvent(name, json);
// - the end-to-end test server: HTTP POST with the token from the page's URL, events as
//   server-sent events.
// Every message is a JSON string both ways, so nothing depends on how a bridge converts objects.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  title?: string;
}

/** Nothing (cancelled), one path, or a list of paths when `multiple` was asked for. */
export type DialogAnswer = null | string | string[];

export type DragKind = "enter" | "over" | "leave" | "drop";

export interface DragDropEvent {
  type: DragKind;
  /** Local paths of the dragged files; empty for "leave". */
  paths: string[];
  position: { x: number; y: number };
}

type EventHandler = (payload: unknown) => void;

export interface Transport {
  /** Sends one request; resolves with the answer's JSON text, rejects with the host's error text. */
  request(message: string): Promise<string>;
  /** Starts delivering events; resolves once the host can reach the page. */
  connect(deliver: (name: string, payloadJson: string) => void): Promise<void>;
}

// The host reports drag-and-drop on the web view under this name; product events all begin
// with "lumeto-", so the two never meet.
export const DRAG_EVENT = "host-drag";

const listeners = new Map<string, Set<EventHandler>>();
let transport: Transport | null = null;
let connected: Promise<void> | null = null;

function errorOf(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === "string" ? reason : String(reason));
}

export function deliverEvent(name: string, payloadJson: string): void {
  const set = listeners.get(name);
  if (!set || set.size === 0) return;
  let payload: unknown;
  try {
    payload = JSON.parse(payloadJson);
  } catch {
    return;
  }
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (e) {
      // One faulty listener must not starve the others of later events.
      setTimeout(() => {
        throw e;
      });
    }
  }
}

interface WebKitBridge {
  postMessage(message: string): Promise<unknown>;
}

function webkitBridge(): WebKitBridge | null {
  const w = globalThis as unknown as {
    webkit?: { messageHandlers?: { host?: WebKitBridge } };
  };
  return w.webkit?.messageHandlers?.host ?? null;
}

export function webkitTransport(bridge: WebKitBridge): Transport {
  return {
    async request(message) {
      const answer = await bridge.postMessage(message);
      if (typeof answer !== "string") throw new Error("The host gave no answer");
      return answer;
    },
    async connect(deliver) {
      (globalThis as unknown as { __lumetoEvent: typeof deliver }).__lumetoEvent = deliver;
      await bridge.postMessage(JSON.stringify({ kind: "ready" }));
    },
  };
}

export function httpTransport(origin: string, token: string): Transport {
  return {
    async request(message) {
      const res = await fetch(`${origin}/ipc`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Lumeto-Token": token },
        body: message,
      });
      const text = await res.text();
      if (!res.ok) throw new Error(text);
      return text;
    },
    connect(deliver) {
      return new Promise((resolve, reject) => {
        const source = new EventSource(`${origin}/events?token=${encodeURIComponent(token)}`);
        let open = false;
        source.onopen = () => {
          open = true;
          resolve();
        };
        source.onerror = () => {
          if (!open) reject(new Error("The event stream could not be opened"));
        };
        source.onmessage = (e: MessageEvent<string>) => {
          let msg: { name?: unknown; payload?: unknown };
          try {
            msg = JSON.parse(e.data);
          } catch {
            return;
          }
          if (typeof msg.name === "string") deliver(msg.name, JSON.stringify(msg.payload ?? null));
        };
      });
    },
  };
}

/** The transport this page was opened with, or null when no host is reachable. */
export function detectTransport(): Transport | null {
  const bridge = webkitBridge();
  if (bridge) return webkitTransport(bridge);
  const loc = globalThis.location;
  if (loc && (loc.protocol === "http:" || loc.protocol === "https:")) {
    const token = new URLSearchParams(loc.search).get("token");
    if (token) return httpTransport(loc.origin, token);
  }
  return null;
}

/** Chooses the transport; tests hand in their own. */
export function useTransport(t: Transport | null): void {
  transport = t;
  connected = null;
}

function current(): Transport {
  if (!transport) transport = detectTransport();
  if (!transport) throw new Error("No host is connected to this page");
  return transport;
}

/** Resolves when events can reach the page. */
export function hostReady(): Promise<void> {
  if (!connected) {
    try {
      connected = current().connect(deliverEvent);
    } catch (e) {
      connected = Promise.reject(errorOf(e));
    }
  }
  return connected;
}

async function send(message: Record<string, unknown>): Promise<unknown> {
  let text: string;
  try {
    text = await current().request(JSON.stringify(message));
  } catch (e) {
    throw errorOf(e);
  }
  return JSON.parse(text);
}

/** Invokes a back-end command by any name with any arguments, unchecked (commands.ts holds the
 * checked form); rejects with an Error whose message is the command's error text. */
export function invokeRaw(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return send({ kind: "invoke", cmd, args });
}

/** The native open dialog: files with the given filters, or one folder. */
export function openDialog(options: OpenDialogOptions = {}): Promise<DialogAnswer> {
  return send({ kind: "dialog", options }) as Promise<DialogAnswer>;
}

/** Asks a host opened for a self-test to send `count` numbered events; other hosts refuse. */
export function requestSelftestBurst(count: number): Promise<unknown> {
  return send({ kind: "selftest-burst", count });
}

/** Listens to a back-end event; returns the means to stop listening. */
export function listen<T>(name: string, handler: (payload: T) => void): () => void {
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  const h = handler as EventHandler;
  set.add(h);
  void hostReady().catch(() => undefined);
  return () => {
    set.delete(h);
  };
}

/** Drag enter, over, leave and drop of files onto the page's own web view. */
export function onDragDrop(handler: (e: DragDropEvent) => void): () => void {
  return listen<DragDropEvent>(DRAG_EVENT, handler);
}
