import { describe, expect, it, vi } from 'vitest';
import { CANCELLED, createMediaClient, isPublicMediaHost, mediaRoute } from '../../src/clients/media.js';

const hosts = { storageHost: 'files.quorvane.test', siteHost: 'www.quorvane.test', webDomain: 'quorvane.test' };
const good = { path: '/cache/ab.png', cacheHit: false, mediaType: 'image/png', byteLength: 10 };
const fileAddress = (path) => `asset://localhost/${encodeURIComponent(path)}`;
const client = (invoke, extra = {}) => createMediaClient({ invoke, fileAddress, ...hosts, ...extra });
const settle = () => new Promise((r) => setTimeout(r, 0));

// A native side whose answers the test releases one at a time.
function heldInvoke() {
  const held = [];
  let running = 0;
  let peak = 0;
  const invoke = vi.fn((_command, { request }) => {
    running += 1;
    peak = Math.max(peak, running);
    return new Promise((resolve) => held.push({ request, release: () => { running -= 1; resolve(good); } }));
  });
  return { invoke, held, peak: () => peak };
}

describe('media routing', () => {
  it.each([
    // The platform's file storage: three folders, no query.
    ['https://files.quorvane.test/app/a.png', 'cache'],
    ['https://files.quorvane.test/repository/a.webp', 'cache'],
    ['https://files.quorvane.test/instagram/a.jpg', 'cache'],
    ['https://FILES.quorvane.test:443/app/a.png', 'cache'],
    ['  https://files.quorvane.test/app/a.png  ', 'cache'],
    // What the cache will not take from the storage host is still an
    // address on the platform's domain.
    ['https://files.quorvane.test/other/a.png', 'direct'],
    ['https://files.quorvane.test/APP/a.png', 'direct'],
    ['https://files.quorvane.test/app/a.png?x=1', 'direct'],
    ['https://files.quorvane.test/app/a.png?', 'direct'],
    ['https://files.quorvane.test/app/../secret.png', 'direct'],
    // The site host: avatars and shop images.
    ['https://www.quorvane.test/users/42/profile/avatar/big', 'cache'],
    ['https://www.quorvane.test/users/42/profile/avatar/small', 'cache'],
    [`https://www.quorvane.test/users/${'9'.repeat(128)}/profile/avatar/big`, 'cache'],
    [`https://www.quorvane.test/users/${'9'.repeat(129)}/profile/avatar/big`, 'direct'],
    ['https://www.quorvane.test/users/042/profile/avatar/big', 'direct'],
    ['https://www.quorvane.test/users/42/profile/avatar/big/', 'direct'],
    ['https://www.quorvane.test/users/42/profile/avatar/big?size=64', 'direct'],
    ['https://www.quorvane.test/cdn-id/shops/9/logo.png', 'cache'],
    ['https://www.quorvane.test/cdn-id/shops/9/logo.png?', 'cache'],
    ['https://www.quorvane.test/cdn-id/shops/9/logo.png?size=64', 'cache'],
    ['https://www.quorvane.test/cdn-shop-images-1/9.png?size=128', 'cache'],
    ['https://www.quorvane.test/cdn-id/shops/9/logo.png?&&', 'cache'],
    ['https://www.quorvane.test/cdn-id/shops/9/logo.png?size=32', 'direct'],
    ['https://www.quorvane.test/cdn-id/shops/9/logo.png?size=64&size=64', 'direct'],
    ['https://www.quorvane.test/cdn-id/shops/9/logo.png?w=64', 'direct'],
    // The page's own files and the rest of the platform's domain.
    ['/assets/logo.svg', 'direct'],
    ['/favicon.ico', 'direct'],
    ['/assets/../api/secret', null],
    ['//elsewhere.test/assets/a.png', null],
    ['https://quorvane.test/banner.png', 'direct'],
    ['https://help.quorvane.test/banner.png', 'direct'],
    // Public hosts go through the cache; private or local ones nowhere.
    ['https://images.partner.test/img.webp?w=300', 'cache'],
    ['https://8.8.8.8/a.png', 'cache'],
    ['https://quorvane.test.evil.test/banner.png', 'cache'],
    ['https://localhost/a.png', null],
    ['https://printer.local/a.png', null],
    ['https://10.1.2.3/a.png', null],
    ['https://[::1]/a.png', null],
    // Never: other schemes, ports, credentials, fragments.
    ['http://files.quorvane.test/app/a.png', null],
    ['https://files.quorvane.test:444/app/a.png', null],
    ['https://user:pw@files.quorvane.test/app/a.png', null],
    ['https://user@www.quorvane.test/banner.png', null],
    ['https://files.quorvane.test/app/a.png#top', null],
    ['https://files.quorvane.test/app/a.png#', null],
    ['javascript:alert(1)', null],
    ['data:image/png;base64,AAAA', null],
    ['', null],
  ])('%s goes %p', (address, route) => {
    expect(mediaRoute(address, hosts)).toBe(route);
  });

  it.each([
    ['storage', 'https://files.quorvane.test/other/a.png'],
    ['site', 'https://www.quorvane.test/users/042/profile/avatar/big'],
  ])('refuses what the cache refuses from the %s host when that host is outside the web domain', (_host, address) => {
    expect(mediaRoute(address, { ...hosts, webDomain: 'elsewhere.test' })).toBe(null);
  });

  it.each([
    ['8.8.8.8', true],
    ['172.32.0.1', true],
    ['224.0.0.1', true],
    ['shop.example.com.', true],
    ['0.1.2.3', false],
    ['100.64.0.1', false],
    ['127.0.0.1', false],
    ['169.254.1.1', false],
    ['172.20.0.1', false],
    ['192.168.1.1', false],
    ['198.51.100.7', false],
    ['250.1.1.1', false],
    ['intranet', false],
    ['a.internal', false],
    ['box.home.arpa', false],
    ['app.localhost', false],
    ['...', false],
    [`${'a'.repeat(250)}.com`, false],
  ])('judges %s public: %p', (host, expected) => {
    expect(isPublicMediaHost(host)).toBe(expected);
  });

  it('shows every address directly in browser preview and asks nothing', async () => {
    const preview = client(null);
    for (const address of ['https://elsewhere.test/a.png', 'https://files.quorvane.test/app/a.png', 'data:image/svg+xml,x']) {
      await expect(preview.imageUrl(address)).resolves.toBe(address);
    }
    await expect(preview.resolve('https://files.quorvane.test/app/a.png')).rejects.toThrow(
      'The native media cache is unavailable in browser preview.',
    );
  });

  it('answers the local file address for a cached image, the address itself for a direct one, and null otherwise', async () => {
    const invoke = vi.fn(async () => good);
    const c = client(invoke);
    await expect(c.imageUrl('https://files.quorvane.test/app/a.png')).resolves.toBe(fileAddress(good.path));
    await expect(c.imageUrl('https://help.quorvane.test/a.png')).resolves.toBe('https://help.quorvane.test/a.png');
    await expect(c.imageUrl('http://files.quorvane.test/app/a.png')).resolves.toBe(null);
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});

describe('media resolution', () => {
  it.each([
    ['an empty source', '  ', undefined, 'The media source URL is invalid.'],
    ['a source that is not text', 42, undefined, 'The media source URL is invalid.'],
    ['a source of 4097 characters', `https://a/${'x'.repeat(4087)}`, undefined, 'The media source URL is invalid.'],
    ['a source with a control character', 'https://a/\u0000', undefined, 'The media source URL is invalid.'],
    ['a source with a C1 control character', 'https://a/\u0085b', undefined, 'The media source URL is invalid.'],
    ['an empty revision', 'https://a/b', ' ', 'The media cache revision is invalid.'],
    ['a revision that is not text', 'https://a/b', 7, 'The media cache revision is invalid.'],
    ['a revision of 4097 characters', 'https://a/b', 'r'.repeat(4097), 'The media cache revision is invalid.'],
    ['a revision with a tab', 'https://a/b', 'r\t1', 'The media cache revision is invalid.'],
  ])('refuses %s before sending', async (_label, source, revision, message) => {
    const invoke = vi.fn();
    await expect(client(invoke).resolve(source, revision)).rejects.toThrow(message);
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['a source of exactly 4096 characters', `https://a/${'x'.repeat(4086)}`, undefined, { sourceUrl: `https://a/${'x'.repeat(4086)}` }],
    ['a trimmed source and revision', ' https://a/b ', ' r1 ', { sourceUrl: 'https://a/b', cacheRevision: 'r1' }],
    ['no revision for null', 'https://a/b', null, { sourceUrl: 'https://a/b' }],
  ])('sends %s', async (_label, source, revision, request) => {
    const invoke = vi.fn(async () => good);
    await expect(client(invoke).resolve(source, revision)).resolves.toEqual({ ...good, url: fileAddress(good.path) });
    expect(invoke).toHaveBeenCalledWith('media_cache_resolve', { request });
  });

  it.each([
    ['no answer', null],
    ['a list', [good]],
    ['a gif', { ...good, mediaType: 'image/gif' }],
    ['no media type', { ...good, mediaType: undefined }],
    ['an empty file', { ...good, byteLength: 0 }],
    ['a file over 8 MiB', { ...good, byteLength: 8 * 1024 * 1024 + 1 }],
    ['a fractional size', { ...good, byteLength: 10.5 }],
    ['a size as text', { ...good, byteLength: '10' }],
    ['a text cache hit', { ...good, cacheHit: 'yes' }],
    ['no path', { ...good, path: undefined }],
    ['an empty path', { ...good, path: '' }],
    ['a path over 32,768 characters', { ...good, path: `/${'p'.repeat(32_768)}` }],
  ])('refuses an answer with %s', async (_label, answer) => {
    await expect(client(async () => answer).resolve('https://a/b')).rejects.toThrow('The native media response is invalid.');
  });

  it.each([
    ['8 MiB exactly', { ...good, byteLength: 8 * 1024 * 1024 }],
    ['a jpeg cache hit', { ...good, mediaType: 'image/jpeg', cacheHit: true }],
    ['a webp', { ...good, mediaType: 'image/webp' }],
  ])('accepts an answer with %s', async (_label, answer) => {
    await expect(client(async () => answer).resolve('https://a/b')).resolves.toMatchObject({ mediaType: answer.mediaType, cacheHit: answer.cacheHit });
  });

  it.each([
    ['too long', () => 'a'.repeat(4097)],
    ['missing', () => null],
    ['empty', () => ''],
  ])('refuses a local address that is %s', async (_label, address) => {
    const c = client(async () => good, { fileAddress: address });
    await expect(c.resolve('https://a/b')).rejects.toThrow('The local media URL is invalid.');
  });

  it.each([
    ['media_cache_not_configured', 'The local media cache is not configured.', false],
    ['media_cache_database_error', 'The local media cache index could not be updated.', false],
    ['media_cache_internal_error', 'The local media cache could not complete this request.', false],
    ['media_cache_invalid_request', 'The media cache request is invalid.', false],
    ['media_cache_network_error', 'The image could not be downloaded from Quorvane.', true],
    ['not_authenticated', 'Sign in before loading workspace media.', false],
    ['media_cache_response_too_large', 'The image exceeds the local cache safety limit.', false],
    ['media_cache_server_error', 'Quorvane could not provide this image.', true],
    ['media_cache_storage_error', 'The image could not be written to local storage.', true],
    ['media_cache_source_rejected', 'This image source is not approved for local caching.', false],
    ['media_cache_unsupported_image', 'This image format is not supported by the local cache.', false],
  ])('shows the native error %s with its message and whether to retry', async (code, message, retryable) => {
    const invoke = async () => { throw { code, message, retryable }; };
    await expect(client(invoke).resolve('https://a/b')).rejects.toMatchObject({ name: code, code, message, retryable });
  });

  it.each([
    ['a code with a capital letter', { code: 'Media_cache_error', message: 'Broken.', retryable: false }],
    ['a message of 241 characters', { code: 'media_cache_server_error', message: 'x'.repeat(241), retryable: true }],
    ['a retry flag that is not a boolean', { code: 'media_cache_server_error', message: 'Down.', retryable: 'yes' }],
    ['an exception', new TypeError('bridge exploded')],
  ])('shows the fixed text for %s', async (_label, failure) => {
    const invoke = async () => { throw failure; };
    await expect(client(invoke).resolve('https://a/b')).rejects.toMatchObject({ message: 'The media could not be loaded.', code: null });
  });
});

describe('media concurrency', () => {
  it('runs at most 4 resolutions at once and shares one for the same source and revision', async () => {
    const { invoke, held, peak } = heldInvoke();
    const c = client(invoke);
    const calls = [0, 1, 2, 3, 4, 5].map((i) => c.resolve(`https://a/${i}`));
    const shared = [c.resolve(' https://a/0 '), c.resolve('https://a/0', 'r2'), c.resolve('https://a/0', 'r2')];
    await settle();
    expect(invoke).toHaveBeenCalledTimes(4);
    while (held.length) {
      held.shift().release();
      await settle();
    }
    const results = await Promise.all([...calls, ...shared]);
    expect(peak()).toBe(4);
    // Six sources plus one revision of the first.
    expect(invoke).toHaveBeenCalledTimes(7);
    expect(results[6]).toBe(results[0]);
  });

  it('asks again once a shared resolution has failed', async () => {
    const invoke = vi
      .fn()
      .mockRejectedValueOnce({ code: 'media_cache_network_error', message: 'Offline.', retryable: true })
      .mockResolvedValueOnce(good);
    const c = client(invoke);
    await expect(c.resolve('https://a/b')).rejects.toThrow('Offline.');
    await expect(c.resolve('https://a/b')).resolves.toMatchObject({ path: good.path });
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('drops a queued resolution every caller gave up on, and keeps one someone still waits for', async () => {
    const { invoke, held } = heldInvoke();
    const c = client(invoke);
    const busy = [0, 1, 2, 3].map((i) => c.resolve(`https://a/busy-${i}`));
    const gone = new AbortController();
    const stays = new AbortController();
    const abandoned = c.resolve('https://a/abandoned', null, { signal: gone.signal });
    const halfLeft = c.resolve('https://a/shared', null, { signal: stays.signal });
    const stillWanted = c.resolve('https://a/shared', null, { signal: gone.signal });
    gone.abort();
    await expect(abandoned).rejects.toMatchObject({ code: CANCELLED });
    await expect(stillWanted).rejects.toMatchObject({ code: CANCELLED });
    while (held.length || invoke.mock.calls.length < 5) {
      held.shift()?.release();
      await settle();
    }
    await Promise.all(busy);
    await expect(halfLeft).resolves.toMatchObject({ path: good.path });
    expect(invoke.mock.calls.map(([, { request }]) => request.sourceUrl)).not.toContain('https://a/abandoned');
  });

  it('refuses at once for a signal that has already fired', async () => {
    const invoke = vi.fn(async () => good);
    const signal = AbortSignal.abort();
    await expect(client(invoke).imageUrl('https://files.quorvane.test/app/a.png', null, { signal })).rejects.toMatchObject({ code: CANCELLED });
    expect(invoke).not.toHaveBeenCalled();
  });
});
