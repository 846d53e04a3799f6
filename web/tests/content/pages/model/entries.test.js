import { describe, expect, it } from 'vitest';
import {
  articleEntries, categoryEntries, imageReference, pageDocumentForRenderer, productEntries, shopEntry, storefrontUrl,
} from '../../../../src/views/content/pages/model/entries.js';
import { DEFAULT_CONFIG } from '../../../../src/app/config.js';

const APP = 'quorvane://localhost';
const shop = { name: 'Copperleaf Tea', domain: 'copperleaf-tea.example', currency: ' EUR ' };

describe('storefrontUrl', () => {
  it.each([
    [{ name: 'Tea', domain: 'Shop.Example.com' }, 'https://shop.example.com'],
    [{ name: 'Tea House', domain: null }, 'https://tea%20house.quorvane.shop'],
    [{ name: 'Tea', domain: 'tea.quorvane.shop' }, 'https://tea.quorvane.shop'],
    [{ name: 'Tea', domain: 'quorvane.com' }, 'https://tea.quorvane.shop'],
    [{ name: 'Tea', domain: 'shop.quorvane.com' }, 'https://tea.quorvane.shop'],
    [{ name: 'Tea', domain: 'https://evil.example/x' }, 'https://tea.quorvane.shop'],
    [{ name: 'Tea', domain: 'evil.example:8080' }, 'https://tea.quorvane.shop'],
    [{ name: 'Tea', domain: 'localhost' }, 'https://tea.quorvane.shop'],
    [{ name: 'A/B', domain: '' }, 'https://a%2Fb.quorvane.shop'],
  ])('for %j is %s', (given, url) => {
    expect(storefrontUrl(given, DEFAULT_CONFIG)).toBe(url);
  });

  it('gives the shop entry a trimmed currency, USD when empty', () => {
    expect(shopEntry(shop)).toEqual({ name: 'Copperleaf Tea', storefrontUrl: 'https://copperleaf-tea.example', currency: 'EUR' });
    expect(shopEntry({ name: 'x', currency: '  ' }).currency).toBe('USD');
  });
});

describe('imageReference', () => {
  it.each([
    ['  ', null],
    [null, null],
    ['/assets/logo.svg', `${APP}/assets/logo.svg`],
    ['/favicon.ico', `${APP}/favicon.ico`],
    [' shops/1/a.jpg ', 'shops/1/a.jpg'],
    ['/other/a.jpg', '/other/a.jpg'],
    ['https://cdn.example/a.jpg', 'https://cdn.example/a.jpg'],
  ])('%j becomes %j', (ref, expected) => {
    expect(imageReference(ref, APP)).toBe(expected);
  });
});

describe('productEntries', () => {
  it('leaves archived products out and keeps a compare-at price only above the price', () => {
    const entries = productEntries([
      { id: 11, title: 'Sencha', price: 10, compareAtPrice: 12, category: 5, imageUrl: '/assets/p.png', state: 'active' },
      { id: '12', title: 'Old', price: 10, state: 'archived' },
      { id: '13', title: 'Equal', price: 10, compareAtPrice: 10 },
      { id: '14', title: 'Lower', price: 10, compareAtPrice: 8, variantItems: [{ id: 'v' }], titleEn: 'Lower' },
      { id: '15', title: 'Text', price: 10, compareAtPrice: '20' },
    ], shop, DEFAULT_CONFIG, APP);
    expect(entries.map((e) => e.id)).toEqual(['11', '13', '14', '15']);
    expect(entries[0]).toEqual({
      id: '11', title: 'Sencha', image: `${APP}/assets/p.png`, price: 10, compareAtPrice: 12, currency: 'EUR',
      url: 'https://copperleaf-tea.example/product/11', category: '5',
    });
    expect(entries.slice(1).map((e) => e.compareAtPrice)).toEqual([null, null, null]);
    expect(entries[2]).toMatchObject({ variants: [{ id: 'v' }], titleEn: 'Lower', category: null });
  });
});

describe('categoryEntries', () => {
  it('falls back from title to name to id and encodes the address', () => {
    const [a, b] = categoryEntries([{ id: '3', name: ' Green tea ', title: '' }, { id: '4', name: '', title: '' }], shop, DEFAULT_CONFIG, APP);
    expect(a).toEqual({ id: '3', name: 'Green tea', title: 'Green tea', image: null, url: 'https://copperleaf-tea.example/Green%20tea-category' });
    expect(b).toMatchObject({ name: '4', title: '4', url: 'https://copperleaf-tea.example/4-category' });
  });
});

describe('articleEntries', () => {
  const article = (overrides) => ({
    id: '41', parentId: '701', slug: 'first-flush', title: ' First ', description: ' ', isPublished: true, isPrivate: false,
    scheduledAt: null, remoteUpdatedAt: '2026-12-01T00:00:00Z', ...overrides,
  });

  it('builds the entry of a listable article', () => {
    expect(articleEntries([article({ slug: 'café' })], shop, DEFAULT_CONFIG, APP)).toEqual([{
      id: '41', title: 'First', description: null, image: null,
      url: 'https://copperleaf-tea.example/blog/caf%C3%A9-701', publishedAt: '2026-12-01T00:00:00Z',
    }]);
    const [scheduled] = articleEntries([article({ title: '', scheduledAt: '2026-12-24T08:00:00Z' })], shop);
    expect(scheduled).toMatchObject({ title: 'Untitled article', publishedAt: '2026-12-24T08:00:00Z' });
  });

  it.each([
    ['unpublished', { isPublished: false }],
    ['private', { isPrivate: true }],
    ['parent id with a leading zero', { parentId: '0701' }],
    ['parent id of 19 digits', { parentId: '1'.repeat(19) }],
    ['missing parent', { parentId: null }],
    ['empty slug', { slug: '' }],
    ['slug with a space', { slug: 'first flush' }],
    ['slug changed by trimming', { slug: 'first ' }],
    ['slug with a slash', { slug: 'a/b' }],
    ['slug with a backslash', { slug: 'a\\b' }],
    ['slug with ? or #', { slug: 'a?b#c' }],
    ['slug with a control character', { slug: 'a\u0001b' }],
    ['slug of 257 characters', { slug: 's'.repeat(257) }],
  ])('leaves out an article with %s', (_, overrides) => {
    expect(articleEntries([article(overrides)], shop)).toEqual([]);
  });
});

describe('pageDocumentForRenderer', () => {
  it.each([
    [{ content: '{"sections":[1]}', direction: 'rtl', title: 'T', background: '  color: red  ' },
      { content: { sections: [1] }, css: null, direction: 'rtl', background: 'color: red', title: 'T' }],
    [{ content: 'not json', direction: 'up' }, { content: { sections: [] }, css: null, direction: 'auto', background: null, title: '' }],
    [{ settings: { title: 'Draft', direction: 'ltr', background: '' }, content: { sections: [] }, css: { classes: [] } },
      { content: { sections: [] }, css: { classes: [], raw: null }, direction: 'ltr', background: null, title: 'Draft' }],
  ])('sends %j as %j', (source, expected) => {
    expect(pageDocumentForRenderer(source)).toEqual(expected);
  });
});
