import { defineConfig } from "vitest/config";

// The built page is embedded into the program, which serves it from its own origin: keep every
// reference absolute under /assets/ and never inline scripts (the page's CSP refuses them).
export default defineConfig({
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
