import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.js';

// Tests share the app's Vite setup (Vue plugin, aliases) so components and
// plain modules resolve exactly as in the build.
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      include: ['tests/**/*.test.js'],
      environment: 'node',
      // CTest only shows the tail of the output: keep the summary last.
      reporters: ['default', './tests/clients/summary-reporter.js'],
    },
  }),
);
