// What every Inspector section is handed: its open state and a way to change one section of the
// recipe (or the options) from its current value, so that two quick changes never
// undo each other.
import type { EditOptions, InputItem, ResizeOptions } from "../../../ipc/records";

export type Change<T> = (next: (current: T) => T) => void;

export interface SectionBase {
  open: boolean;
  onOpen: (open: boolean) => void;
  /** Opens or closes one of the section's own folds (its accordion key). */
  fold: (key: string) => [boolean, (open: boolean) => void];
}

export interface RecipeSection<K extends keyof EditOptions> extends SectionBase {
  value: EditOptions[K];
  change: Change<EditOptions[K]>;
}

export interface Workbench {
  edit: EditOptions;
  options: ResizeOptions;
  setOptions: Change<ResizeOptions>;
  /** Width > 0 or height > 0. */
  valid: boolean;
  active: InputItem | null;
  scope: InputItem[];
  outDir: string | null;
}

export const optionsValid = (o: ResizeOptions) => o.width > 0 || o.height > 0;

/** Every key of `defaults` has the same value in `value`, deeply; keys only `value` has do not
 * count (storage may keep keys the page does not know). */
export function matchesDefaults(value: unknown, defaults: unknown): boolean {
  if (typeof defaults !== "object" || defaults === null) return Object.is(value, defaults);
  if (typeof value !== "object" || value === null) return false;
  if (Array.isArray(defaults) !== Array.isArray(value)) return false;
  const v = value as Record<string, unknown>;
  return Object.entries(defaults).every(([k, d]) => matchesDefaults(v[k], d));
}
