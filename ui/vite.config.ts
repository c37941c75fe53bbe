import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The built page is embedded into the program, which serves it from its own origin: keep every
// reference absolute under /assets/ and never inline scripts (the page's CSP refuses them).
// Two entries: the product (index.html) and the self-test the end-to-end runs open (selftest.html).
export default defineConfig({
  base: "/",
  build: {
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL("index.html", import.meta.url)),
        selftest: fileURLToPath(new URL("selftest.html", import.meta.url)),
      },
    },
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
