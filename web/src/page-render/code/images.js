// Image addresses for document code: the storefront's image path helper,
// answered with the renderer's media rules. The file storage serves resized
// copies of raster images under "<address>-<size>.png".
import { readText } from '../data.js';

export const PLACEHOLDER_IMAGE =
  'data:image/svg+xml;charset=utf-8,' +
  encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64" fill="#eeeeee"/></svg>');

function storageHost(storageOrigin) {
  try {
    return new URL(storageOrigin).host;
  } catch {
    return '';
  }
}

function isSvg(address) {
  return /\.svg$/i.test(address.split(/[?#]/)[0]);
}

function withSize(address, size, host) {
  if (size == null || size === '' || isSvg(address)) return address;
  let onStorage = false;
  try {
    onStorage = host !== '' && new URL(address).host === host;
  } catch {
    onStorage = false;
  }
  return onStorage ? `${address}-${readText(size)}.png` : address;
}

// `media` is the renderer's resolver ({ storageOrigin, resolve }).
export function shopImagePath(path, size, media) {
  const text = readText(path).trim();
  if (!text) return PLACEHOLDER_IMAGE;
  const host = storageHost(media.storageOrigin);
  if (/^(https?:)?\/\//i.test(text) || /^(data|blob):/i.test(text) || text.startsWith('/')) {
    return withSize(text, size, host);
  }
  const address = media.resolve(text);
  return address ? withSize(address, size, host) : PLACEHOLDER_IMAGE;
}
