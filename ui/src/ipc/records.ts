// The JSON records the page sends to and receives from the back end, as they travel: the types
// written from the back end's own declarations (contract.gen.ts, see contract-types.mjs), and the
// few names the page adds on top. Every key of a record is present; an absent value arrives as
// null. Integers arrive as numbers (ids and byte counts stay far below 2^53).
import type { Stroke } from "./contract.gen";

export * from "./contract.gen";

/** A colour as the back end keeps it: red, green, blue, each 0-255. */
export type Rgb = [number, number, number];

/** One stroke of the mask editor; pts are flat x, y pairs in picture coordinates. */
export type StrokeOp = Stroke;
