import { describe, expect, it } from 'vitest';
import {
  documentOutline,
  elementTags,
  filterRows,
  listState,
  menuPathType,
  plainText,
  rawText,
  syncedIn,
  withoutHeading,
  writeResources,
  CONTENT_WRITES,
} from '../../src/views/content/contentModel.js';
import { uploadRefusal } from '../../src/views/content/uploadRules.js';
import { demoContentList } from '../../src/views/content/demoContent.js';

describe('content list rows', () => {
  it.each([
    ['a list of names', '["home","promo"]', ['home', 'promo']],
    ['numbers and blanks', '[1, " ", null, "x"]', ['1', 'x']],
    ['an object', '{"a":1}', []],
    ['text that is not JSON', 'home, promo', []],
    ['nothing', null, []],
  ])('reads element tags from %s', (_, stored, tags) => {
    expect(elementTags(stored)).toEqual(tags);
  });

  it('keeps rows holding every searched word, in any field, ignoring case', () => {
    const rows = [
      { id: '1', title: 'Spring harvest', name: 'spring', description: 'First flush' },
      { id: '2', title: 'Tea club', name: 'club', description: 'Monthly tea' },
    ];
    expect(filterRows('pages', rows, 'TEA monthly').map((r) => r.id)).toEqual(['2']);
    expect(filterRows('pages', rows, '  ').map((r) => r.id)).toEqual(['1', '2']);
    expect(filterRows('pages', rows, 'spring club')).toEqual([]);
    // Section tags are searchable although stored as JSON text.
    expect(filterRows('page-elements', [{ id: '9', title: 'Hero', sectionText: '', tagsJson: '["promo"]' }], 'promo')).toHaveLength(1);
  });

  it.each([
    ['a refused list, even with rows', { forbidden: true, items: [{ id: '1' }], loaded: true }, ['pages'], 'forbidden'],
    ['rows kept after a failed read', { items: [{ id: '1' }], error: 'x', loaded: true }, ['pages'], 'rows'],
    ['a failed read without rows', { items: [], error: 'x', loaded: true }, ['pages'], 'error'],
    ['a read still running', { items: [], loaded: false }, ['pages'], 'loading'],
    ['a list never synced', { items: [], loaded: true }, ['menus'], 'unsynced'],
    ['a synced empty list', { items: [], loaded: true }, ['pages'], 'empty'],
    ['no snapshot to judge by', { items: [], loaded: true }, null, 'empty'],
  ])('tells %s', (_, read, synced, kind) => {
    expect(listState(read, { resource: 'pages', syncedResources: synced }).kind).toBe(kind);
  });

  it('counts only completed resources as synced', () => {
    const snapshot = { resources: [{ resource: 'pages', phase: 'complete' }, { resource: 'menus', phase: 'downloading' }] };
    expect(syncedIn(snapshot)).toEqual(['pages']);
    expect(syncedIn(null)).toBeNull();
  });

  it('shows what follows a legal text\'s own title', () => {
    expect(withoutHeading('Terms of service\n\n1. Orders', 'Terms of service')).toBe('\n1. Orders');
    expect(withoutHeading('We keep your data', 'Privacy policy')).toBe('We keep your data');
  });
});

describe('stored documents', () => {
  it('turns markup into plain words without running or keeping any of it', () => {
    expect(plainText('<p>Picked in <b>April</b>, shipped.</p><script>alert(1)</script><style>p{}</style>')).toBe('Picked in April, shipped.');
    expect(plainText('a &lt;b&gt; &amp;amp;')).toBe('a <b> &amp;');
  });

  it('outlines every content shape the builder stored', () => {
    const sections = { sections: [{ id: 'a', type: 'hero', title: 'Hi', blocks: [{ value: 'x' }] }] };
    expect(documentOutline(sections).entries).toEqual([{ key: 'a', type: 'hero', summary: 'Hi', parts: 1 }]);
    expect(documentOutline({ blocks: [{ type: 'text', value: '<i>Body</i>' }] }).entries[0]).toMatchObject({ type: 'text', summary: 'Body' });
    expect(documentOutline([{ name: 'banner' }]).entries[0]).toMatchObject({ type: 'banner', summary: '' });
    expect(documentOutline(null)).toEqual({ entries: [], more: 0 });
    expect(documentOutline({ version: 2 })).toEqual({ entries: [], more: 0 });
    const many = documentOutline({ blocks: Array.from({ length: 250 }, () => ({ type: 'text' })) });
    expect([many.entries.length, many.more]).toEqual([200, 50]);
  });

  it('cuts a large raw value and says how much was left out', () => {
    expect(rawText('x'.repeat(30), 10)).toBe(`${'x'.repeat(10)}\n… (20 more characters)`);
    expect(rawText({ a: 1 })).toBe('{\n  "a": 1\n}');
    expect(rawText(null)).toBe('');
  });
});

describe('content writes', () => {
  it('refreshes the list a write changed, and more where it says so', () => {
    const add = CONTENT_WRITES.pages.find((w) => w.operation === 'page.element.add');
    expect(writeResources('pages', add)).toEqual(['page-elements', 'pages']);
    const rename = CONTENT_WRITES['blog-categories'].find((w) => w.id === 'update');
    expect(writeResources('blog-categories', rename)).toEqual(['blog-categories']);
  });

  it('addresses a menu by the type the platform accepts', () => {
    expect(['header', ' Footer ', 'menu-3', null].map(menuPathType)).toEqual(['HEADER', 'FOOTER', null, null]);
  });

  it.each([
    ['no file', { media: 'image', maxBytes: 10 }, null, 'Choose a file to upload.'],
    ['an empty file', { media: 'image', maxBytes: 10 }, { size: 0, type: 'image/png' }, 'The chosen file is empty.'],
    ['a file over the limit', { media: 'image', maxBytes: 2 * 1024 * 1024 }, { size: 2 * 1024 * 1024 + 1, type: 'image/png' }, 'The file is larger than 2 MiB.'],
    ['a video for an image', { media: 'image', maxBytes: 10 }, { size: 5, type: 'video/mp4' }, 'Choose an image file.'],
    ['a fitting image', { media: 'image', maxBytes: 10 }, { size: 10, type: 'image/webp' }, null],
    ['a file of unknown type', { media: 'video', maxBytes: 10 }, { size: 3, type: '' }, null],
  ])('refuses or accepts %s before reading it', (_, spec, file, refusal) => {
    expect(uploadRefusal(spec, file)).toBe(refusal);
  });
});

describe('demo content', () => {
  it('lists rows in the stored order and reaches every state', () => {
    expect(demoContentList('910001', 'shop-profiles').items.map((r) => r.profileType)).toEqual(['about-us', 'privacy', 'terms']);
    expect(demoContentList('910002', 'page-elements')).toEqual({ forbidden: true });
    expect(demoContentList('910002', 'popups')).toEqual({ items: [] });
    expect(demoContentList('910002', 'menus').error).toBeTruthy();
    expect(demoContentList('910003', 'pages')).toEqual({ unsynced: true });
  });
});
