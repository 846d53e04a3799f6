// Build-wide settings of the page: where the platform lives, which hosts the
// page may open or load images from, and which build this is. Kept in one
// place so a build for another environment only changes this file.
import { version } from '../../package.json';

export const DEFAULT_CONFIG = Object.freeze({
  webOrigin: 'https://www.quorvane.com',
  webDomain: 'quorvane.com',
  storefrontDomain: 'quorvane.shop',
  // The outside documentation pages the assistant guides may open: the same
  // host and path entries the desktop's link opener accepts, so a link the
  // page lets through is never refused there ("*" matches any run of
  // characters, "/" included).
  documentationEntries: Object.freeze([
    Object.freeze({ host: 'docs.assistant-a.example', path: '/docs/mcp/*' }),
    Object.freeze({ host: 'docs.assistant-a.example', path: '/docs/developer-tool/mcp/*' }),
    Object.freeze({ host: 'support.assistant-a.example', path: '/articles/connect-a-custom-mcp-server' }),
    Object.freeze({ host: 'developers.assistant-b.example', path: '/docs/code-assistant/mcp/*' }),
    Object.freeze({ host: 'help.assistant-b.example', path: '/articles/*' }),
  ]),
  storageHost: 'storage.quorvane.com',
  // The outside web-font service whose stylesheets documents may name.
  webFontStylesheet: 'https://fonts.googleapis.com/css2',
  appVersion: version,
  appBuild: null,
});

export function createConfig(overrides = {}) {
  return Object.freeze({ ...DEFAULT_CONFIG, ...overrides });
}
