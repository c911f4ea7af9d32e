/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The page is served by the program from its own embedded copy of dist/, at the root of a
// loopback origin, so every asset path stays relative to that root and nothing is fetched from
// anywhere else (fonts are bundled files, not links to a font service).
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./vitest.setup.ts'],
    // Everything runs in UTC; what mixes local time and UTC runs again east and west of it.
    projects: [
      { extends: true, test: { name: 'UTC', env: { TZ: 'UTC' }, include: ['src/**/*.test.ts', 'src/**/*.test.tsx'] } },
      ...['Asia/Tokyo', 'America/Los_Angeles'].map((TZ) => ({
        extends: true as const,
        test: { name: TZ, env: { TZ }, include: ['src/lib/dates.test.ts', 'src/store/*.test.ts'] },
      })),
    ],
  },
});
