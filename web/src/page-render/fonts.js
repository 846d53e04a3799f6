// Web fonts named by documents, loaded once each through one stylesheet link
// per batch of new names.
import { DEFAULT_CONFIG } from '../app/config.js';

export function fontStylesheetAddress(names, base = DEFAULT_CONFIG.webFontStylesheet) {
  const families = names.map((name) => `family=${encodeURIComponent(name).replace(/%20/g, '+')}`);
  return `${base}?${families.join('&')}&display=swap`;
}

export function createFontLoader(doc) {
  const loaded = new Set();
  return function loadFonts(list) {
    const fresh = [];
    for (const entry of Array.isArray(list) ? list : []) {
      if (typeof entry !== 'string' || !/\S/.test(entry)) continue;
      const name = entry.trim();
      if (loaded.has(name)) continue;
      loaded.add(name);
      fresh.push(name);
    }
    if (!fresh.length || !doc) return null;
    const link = doc.createElement('link');
    link.rel = 'stylesheet';
    link.href = fontStylesheetAddress(fresh);
    doc.head.appendChild(link);
    return link;
  };
}
