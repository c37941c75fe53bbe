// Writes the page's half of the contract with the back end: the TypeScript types of every record,
// enumeration and tagged variant, the map of every command to its arguments and result and the map
// of every event to its payload, all from the contract.json the build writes out of the C++ declarations (app/testing/contract_main.cpp
// describes it). The output is a build product: git ignores it, and `npm run build` / `npm test`
// write it again before type-checking, so it cannot fall behind the back end.
//
//   node contract-types.mjs [contract.json [output.ts]]
//
// The contract defaults to $LUMETO_CONTRACT, else ../build/contract.json; the output to
// src/ipc/contract.gen.ts, rewritten only when it changes (replaced whole, or left as it was). A
// type word this script does not know, or a name the contract does not declare, stops it with an
// error naming the place: a silent `unknown` would let the page compile against a shape nobody
// checked.
import { existsSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { argv, env, exit, pid, stderr } from "node:process";
import { fileURLToPath } from "node:url";

const numberWords = new Set(["u8", "u16", "u32", "u64", "i32", "i64", "usize", "f32", "f64"]);
const presences = new Set(["required", "defaulted", "optional"]);
const identifier = /^[A-Za-z_][A-Za-z0-9_]*$/;

// The outermost "<...>" of a type word, split at its top-level commas.
function typeArguments(word, open) {
  const inner = word.slice(open + 1, -1);
  const parts = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < inner.length; i++) {
    if (inner[i] === "<") depth++;
    else if (inner[i] === ">") depth--;
    else if (inner[i] === "," && depth === 0) {
      parts.push(inner.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(inner.slice(start));
  return parts;
}

/** The TypeScript source for a contract (the parsed JSON of contract.json). */
export function contractTypes(contract) {
  const records = contract.records ?? {};
  const enums = contract.enums ?? {};
  const variants = contract.variants ?? {};
  const commands = contract.commands ?? [];

  for (const name of [...Object.keys(records), ...Object.keys(enums), ...Object.keys(variants)]) {
    if (!identifier.test(name)) throw new Error(`the name "${name}" is not a TypeScript identifier`);
  }
  const declared = (name) =>
    Object.hasOwn(records, name) || Object.hasOwn(enums, name) || Object.hasOwn(variants, name);

  // A record that is an alternative of a variant carries the variant's tag among its keys.
  const tagOf = new Map();
  for (const [name, v] of Object.entries(variants)) {
    v.records.forEach((record, i) => {
      if (!Object.hasOwn(records, record)) throw new Error(`variant ${name}: ${record} is not a declared record`);
      if (tagOf.has(record)) throw new Error(`${record} is an alternative of two variants`);
      tagOf.set(record, { key: v.tag, value: v.tags[i] });
    });
  }

  // The TypeScript for a type word, or null when any part of it is unknown.
  const typeOf = (word) => {
    if (word === "boolean" || word === "string") return word;
    if (numberWords.has(word)) return "number";
    if (word === "any" || word === "json") return "unknown";
    const open = word.indexOf("<");
    if (open > 0 && word.endsWith(">")) {
      const outer = word.slice(0, open);
      const args = typeArguments(word, open);
      const item = typeOf(args[0]);
      if (item === null) return null;
      if (outer === "optional" && args.length === 1) return `${item} | null`;
      if (outer === "array" && args.length === 1) return item.includes("|") ? `(${item})[]` : `${item}[]`;
      if (outer === "array" && args.length === 2 && /^[0-9]+$/.test(args[1]))
        return `[${Array.from({ length: Number(args[1]) }, () => item).join(", ")}]`;
      return null;
    }
    if (declared(word)) return word;
    return null;
  };
  const ts = (word, where) => {
    const type = typeOf(word);
    if (type === null) throw new Error(`${where}: unknown type "${word}"`);
    return type;
  };
  const quote = (s) => JSON.stringify(s);
  const key = (k) => (identifier.test(k) ? k : quote(k));

  const out = [
    "// Written by ui/contract-types.mjs from the back end's contract.json; git ignores it and the page's",
    "// build and tests write it again. Change the C++ declarations, never this file.",
    "",
    "// ---- Enumerations",
    "",
    "export const enumNames = {",
    ...Object.entries(enums).map(([name, names]) => `  ${name}: [${names.map(quote).join(", ")}],`),
    "} as const;",
  ];
  for (const name of Object.keys(enums)) out.push(`export type ${name} = (typeof enumNames)[${quote(name)}][number];`);

  out.push("", "// ---- Records and variants", "");
  for (const [name, record] of Object.entries(records)) {
    out.push(`export interface ${name} {`);
    const tag = tagOf.get(name);
    if (tag) out.push(`  ${key(tag.key)}: ${quote(tag.value)};`);
    // Every key is present, whatever its presence: the program writes them all, and the page
    // sends whole records.
    for (const f of record.fields) {
      const where = `record ${name}, field ${f.key}`;
      if (!presences.has(f.presence)) throw new Error(`${where}: unknown presence "${f.presence}"`);
      out.push(`  ${key(f.key)}: ${ts(f.type, where)};`);
    }
    out.push("}");
  }
  for (const [name, v] of Object.entries(variants)) out.push(`export type ${name} = ${v.records.join(" | ")};`);

  out.push(
    "",
    "// ---- Commands: each one's arguments (optional ones may be left out) and its result",
    "",
    "export interface Commands {",
  );
  for (const cmd of commands) {
    const where = `command ${cmd.name}`;
    if (!("result" in cmd)) throw new Error(`${where}: no result`);
    const args = cmd.args.map(
      (a) => `${key(a.key)}${a.required ? "" : "?"}: ${ts(a.type, `${where}, argument ${a.key}`)}`,
    );
    const result = cmd.result === "null" ? "null" : ts(cmd.result, `${where}, result`);
    // No keys at all for a command that reads no arguments: `{}` would take any value.
    const argsType = args.length ? `{ ${args.join("; ")} }` : "Record<never, never>";
    out.push(`  ${key(cmd.name)}: { args: ${argsType}; result: ${result} };`);
  }
  out.push("}", "", "// ---- Events the program sends the page: each one's payload", "", "export interface Events {");
  for (const event of contract.events ?? []) {
    out.push(`  ${quote(event.name)}: ${ts(event.payload, `event ${event.name}, payload`)};`);
  }
  out.push("}", "");
  return out.join("\n");
}

function main() {
  const here = dirname(fileURLToPath(import.meta.url));
  const input = resolve(argv[2] ?? env.LUMETO_CONTRACT ?? resolve(here, "../build/contract.json"));
  const output = resolve(argv[3] ?? resolve(here, "src/ipc/contract.gen.ts"));
  let text;
  try {
    text = readFileSync(input, "utf8");
  } catch {
    stderr.write(`contract-types: ${input} is missing: build first (make contract), or set LUMETO_CONTRACT\n`);
    exit(1);
  }
  try {
    const source = contractTypes(JSON.parse(text));
    // Unchanged types keep their file, so that nothing that depends on it is built again.
    if (existsSync(output) && readFileSync(output, "utf8") === source) return;
    const temporary = `${output}.${pid}.tmp`;
    writeFileSync(temporary, source);
    renameSync(temporary, output);
  } catch (e) {
    stderr.write(`contract-types: ${input}: ${e instanceof Error ? e.message : String(e)}\n`);
    exit(1);
  }
}

if (argv[1] && resolve(argv[1]) === fileURLToPath(import.meta.url)) main();
