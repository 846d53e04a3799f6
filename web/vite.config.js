import { fileURLToPath, URL } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import operationsCatalogue from './build/operations-catalogue.js';
import frozenPrototype from './build/frozen-prototype.js';

// Both pages are served from the embedded asset table, so every reference
// must be relative, and no script may be inlined (the page policy allows
// only the hashed script files).
export default defineConfig({
  base: './',
  plugins: [vue(), operationsCatalogue(), frozenPrototype()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL('./index.html', import.meta.url)),
        'page-render': fileURLToPath(new URL('./page-render.html', import.meta.url)),
      },
    },
  },
});
