// Build-wide settings of the page: where the platform lives, which hosts the
// page may open or load images from, and which build this is. Kept in one
// place so a build for another environment only changes this file.
import { version } from '../../package.json';

export const DEFAULT_CONFIG = Object.freeze({
  webOrigin: 'https://www.quorvane.com',
  webDomain: 'quorvane.com',
  storefrontDomain: 'quorvane.shop',
  documentationHosts: Object.freeze([
    'modelcontextprotocol.io',
    'docs.anthropic.com',
    'platform.openai.com',
    'code.visualstudio.com',
  ]),
  storageHost: 'storage.quorvane.com',
  appVersion: version,
  appBuild: null,
});

export function createConfig(overrides = {}) {
  return Object.freeze({ ...DEFAULT_CONFIG, ...overrides });
}
