import { ClientError, callNative, fail, guarded } from './errors.js';
import { boundedText, isPlainObject } from './checks.js';
import { PREVIEW_TEXTS } from '../shell/bridge.js';

export const MAX_CONCURRENT_RESOLVES = 4;
export const MAX_SOURCE_LENGTH = 4096;
export const MAX_PATH_LENGTH = 32_768;
export const MAX_BYTE_LENGTH = 8 * 1024 * 1024;
export const MEDIA_TYPES = ['image/jpeg', 'image/png', 'image/webp'];
export const STORAGE_PREFIXES = ['/app/', '/repository/', '/instagram/'];
export const SITE_PREFIXES = ['/cdn-id/shops/', '/cdn-shop-images-1/'];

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

function sameHost(hostname, configured) {
  return typeof configured === 'string' && configured !== '' && hostname === configured.toLowerCase();
}

// A plain https address: the cache keys images by address, so anything that
// could make two addresses name one image (or leak credentials) is refused.
// The URL parser hides an empty fragment, hence the look at the text.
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

// The page's own files, as the page itself would load them: a path that
// climbs out of /assets/ ("/assets/../x") is not one of them.
function ownFile(address) {
  if (!address.startsWith('/') || address.startsWith('//')) return false;
  let url;
  try {
    url = new URL(address, 'http://page.invalid');
  } catch {
    return false;
  }
  return url.host === 'page.invalid' && (url.pathname.startsWith('/assets/') || url.pathname.startsWith('/favicon'));
}

// The native cache's own approval, repeated here so the page neither asks
// for an image the cache would refuse nor shows one it should not. Path
// prefixes are compared on the path as the parser normalised it.
const AVATAR_USER = /^[1-9][0-9]{0,127}$/;

function isAvatarPath(pathname) {
  const parts = pathname.split('/');
  return (
    parts.length === 6 &&
    parts[0] === '' &&
    parts[1] === 'users' &&
    AVATAR_USER.test(parts[2]) &&
    parts[3] === 'profile' &&
    parts[4] === 'avatar' &&
    (parts[5] === 'big' || parts[5] === 'small')
  );
}

// Shop images on the site host may ask for one of two sizes, nothing else.
function isAllowedSizeQuery(url) {
  if (url.search === '') return true;
  const pairs = [...new URLSearchParams(url.search)];
  if (pairs.length === 0) return true;
  return pairs.length === 1 && pairs[0][0] === 'size' && (pairs[0][1] === '64' || pairs[0][1] === '128');
}

const PRIVATE_IPV4 = [
  [0, 0, 8],
  [10, 0, 8],
  [100, 64, 10],
  [127, 0, 8],
  [169, 254, 16],
  [172, 16, 12],
  [192, 168, 16],
  [192, 0, 2, 24],
  [198, 51, 100, 24],
  [203, 0, 113, 24],
  [240, 0, 4],
].map((range) => {
  const bits = range[range.length - 1];
  const octets = [...range.slice(0, -1), 0, 0, 0].slice(0, 4);
  const base = octets.reduce((value, octet) => value * 256 + octet, 0);
  return { base, size: 2 ** (32 - bits) };
});

function ipv4Value(text) {
  const parts = text.split('.');
  if (parts.length !== 4 || !parts.every((p) => /^(0|[1-9][0-9]{0,2})$/.test(p) && Number(p) <= 255)) return null;
  return parts.reduce((value, part) => value * 256 + Number(part), 0);
}

// Any host but the platform's own two: a public name or address only.
export function isPublicMediaHost(hostname) {
  const host = String(hostname).replace(/\.+$/, '').toLowerCase();
  if (host === '' || host.length > 253) return false;
  const ipv4 = ipv4Value(host);
  if (ipv4 !== null) return !PRIVATE_IPV4.some(({ base, size }) => ipv4 >= base && ipv4 < base + size);
  if (host.startsWith('[') || host.includes(':')) return false;
  if (!host.includes('.')) return false;
  return !['.localhost', '.local', '.internal', '.home.arpa'].some((suffix) => host.endsWith(suffix));
}

