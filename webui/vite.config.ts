/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// The fonts of the first paint (Latin text of the interface in its four weights, and the
// previews' monospace), asked for by the page's head: otherwise they are found only once the
// style sheet has been applied to text, and the first rows would be drawn in a fallback font and
// then again in their own.
const FIRST_PAINT_FONTS = [/^assets\/inter-latin-(400|500|600|700)-normal-.*\.woff2$/, /^assets\/jetbrains-mono-latin-400-normal-.*\.woff2$/];

// The chunks split off the first one that its first paint may still need (see src/lazyParts.ts):
// fetched beside the first chunk rather than after it has run.
const FIRST_PAINT_CHUNKS = [/\/src\/lib\/highlight\.ts$/, /\/src\/components\/detail\/CodeView\.tsx$/];

function preloadFirstPaint(): Plugin {
  return {
    name: 'brindlemoor-preload-first-paint',
    apply: 'build',
    transformIndexHtml(_html, context) {
      const bundle = Object.values(context.bundle ?? {});
      const fonts = bundle.filter((file) => FIRST_PAINT_FONTS.some((pattern) => pattern.test(file.fileName)));
      const chunks = bundle.filter(
        (file) => file.type === 'chunk' && FIRST_PAINT_CHUNKS.some((pattern) => pattern.test(file.facadeModuleId ?? '')),
      );
      return [
        ...chunks.map((chunk) => ({ rel: 'modulepreload', href: `/${chunk.fileName}`, crossorigin: '' })),
        ...fonts.map((font) => ({ rel: 'preload', href: `/${font.fileName}`, as: 'font', type: 'font/woff2', crossorigin: '' })),
      ].map((attrs) => ({ tag: 'link', attrs, injectTo: 'head' as const }));
    },
  };
}

// The page is served by the program from its own embedded copy of dist/, at the root of a
// loopback origin, so every asset path stays relative to that root and nothing is fetched from
// anywhere else (fonts are bundled files, not links to a font service).
export default defineConfig({
  plugins: [react(), preloadFirstPaint()],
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
