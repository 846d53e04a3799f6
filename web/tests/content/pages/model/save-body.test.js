import { describe, expect, it } from 'vitest';
import { buildSaveBody, checkUpload, duplicateBody, LIMITS } from '../../../../src/views/content/pages/model/saveBody.js';
import { pageToDraft } from '../../../../src/views/content/pages/model/draft.js';
import { pageDocument } from './fixtures.js';

const MB = 1024 * 1024;
const body = (fields) => buildSaveBody(fields);

describe('buildSaveBody', () => {
  it.each([
    [{ name: 'Two Words' }, { name: 'two-words' }],
    [{ name: '  Summer   Sale 2026 ' }, { name: 'summer-sale-2026' }],
    [{ name: 'a_b-c' }, { name: 'a_b-c' }],
    [{ title: '  A\n\ttitle  ' }, { title: 'A title' }],
    [{ color: '#7a5bd0' }, { color: '#7A5BD0' }],
    [{ color: '' }, { color: null }],
    [{ color: null }, { color: null }],
    [{ cluster_id: '42' }, { cluster_id: '42' }],
    [{ cluster_id: null }, { cluster_id: null }],
    [{ description: '' }, { description: '' }],
    [{ published: false }, { published: false }],
    [{ direction: 'rtl' }, { direction: 'rtl' }],
    [{ note: 'line one\r\nline\ttwo' }, { note: 'line one\r\nline\ttwo' }],
    [{ seo: null }, { seo: null }],
    [{ content: { sections: [] } }, { content: { sections: [], style: {} } }],
    [{ css: { classes: [{ selector: '.a', value: 'x' }] } }, { css: { classes: [{ selector: '.a', value: 'x' }], raw: '' } }],
  ])('sends %j as %j', (fields, expected) => {
    expect(body(fields)).toEqual({ ok: true, body: expected });
  });

  it.each([
    [{}, 'There is nothing to save.'],
    [{ unknown: 1 }, 'There is nothing to save.'],
    [{ title: '   ' }, 'The title is required.'],
    [{ title: 'x'.repeat(256) }, 'The title must be 255 characters or fewer.'],
    [{ title: 'bad\u0007bell' }, 'The title contains characters that cannot be sent.'],
    [{ name: '' }, 'The page address is required.'],
    [{ name: '-sale' }, 'The page address may hold only letters, digits, hyphens and underscores.'],
    [{ name: 'sale/2026' }, 'The page address may hold only letters, digits, hyphens and underscores.'],
    [{ name: 'a'.repeat(65) }, 'The page address must be 64 characters or fewer.'],
    [{ description: 'd'.repeat(257) }, 'The description must be 256 characters or fewer.'],
    [{ note: 'n'.repeat(129) }, 'The note must be 128 characters or fewer.'],
    [{ background: 'b'.repeat(65537) }, 'The background must be 65,536 characters or fewer.'],
    [{ prompt: 'p'.repeat(513) }, 'The AI prompt must be 512 characters or fewer.'],
    [{ prompt: 'nul\u0000' }, 'The AI prompt contains characters that cannot be sent.'],
    [{ direction: 'up' }, 'The direction must be auto, ltr or rtl.'],
    [{ color: '#abc' }, 'The color must be a six-digit hex value such as #7A5BD0.'],
    [{ color: 'red' }, 'The color must be a six-digit hex value such as #7A5BD0.'],
    [{ cluster_id: '1'.repeat(19) }, 'The cluster id must be 1 to 18 digits.'],
    [{ content: { style: {} } }, 'The page document must list its sections.'],
    [{ content: [] }, 'The page document must list its sections.'],
    [{ css: { classes: [{ selector: ' ', value: '' }] } }, 'A CSS selector is required.'],
    [{ css: { classes: [{ selector: 's'.repeat(513), value: '' }] } }, 'A CSS selector must be 512 characters or fewer.'],
    [{ css: { classes: [{ selector: '.a', value: 'v'.repeat(LIMITS.cssClassBody + 1) }] } }, 'A CSS class body must be 16,384 characters or fewer.'],
    [{ css: { raw: 'r'.repeat(LIMITS.cssRaw + 1) } }, 'Raw CSS must be 262,144 characters or fewer.'],
    [{ css: { classes: Array.from({ length: 513 }, () => ({ selector: '.a', value: '' })) } }, 'The CSS may hold at most 512 classes.'],
    [{ seo: [] }, 'The SEO document must be an object.'],
    [{ title: 'ok', name: '-bad' }, 'The page address may hold only letters, digits, hyphens and underscores.'],
  ])('refuses %j', (fields, error) => {
    expect(body(fields)).toEqual({ ok: false, error });
  });

  it('refuses a page document above 32 MiB of JSON', () => {
    const big = { sections: [{ uid: 'a', object: { component: 'XCode', data: { code: 'x'.repeat(32 * MB) } } }] };
    expect(body({ content: big })).toEqual({ ok: false, error: 'The page document is larger than the 32 MiB Quorvane accepts.' });
  });
});