// Decides how the page shows an image address: "cache" through the native
// media cache, "direct" as is, or null when it must not be shown at all.
// storageHost is the platform's file storage, siteHost its web site (both
// have path rules in the cache), webDomain the platform's domain.
export function mediaRoute(address, { bridge = true, storageHost, siteHost, webDomain } = {}) {
  if (typeof address !== 'string' || address.trim() === '') return null;
  const text = address.trim();
  // In browser preview there is no cache to go through.
  if (!bridge) return 'direct';
  if (ownFile(text)) return 'direct';
  const url = parse(text);
  if (!plainHttps(url, text)) return null;
  const host = url.hostname;
  const noQuery = url.search === '' && !text.includes('?');
  if (sameHost(host, storageHost)) {
    if (noQuery && STORAGE_PREFIXES.some((prefix) => url.pathname.startsWith(prefix))) return 'cache';
  } else if (sameHost(host, siteHost)) {
    if (noQuery && isAvatarPath(url.pathname)) return 'cache';
    if (SITE_PREFIXES.some((prefix) => url.pathname.startsWith(prefix)) && isAllowedSizeQuery(url)) return 'cache';
  }
  // What the cache would not take from the platform's own hosts is still
  // the platform's: shown as it is, like any other address on its domain.
  if (onDomain(host, webDomain)) return 'direct';
  if (sameHost(host, storageHost) || sameHost(host, siteHost)) return null;
  return isPublicMediaHost(host) ? 'cache' : null;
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

// The rejection of a resolution nobody waits for any more. Screens drop it
// like any stale answer; it is never shown.
export const CANCELLED = 'media_resolve_cancelled';

function cancelled() {
  return new ClientError('The image is no longer needed.', { code: CANCELLED });
}

// Runs at most `limit` tasks at once, the rest in arrival order. A waiting
// task whose `wanted()` has turned false by its turn is dropped unrun, so
// paging past a screen of images does not leave its resolutions queued.
function createLimiter(limit) {
  let running = 0;
  const waiting = [];
  const next = () => {
    while (running < limit && waiting.length > 0) {
      const { task, wanted, resolve, reject } = waiting.shift();
      if (!wanted()) {
        reject(cancelled());
        continue;
      }
      running += 1;
      Promise.resolve()
        .then(task)
        .then(resolve, reject)
        .finally(() => {
          running -= 1;
          next();
        });
    }
  };
  return (task, wanted = () => true) =>
    new Promise((resolve, reject) => {
      waiting.push({ task, wanted, resolve, reject });
      next();
    });
}

// invoke: the native invoke function (null in browser preview);
// fileAddress: the bridge's file address for a local path; the hosts as in
// mediaRoute.
export function createMediaClient({ invoke, fileAddress, storageHost, siteHost, webDomain }) {
  const limit = createLimiter(MAX_CONCURRENT_RESOLVES);
  const pending = new Map();

  const resolveOnce = (request, wanted) =>
    guarded(FALLBACK, async () => {
      const answer = checkAnswer(
        await limit(
          () => callNative(invoke, 'media_cache_resolve', { request }, { fallback: FALLBACK, unavailable: PREVIEW_TEXTS.mediaCache }),
          wanted,
        ),
      );
      const url = typeof fileAddress === 'function' ? fileAddress(answer.path) : null;
      if (typeof url !== 'string' || url.length === 0 || url.length > MAX_SOURCE_LENGTH) fail(INVALID_LOCAL_URL);
      return { url, path: answer.path, cacheHit: answer.cacheHit, mediaType: answer.mediaType, byteLength: answer.byteLength };
    });

  // Callers asking for the same image at once share one native resolution;
  // once it settles a later call asks again, so a failure can be retried.
  // A caller that passes an AbortSignal stops waiting when it fires; the
  // resolution itself is dropped only if it has not started and every
  // caller has given up on it.
  function resolve(sourceUrl, cacheRevision, { signal } = {}) {
    let request;
    try {
      request = { sourceUrl: boundedText(sourceUrl, { max: MAX_SOURCE_LENGTH, message: INVALID_SOURCE }) };
      if (cacheRevision != null) {
        request.cacheRevision = boundedText(cacheRevision, { max: MAX_SOURCE_LENGTH, message: INVALID_REVISION });
      }
    } catch (error) {
      return Promise.reject(error);
    }
    if (signal?.aborted) return Promise.reject(cancelled());
    const key = JSON.stringify([request.sourceUrl, request.cacheRevision ?? null]);
    const existing = pending.get(key);
    const entry = existing ?? { waiting: 0, kept: false, result: null };
    // Interest is counted before the resolution is queued: the queue may
    // ask at once whether anyone still wants it.
    if (signal) entry.waiting += 1;
    else entry.kept = true;
    if (!existing) {
      pending.set(key, entry);
      entry.result = resolveOnce(request, () => entry.kept || entry.waiting > 0).finally(() => {
        if (pending.get(key) === entry) pending.delete(key);
      });
    }
    if (!signal) return entry.result;
    return new Promise((settle, reject) => {
      const giveUp = () => {
        entry.waiting -= 1;
        reject(cancelled());
      };
      signal.addEventListener('abort', giveUp, { once: true });
      entry.result.then(
        (value) => {
          signal.removeEventListener('abort', giveUp);
          settle(value);
        },
        (error) => {
          signal.removeEventListener('abort', giveUp);
          reject(error);
        },
      );
    });
  }

  // The address an <img> should load, or null when the image is not shown.
  async function imageUrl(address, cacheRevision, options) {
    const route = mediaRoute(address, { bridge: typeof invoke === 'function', storageHost, siteHost, webDomain });
    if (route === 'direct') return address.trim();
    if (route === 'cache') return (await resolve(address, cacheRevision, options)).url;
    return null;
  }

  return { resolve, imageUrl };
}
