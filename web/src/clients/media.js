import { callNative, fail, guarded } from './errors.js';
import { boundedText, isPlainObject } from './checks.js';
import { PREVIEW_TEXTS } from '../shell/bridge.js';

export const MAX_CONCURRENT_RESOLVES = 4;
export const MAX_SOURCE_LENGTH = 4096;
export const MAX_PATH_LENGTH = 32_768;
export const MAX_BYTE_LENGTH = 8 * 1024 * 1024;
export const MEDIA_TYPES = ['image/jpeg', 'image/png', 'image/webp'];
export const STORAGE_PREFIXES = ['/app/', '/repository/', '/instagram/'];

const FALLBACK = 'The media could not be loaded.';
const INVALID_SOURCE = 'The media source URL is invalid.';
const INVALID_REVISION = 'The media cache revision is invalid.';
const INVALID_ANSWER = 'The native media response is invalid.';
const INVALID_LOCAL_URL = 'The local media URL is invalid.';

function parse(address) {
  try {
    return new URL(address);
  } catch {
    return null;
  }
}

function onDomain(hostname, domain) {
  const base = String(domain ?? '').toLowerCase();
  return base.length > 0 && (hostname === base || hostname.endsWith(`.${base}`));
}

// A plain https address: the cache keys images by address, so anything that
// could make two addresses name one image (or leak credentials) is refused.
function plainHttps(url, address) {
  return (
    url !== null &&
    url.protocol === 'https:' &&
    url.port === '' &&
    url.username === '' &&
    url.password === '' &&
    url.hash === '' &&
    !address.includes('#')
  );
}

// Decides how the page shows an image address: "cache" through the native
// media cache, "direct" as is, or null when it must not be shown at all.
export function mediaRoute(address, { bridge = true, storageHost, webDomain, approvedHosts = [] } = {}) {
  if (typeof address !== 'string' || address.trim() === '') return null;
  const text = address.trim();
  // In browser preview there is no cache to go through.
  if (!bridge) return 'direct';
  if (text.startsWith('/assets/') || text.startsWith('/favicon')) return 'direct';
  const url = parse(text);
  if (!plainHttps(url, text)) return null;
  const host = url.hostname.toLowerCase();
  if (storageHost && host === String(storageHost).toLowerCase()) {
    const approvedPath = STORAGE_PREFIXES.some((prefix) => url.pathname.startsWith(prefix));
    return approvedPath && url.search === '' && !text.includes('?') ? 'cache' : null;
  }
  if (approvedHosts.some((approved) => host === String(approved).toLowerCase())) return 'cache';
  if (onDomain(host, webDomain)) return 'direct';
  return null;
}

function checkAnswer(answer) {
  const ok =
    isPlainObject(answer) &&
    typeof answer.path === 'string' &&
    answer.path.length >= 1 &&
    answer.path.length <= MAX_PATH_LENGTH &&
    typeof answer.cacheHit === 'boolean' &&
    MEDIA_TYPES.includes(answer.mediaType) &&
    Number.isSafeInteger(answer.byteLength) &&
    answer.byteLength >= 1 &&
    answer.byteLength <= MAX_BYTE_LENGTH;
  if (!ok) fail(INVALID_ANSWER);
  return answer;
}

// Runs at most `limit` tasks at once, the rest in arrival order.
function createLimiter(limit) {
  let running = 0;
  const waiting = [];
  const next = () => {
    if (running >= limit || waiting.length === 0) return;
    running += 1;
    const { task, resolve, reject } = waiting.shift();
    Promise.resolve()
      .then(task)
      .then(resolve, reject)
      .finally(() => {
        running -= 1;
        next();
      });
  };
  return (task) =>
    new Promise((resolve, reject) => {
      waiting.push({ task, resolve, reject });
      next();
    });
}

// invoke: the native invoke function (null in browser preview);
// fileAddress: the bridge's file address for a local path.
export function createMediaClient({ invoke, fileAddress, storageHost, webDomain, approvedHosts = [] }) {
  const limit = createLimiter(MAX_CONCURRENT_RESOLVES);
  const pending = new Map();

  const resolveOnce = (request) =>
    guarded(FALLBACK, async () => {
      const answer = checkAnswer(
        await limit(() =>
          callNative(invoke, 'media_cache_resolve', { request }, { fallback: FALLBACK, unavailable: PREVIEW_TEXTS.mediaCache }),
        ),
      );
      const url = typeof fileAddress === 'function' ? fileAddress(answer.path) : null;
      if (typeof url !== 'string' || url.length === 0 || url.length > MAX_SOURCE_LENGTH) fail(INVALID_LOCAL_URL);
      return { url, path: answer.path, cacheHit: answer.cacheHit, mediaType: answer.mediaType, byteLength: answer.byteLength };
    });

  // Callers asking for the same image at once share one native resolution;
  // once it settles a later call asks again, so a failure can be retried.
  function resolve(sourceUrl, cacheRevision) {
    let request;
    try {
      request = { sourceUrl: boundedText(sourceUrl, { max: MAX_SOURCE_LENGTH, message: INVALID_SOURCE }) };
      if (cacheRevision != null) {
        request.cacheRevision = boundedText(cacheRevision, { max: MAX_SOURCE_LENGTH, message: INVALID_REVISION });
      }
    } catch (error) {
      return Promise.reject(error);
    }
    const key = JSON.stringify([request.sourceUrl, request.cacheRevision ?? null]);
    if (!pending.has(key)) {
      const result = resolveOnce(request).finally(() => pending.delete(key));
      pending.set(key, result);
    }
    return pending.get(key);
  }

  // The address an <img> should load, or null when the image is not shown.
  async function imageUrl(address, cacheRevision) {
    const route = mediaRoute(address, { bridge: typeof invoke === 'function', storageHost, webDomain, approvedHosts });
    if (route === 'direct') return address.trim();
    if (route === 'cache') return (await resolve(address, cacheRevision)).url;
    return null;
  }

  return { resolve, imageUrl };
}