describe('duplicateBody', () => {
  const NOW = 1766000000000;

  it('makes an unpublished copy with the same content and settings', () => {
    const saved = pageToDraft(pageDocument({ isPublished: true, clusterId: '7' }));
    const copy = duplicateBody(saved, NOW);
    expect(copy).toMatchObject({
      title: 'Summer sale (copy)',
      name: `summer-sale-copy-${NOW.toString(36)}`,
      published: false,
      description: 'Big savings',
      direction: 'auto',
      color: '#7a5bd0',
      seo: { title: 'Sale' },
      cluster_id: '7',
    });
    expect(copy.content).toEqual(saved.content);
    expect(copy.css).toEqual(saved.css);
    expect(buildSaveBody(copy).ok).toBe(true);
  });

  it('names untitled pages, cuts long texts and leaves empty SEO out', () => {
    const saved = pageToDraft(pageDocument({ title: '', name: '', seo: null }));
    const copy = duplicateBody(saved, NOW);
    expect(copy.title).toBe('Untitled page (copy)');
    expect(copy.name).toBe(`page-copy-${NOW.toString(36)}`);
    expect(copy).not.toHaveProperty('seo');
    expect(copy).not.toHaveProperty('cluster_id');
    const long = duplicateBody(pageToDraft(pageDocument({ title: 't'.repeat(255), name: 'n'.repeat(64) })), NOW);
    expect(long.title).toHaveLength(255);
    expect(long.name).toHaveLength(64);
  });
});

describe('checkUpload', () => {
  const file = (name, size, type = '') => ({ name, size, type });

  it.each([
    [file('clip.mp4', 8 * MB, 'video/mp4'), 'video', true],
    [file('clip.MOV', MB), 'video', true],
    [file('clip.mp4', 9 * MB, 'video/mp4'), 'video', false],
    [file('clip.webm', MB, 'video/webm'), 'video', false],
    [file('photo.jpg', 2 * MB, 'image/jpeg'), 'image', true],
    [file('photo.jpg', 2 * MB + 1, 'image/jpeg'), 'image', false],
    [file('cover.png', 3 * MB, 'image/png'), 'cover', false],
    [file('notes.pdf', 100, 'application/pdf'), 'image', false],
    [file('empty.png', 0, 'image/png'), 'image', false],
  ])('%j as %s accepted: %s', (given, kind, accepted) => {
    const result = checkUpload(given, kind);
    expect(result.ok).toBe(accepted);
    if (!accepted) expect(result.error).toEqual(expect.any(String));
  });

  it('names the upload operation of each kind', () => {
    expect(checkUpload(file('a.png', 1, 'image/png'), 'cover').operation).toBe('page.cover.upload');
    expect(checkUpload(file('a.png', 1, 'image/png'), 'image').operation).toBe('page.content-image.upload');
    expect(checkUpload(file('a.ogg', 1), 'video').operation).toBe('page.content-video.upload');
  });
});
