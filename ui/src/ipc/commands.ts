// The back end's commands, typed from its own declarations: `invoke(name, args)` takes exactly the
// arguments the command reads (a wrong key, a missing required one or a wrong type does not
// compile) and resolves with the command's result; it rejects with an Error whose message is the
// command's error text.
import type { Commands } from "./contract.gen";
import { invokeRaw } from "./host";

export type { Commands };
export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandResult<K extends CommandName> = Commands[K]["result"];

export function invoke<K extends CommandName>(
  name: K,
  ...args: keyof CommandArgs<K> extends never ? [] : [CommandArgs<K>]
): Promise<CommandResult<K>> {
  return invokeRaw(name, (args[0] ?? {}) as Record<string, unknown>) as Promise<CommandResult<K>>;
}

// The commands that change a picture's saved mask never overlap: each waits for the one queued
// before it, whether that one succeeded or failed.
type MaskCommand = "refine_commit" | "refine_import_mask" | "refine_clear";
let maskQueue: Promise<unknown> = Promise.resolve();

/** Invokes a command that changes a saved mask once every such command sent before it is answered. */
export function invokeMaskChange<K extends MaskCommand>(name: K, args: CommandArgs<K>): Promise<CommandResult<K>> {
  const run = () => invoke<MaskCommand>(name, args) as Promise<CommandResult<K>>;
  const result = maskQueue.then(run, run);
  maskQueue = result.catch(() => undefined);
  return result;
}

/** Logs through the back end; a failure to log is swallowed. */
export function logEvent(level: string, message: string): void {
  invoke("log_event", { level, message }).catch(() => undefined);
}
