/** The TypeScript source for a contract (the parsed JSON of contract.json); throws on a shape it cannot type. */
export function contractTypes(contract: unknown): string;
