// The page's command table and record keys against the back end's own declarations, as the build
// writes them to contract.json (LUMETO_CONTRACT, else ../build/contract.json from ui/).
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { cwd, env } from "node:process";
import { describe, expect, it } from "vitest";
import { commandArgKeys } from "./commands";
import { enumNames, recordKeys } from "./records";

interface Contract {
  commands: { name: string; args: { key: string; type: string }[] }[];
  records: Record<string, { keys: string[] }>;
  enums: Record<string, string[]>;
}

const path = resolve(cwd(), env.LUMETO_CONTRACT ?? "../build/contract.json");
const present = existsSync(path);
const contract: Contract | null = present ? JSON.parse(readFileSync(path, "utf8")) : null;
const sorted = (list: readonly string[]) => [...list].sort();

describe.skipIf(!present)(`the back end's declarations in ${path}`, () => {
  const c = contract!;

  it("name the page's commands, no more and no fewer, each with the page's argument keys", () => {
    expect(sorted(c.commands.map((cmd) => cmd.name))).toEqual(sorted(Object.keys(commandArgKeys)));
    for (const cmd of c.commands) {
      const page = commandArgKeys[cmd.name as keyof typeof commandArgKeys];
      expect(sorted(cmd.args.map((a) => a.key)), cmd.name).toEqual(sorted(page));
    }
  });

  it("declare every record of the page with the page's keys", () => {
    for (const [name, keys] of Object.entries(recordKeys)) {
      expect(c.records[name], `record ${name}`).toBeDefined();
      expect(sorted(c.records[name].keys), name).toEqual(sorted(keys));
    }
  });

  it("declare every enumeration of the page with the page's names", () => {
    for (const [name, names] of Object.entries(enumNames)) {
      expect(c.enums[name], `enum ${name}`).toBeDefined();
      expect(sorted(c.enums[name]), name).toEqual(sorted(names));
    }
  });
});
