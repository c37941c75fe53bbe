// The page's command table, records, enumerations and variants against the back end's own
// declarations, as the build writes them to contract.json (LUMETO_CONTRACT, else
// ../build/contract.json from ui/; `make test-ui` writes it first).
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { cwd, env } from "node:process";
import { describe, expect, it } from "vitest";
import { commandArgKeys, type CommandName } from "./commands";
import { enumNames, recordKeys, variants } from "./records";

interface Contract {
  commands: { name: string; args: { key: string; type: string; required: boolean }[] }[];
  records: Record<string, { keys: string[] }>;
  enums: Record<string, string[]>;
  variants: Record<string, { tag: string; tags: string[]; records: string[] }>;
}

// Commands of the page's client whose bodies the back end's table does not register yet. A command
// leaves this list in the change that registers it; the test fails until it does.
const awaitingBackEnd: readonly CommandName[] = [];

const path = resolve(cwd(), env.LUMETO_CONTRACT ?? "../build/contract.json");

function readContract(): Contract {
  if (!existsSync(path)) {
    throw new Error(`${path} is missing: build first (make build, or make test-ui), or set LUMETO_CONTRACT`);
  }
  return JSON.parse(readFileSync(path, "utf8")) as Contract;
}

const sorted = (list: readonly string[]) => [...list].sort();

describe("the page against the back end's declarations", () => {
  const c = readContract();

  it("has every command of the back end with the same argument keys, and no other", () => {
    const backEnd = new Set(c.commands.map((cmd) => cmd.name));
    const page = Object.keys(commandArgKeys) as CommandName[];
    expect(
      [...backEnd].filter((n) => !(n in commandArgKeys)),
      "missing from the page's command map",
    ).toEqual([]);
    expect(
      awaitingBackEnd.filter((n) => backEnd.has(n)),
      "registered now: take off awaitingBackEnd",
    ).toEqual([]);
    expect(
      page.filter((n) => !backEnd.has(n) && !awaitingBackEnd.includes(n)),
      "not registered by the back end",
    ).toEqual([]);
    for (const cmd of c.commands) {
      const keys: readonly string[] = commandArgKeys[cmd.name as CommandName];
      expect(sorted(cmd.args.map((a) => a.key)), cmd.name).toEqual(sorted(keys));
    }
  });

  it("declares the back end's records, no more and no fewer, with the same keys", () => {
    expect(sorted(Object.keys(recordKeys))).toEqual(sorted(Object.keys(c.records)));
    for (const [name, keys] of Object.entries(recordKeys)) {
      expect(sorted(c.records[name].keys), name).toEqual(sorted(keys));
    }
  });

  it("names the values of each enumeration and the alternatives of each variant as the back end does", () => {
    expect(sorted(Object.keys(c.enums))).toEqual(sorted(Object.keys(enumNames)));
    for (const [name, values] of Object.entries(enumNames)) expect(c.enums[name], name).toEqual(values);
    const page = Object.fromEntries(
      Object.entries(variants).map(([name, v]) => [
        name,
        { tag: v.tag, tags: Object.keys(v.records), records: Object.values(v.records) },
      ]),
    );
    expect(c.variants).toEqual(page);
  });
});
