// The page's types as contract-types.mjs writes them from the back end's contract.json: every type
// word it may hold, and a loud stop at any it does not know. The generated file the page compiles
// against is the one the current contract gives (LUMETO_CONTRACT, else ../build/contract.json from
// ui/; `make test-ui` writes both first).
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { cwd, env } from "node:process";
import { describe, expect, it } from "vitest";
import { contractTypes } from "../../contract-types.mjs";

// A contract with one record field of the given type, beside the names that field may use.
function withField(type: string) {
  return {
    commands: [],
    records: {
      Held: { keys: ["x"], fields: [{ key: "x", type, presence: "required" }] },
      Point: { keys: ["x"], fields: [{ key: "x", type: "f64", presence: "defaulted" }] },
    },
    enums: { Fit: ["fit", "fill"] },
    variants: {},
  };
}
const fieldOf = (source: string) => /interface Held \{\n {2}x: (.*);\n\}/.exec(source)?.[1];

describe("the page's types from the back end's contract", () => {
  it.each([
    ["boolean", "boolean"],
    ["string", "string"],
    ["u8", "number"],
    ["u64", "number"],
    ["i64", "number"],
    ["usize", "number"],
    ["f32", "number"],
    ["any", "unknown"],
    ["json", "unknown"],
    ["Fit", "Fit"],
    ["Point", "Point"],
    ["optional<Point>", "Point | null"],
    ["array<string>", "string[]"],
    ["array<optional<u8>>", "(number | null)[]"],
    ["array<u8,3>", "[number, number, number]"],
    ["array<array<f32,2>>", "[number, number][]"],
    ["optional<array<f32,4>>", "[number, number, number, number] | null"],
  ])("types %s as %s", (word, ts) => {
    expect(fieldOf(contractTypes(withField(word)))).toBe(ts);
  });

  it.each(["u128", "Missing", "constructor", "map<string>", "array<u8,x>", "optional<u8,2>", "array<>", "Point[]"])(
    "refuses the unknown type word %s, naming where it is",
    (word) => {
      expect(() => contractTypes(withField(word))).toThrow(`record Held, field x: unknown type "${word}"`);
    },
  );

  it("gives each command its arguments, the optional ones as such, and its result", () => {
    const source = contractTypes({
      ...withField("u32"),
      commands: [
        { name: "ping", args: [], result: "null" },
        {
          name: "start",
          args: [
            { key: "paths", type: "array<string>", required: true },
            { key: "workers", type: "optional<u64>", required: false },
          ],
          result: "u64",
        },
      ],
    });
    expect(source).toContain("  ping: { args: Record<never, never>; result: null };");
    expect(source).toContain("  start: { args: { paths: string[]; workers?: number | null }; result: number };");
    expect(() =>
      contractTypes({ ...withField("u32"), commands: [{ name: "lost", args: [], result: "Lost" }] }),
    ).toThrow('command lost, result: unknown type "Lost"');
    expect(() => contractTypes({ ...withField("u32"), commands: [{ name: "old", args: [] }] })).toThrow(
      "command old: no result",
    );
  });

  it("gives each event its payload", () => {
    const events = [{ name: "lumeto-batch", payload: "Point" }];
    expect(contractTypes({ ...withField("u32"), events })).toContain(
      'export interface Events {\n  "lumeto-batch": Point;\n}',
    );
    expect(() => contractTypes({ ...withField("u32"), events: [{ name: "lumeto-x", payload: "Lost" }] })).toThrow(
      'event lumeto-x, payload: unknown type "Lost"',
    );
  });

  it("puts a variant's tag on each alternative and names the enumerations' values", () => {
    const source = contractTypes({
      commands: [],
      records: {
        Free: { keys: [], fields: [] },
        Ratio: { keys: ["w"], fields: [{ key: "w", type: "u32", presence: "required" }] },
      },
      enums: { Fit: ["fit", "fill"] },
      variants: { Aspect: { tag: "kind", tags: ["free", "ratio"], records: ["Free", "Ratio"] } },
    });
    expect(source).toContain('export interface Ratio {\n  kind: "ratio";\n  w: number;\n}');
    expect(source).toContain('export interface Free {\n  kind: "free";\n}');
    expect(source).toContain("export type Aspect = Free | Ratio;");
    expect(source).toContain('  Fit: ["fit", "fill"],');
    expect(source).toContain('export type Fit = (typeof enumNames)["Fit"][number];');
  });

  it("compiles the page against what the current contract gives", () => {
    const contract = resolve(cwd(), env.LUMETO_CONTRACT ?? "../build/contract.json");
    if (!existsSync(contract)) {
      throw new Error(`${contract} is missing: build first (make build, or make test-ui), or set LUMETO_CONTRACT`);
    }
    const written = readFileSync(resolve(cwd(), "src/ipc/contract.gen.ts"), "utf8");
    expect(written).toBe(contractTypes(JSON.parse(readFileSync(contract, "utf8"))));
  });
});
