// The end-to-end suite (tests/e2e): Node, one spec file at a time (each starts its own program
// and the clipboard is shared), generous timeouts for a real program and a real browser.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const webui = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: fileURLToPath(new URL('..', import.meta.url)),
  resolve: {
    // The specs live outside webui/; their browser driver comes from webui's packages.
    alias: { 'playwright-core': `${webui}node_modules/playwright-core/index.mjs` },
  },
  test: {
    include: ['tests/e2e/**/*.spec.ts'],
    environment: 'node',
    globals: true,
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
