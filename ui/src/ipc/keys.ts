// Run-time key lists tied to the types they describe. A table declared with `satisfies KeyTable<M>`
// names every entry of M and only keys of that entry's type; `MissingKeys` is never exactly when no
// list leaves a key out, so a key added to a type without its list (or the other way) does not
// compile. The lists are what a test compares with the back end's own declarations.

/** For each entry of M, a list of that entry's keys. */
export type KeyTable<M> = { [N in keyof M]: readonly (keyof M[N] & string)[] };

/** Per entry of M, the keys of its type that its list in T leaves out; never when none does. */
export type MissingKeys<M, T extends KeyTable<M>> = {
  [N in keyof M]: Exclude<keyof M[N], T[N][number]>;
}[keyof M];

/** Compiles only when nothing is missing; assign `true` to it. */
export type Complete<Missing> = [Missing] extends [never] ? true : { missing: Missing };
