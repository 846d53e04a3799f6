// Media references of stored documents (images, videos, animation files):
// full addresses pass, "/"-rooted ones live on the public web origin, and the
// rest are storage paths written with "_" or "/" between their parts.
import { DEFAULT_CONFIG } from '../app/config.js';

export const PUBLIC_WEB_ORIGIN = DEFAULT_CONFIG.webOrigin;
export const DEFAULT_STORAGE_ORIGIN = `https://${DEFAULT_CONFIG.storageHost}`;

const MAX_REFERENCE = 2048;
const PREFIXES = [
  ['repository:', '/repository/'],
  ['instagram:', '/instagram/'],
];

function resolveReference(ref, storageOrigin) {
  if (typeof ref !== 'string') return null;
  const text = ref.trim();
  if (!text || text.length > MAX_REFERENCE || /[\u0000-\u001f\u007f]/.test(text)) return null;
  if (/^(data:|blob:|https?:\/\/)/i.test(text)) return text;
  if (text.startsWith('//')) return `https:${text}`;
  if (text.startsWith('/')) return `${PUBLIC_WEB_ORIGIN}${text}`;

  let rest = text;
  let folder = '/app/';
  for (const [prefix, target] of PREFIXES) {
    if (rest.startsWith(prefix)) {
      rest = rest.slice(prefix.length);
      folder = target;
      break;
    }
  }
  const parts = rest.replace(/[\\_]/g, '/').split('/').filter(Boolean);
  // A dot part would let a reference climb out of the shop's storage folder.
  if (parts.length === 0 || parts.some((part) => part === '.' || part === '..')) return null;
  return `${storageOrigin}${folder}${parts.map(encodeURIComponent).join('/')}`;
}

export function createMediaResolver(storageOrigin = DEFAULT_STORAGE_ORIGIN) {
  const origin = String(storageOrigin || DEFAULT_STORAGE_ORIGIN).replace(/\/+$/, '');
  return Object.freeze({
    storageOrigin: origin,
    resolve: (ref) => resolveReference(ref, origin),
  });
}
