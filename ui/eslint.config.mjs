// The page's lint rules: ESLint's and typescript-eslint's recommended sets, nothing of layout
// (Prettier owns that). The page runs in the browser; the end-to-end tests run in Node and hand
// functions to the page, so they see both sets of globals; the build's configuration runs in Node.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  { files: ["src/**/*.{ts,tsx}"], languageOptions: { globals: globals.browser } },
  { files: ["e2e/**/*.mjs"], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
  { files: ["*.{ts,mjs}"], languageOptions: { globals: globals.node } },
);
