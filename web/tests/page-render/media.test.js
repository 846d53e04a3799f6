import { describe, expect, it } from 'vitest';
import { createMediaResolver, DEFAULT_STORAGE_ORIGIN, PUBLIC_WEB_ORIGIN } from '../../src/page-render/media.js';

const STORAGE = 'https://files.example.test';
const { resolve } = createMediaResolver(`${STORAGE}/`);

describe('media references', () => {
  it.each([
    ['underscore storage path', 'shops_1_pages_2_hero.jpg', `${STORAGE}/app/shops/1/pages/2/hero.jpg`],
    ['slash storage path', 'shops/1/pages/2/hero.jpg', `${STORAGE}/app/shops/1/pages/2/hero.jpg`],
    ['backslashes and empty parts', ' shops\\1//x.png ', `${STORAGE}/app/shops/1/x.png`],
    ['repository prefix', 'repository:shops_1_a.png', `${STORAGE}/repository/shops/1/a.png`],
    ['instagram prefix', 'instagram:feed/a.png', `${STORAGE}/instagram/feed/a.png`],
    ['parts are URI-encoded', 'shops/1/my file#?.png', `${STORAGE}/app/shops/1/my%20file%23%3F.png`],
    ['a dot-dot part', 'shops/../secret.png', null],
    ['a dot-dot part after underscores', 'repository:shops_.._x', null],
    ['a single dot part', 'shops/./x.png', null],
    ['only separators', '_/_', null],
    ['a prefix with nothing after it', 'repository:', null],
    ['empty', '   ', null],
    ['not a text', 42, null],
    ['a control character', 'shops/1/\u0001x.png', null],
    ['a DEL character', 'shops/1/x\u007f.png', null],
    ['https address', 'https://cdn.example.test/a.png?x=1', 'https://cdn.example.test/a.png?x=1'],
    ['http address', 'http://cdn.example.test/a.png', 'http://cdn.example.test/a.png'],
    ['protocol-relative address', '//cdn.example.test/a.png', 'https://cdn.example.test/a.png'],
    ['data address', 'data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['blob address', 'blob:http://127.0.0.1/x', 'blob:http://127.0.0.1/x'],
    ['rooted on the public web origin', '/assets/logo.svg', `${PUBLIC_WEB_ORIGIN}/assets/logo.svg`],
  ])('%s', (_, ref, address) => {
    expect(resolve(ref)).toBe(address);
  });

  it('refuses references longer than 2048 characters', () => {
    const path = (length) => `a/${'b'.repeat(length - 2)}`;
    expect(resolve(path(2048))).toBe(`${STORAGE}/app/${path(2048)}`);
    expect(resolve(path(2049))).toBeNull();
  });

  it('falls back to the platform storage origin', () => {
    expect(createMediaResolver().storageOrigin).toBe(DEFAULT_STORAGE_ORIGIN);
    expect(createMediaResolver('').resolve('a_b')).toBe(`${DEFAULT_STORAGE_ORIGIN}/app/a/b`);
  });
});
