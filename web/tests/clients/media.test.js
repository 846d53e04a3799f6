import { describe, expect, it, vi } from 'vitest';
import { createMediaClient, mediaRoute } from '../../src/clients/media.js';

const hosts = { storageHost: 'files.quorvane.test', webDomain: 'quorvane.test', approvedHosts: ['cdn.partner.test'] };
const good = { path: '/cache/ab.png', cacheHit: false, mediaType: 'image/png', byteLength: 10 };
const fileAddress = (path) => `asset://localhost/${encodeURIComponent(path)}`;
const client = (invoke, extra = {}) => createMediaClient({ invoke, fileAddress, ...hosts, ...extra });

describe('media routing', () => {
  it.each([
    ['https://files.quorvane.test/app/a.png', 'cache'],
    ['https://files.quorvane.test/instagram/a.jpg', 'cache'],
    ['https://files.quorvane.test/other/a.png', null],
    ['https://files.quorvane.test/app/a.png?x=1', null],
    ['https://files.quorvane.test:444/app/a.png', null],
    ['https://user:pw@files.quorvane.test/app/a.png', null],
    ['https://files.quorvane.test/app/a.png#top', null],
    ['http://files.quorvane.test/app/a.png', null],
    ['https://cdn.partner.test/img.webp', 'cache'],
    ['/assets/logo.svg', 'direct'],
    ['/favicon.ico', 'direct'],
    ['https://www.quorvane.test/banner.png', 'direct'],
    ['https://quorvane.test.evil.test/banner.png', null],
    ['https://elsewhere.test/a.png', null],
    ['javascript:alert(1)', null],
  ])('%s goes %p', (address, route) => {
    expect(mediaRoute(address, hosts)).toBe(route);
  });

  it('shows every address directly in browser preview', async () => {
    await expect(client(null).imageUrl('https://elsewhere.test/a.png')).resolves.toBe('https://elsewhere.test/a.png');
  });
});

describe('media resolution', () => {
  it.each([
    ['an empty source', '', undefined, 'The media source URL is invalid.'],
    ['a source of 4097 characters', `https://a/${'x'.repeat(4087)}`, undefined, 'The media source URL is invalid.'],
    ['a source with a control character', 'https://a/\u0000', undefined, 'The media source URL is invalid.'],
    ['an empty revision', 'https://a/b', ' ', 'The media cache revision is invalid.'],
  ])('refuses %s before sending', async (_label, source, revision, message) => {
    const invoke = vi.fn();
    await expect(client(invoke).resolve(source, revision)).rejects.toThrow(message);
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['a gif', { mediaType: 'image/gif' }],
    ['an empty file', { byteLength: 0 }],
    ['a file over 8 MiB', { byteLength: 8 * 1024 * 1024 + 1 }],
    ['a text cache hit', { cacheHit: 'yes' }],
    ['a path over 32,768 characters', { path: `/${'p'.repeat(32_768)}` }],
  ])('refuses an answer with %s', async (_label, override) => {
    const invoke = async () => ({ ...good, ...override });
    await expect(client(invoke).resolve('https://a/b')).rejects.toThrow('The native media response is invalid.');
  });

  it('refuses a local address that is too long', async () => {
    const c = client(async () => good, { fileAddress: () => 'a'.repeat(4097) });
    await expect(c.resolve('https://a/b')).rejects.toThrow('The local media URL is invalid.');
  });

  it('sends the trimmed request and answers the file address', async () => {
    const invoke = vi.fn(async () => good);
    await expect(client(invoke).resolve(' https://a/b ', 'r1')).resolves.toMatchObject({ url: fileAddress('/cache/ab.png'), mediaType: 'image/png' });
    expect(invoke).toHaveBeenCalledWith('media_cache_resolve', { request: { sourceUrl: 'https://a/b', cacheRevision: 'r1' } });
  });

  it('shows the native cache error value', async () => {
    const invoke = async () => { throw { code: 'media_network_error', message: 'Offline.', retryable: true }; };
    await expect(client(invoke).resolve('https://a/b')).rejects.toMatchObject({ message: 'Offline.', retryable: true });
  });

  it('runs at most 4 resolutions at once and shares one for the same source and revision', async () => {
    let running = 0;
    let peak = 0;
    const releases = [];
    const invoke = vi.fn(() => {
      running += 1;
      peak = Math.max(peak, running);
      return new Promise((resolve) => releases.push(() => { running -= 1; resolve(good); }));
    });
    const c = client(invoke);
    const calls = [0, 1, 2, 3, 4, 5].map((i) => c.resolve(`https://a/${i}`));
    const shared = [c.resolve('https://a/0'), c.resolve('https://a/0', 'r2')];
    await new Promise((r) => setTimeout(r, 0));
    expect(invoke).toHaveBeenCalledTimes(4);
    while (releases.length) {
      releases.shift()();
      await new Promise((r) => setTimeout(r, 0));
    }
    await Promise.all([...calls, ...shared]);
    expect(peak).toBe(4);
    expect(invoke).toHaveBeenCalledTimes(7);
  });
});
