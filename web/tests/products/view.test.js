import { describe, expect, it, vi } from 'vitest';
import { createSSRApp, h, reactive } from 'vue';
import { renderToString } from 'vue/server-renderer';
import { AppKey } from '../../src/app/store.js';
import { createPreferences } from '../../src/shell/preferences.js';
import ProductsView from '../../src/views/ProductsView.vue';
import { demoRecords } from '../../src/app/demo/data.js';
import { readFailure } from '../../src/views/products/useCatalogReads.js';
import { propertySetRows } from '../../src/views/products/productDocuments.js';

// The store as the Products view reads it, for a native shop.
function fakeApp({ products = [], snapshot = null, subSection = 'list', categories = vi.fn(async () => ({ items: [], total: 0, itemsTruncated: false })), canonicalDocuments = vi.fn(async () => ({ items: [], total: 0, unopened: 0 })) } = {}) {
  return reactive({
    source: 'native',
    accountId: '42',
    shopId: '101',
    activeShop: { id: '101', currency: 'EUR' },
    preferences: createPreferences(null),
    workspace: { products, productsTotal: products.length, productsError: null },
    selection: { product: null },
    sync: { snapshot, lastCompletedAt: null, status: 'idle' },
    clients: { localData: { categories, canonicalDocuments } },
    currentSubSection: () => subSection,
    syncNow: vi.fn(async () => snapshot),
    openSubSection: vi.fn(async () => true),
  });
}

async function render(app) {
  const ssr = createSSRApp({ render: () => h(ProductsView) });
  ssr.provide(AppKey, app);
  const html = await renderToString(ssr);
  // Text only, so the checks read what the merchant reads.
  return html.replace(/<!--[^>]*-->/g, '').replace(/<[^>]+>/g, ' ').replace(/&#39;/g, "'").replace(/\s+/g, ' ');
}

describe('Products view states', () => {
  it.each([
    [
      'a shop never synced',
      { products: [] },
      ['Products are not stored on this device yet', 'Sync products'],
      ['cannot be read'],
    ],
    [
      'a shop whose products the platform refused',
      { products: [], snapshot: { resources: [{ resource: 'product-variants', phase: 'failed', errorCode: 'sync_forbidden' }] } },
      ['Products cannot be read for this shop', 'This account cannot read one or more requested resources for the selected shop.', 'Quorvane refused: product-variants.'],
      ['not stored on this device yet'],
    ],
    [
      'a stored catalog',
      { products: demoRecords('910001').products },
      ['12 products', 'First Flush Darjeeling, 100 g', 'Out of stock (3)', 'Low stock (3)', 'Draft (1)'],
      ['not stored on this device yet', 'cannot be read'],
    ],
    [
      'the stock exceptions of a stored catalog',
      { products: demoRecords('910001').products, subSection: 'inventory' },
      ['3 products out of stock · 3 low stock', 'Smoked Lapsang Souchong, 100 g'],
      ['No stock exceptions'],
    ],
  ])('shows %s', async (_label, options, shown, absent) => {
    const text = await render(fakeApp(options));
    for (const line of shown) expect(text).toContain(line);
    for (const line of absent) expect(text).not.toContain(line);
  });

  it('reads the categories of the open shop and account', async () => {
    const categories = vi.fn(async () => ({ items: [], total: 0, itemsTruncated: false }));
    await render(fakeApp({ subSection: 'categories', categories }));
    expect(categories).toHaveBeenCalledWith({ expectedAccountId: '42', shopId: '101' });
  });
});

describe('failed catalog reads', () => {
  it.each([
    ['a native side without the read', { message: 'Command "local_categories" not found' }, { missing: true, forbidden: false, message: null }],
    ['a refused dataset', { code: 'sync_forbidden', message: 'No access.' }, { missing: false, forbidden: true, message: 'No access.' }],
    ['another failure', { code: 'sync_database_error', message: 'Locked.' }, { missing: false, forbidden: false, message: 'Locked.' }],
    ['a failure without a message', {}, { missing: false, forbidden: false, message: 'The local data could not be read.' }],
  ])('reads %s', (_label, reason, expected) => {
    expect(readFailure(reason)).toEqual(expected);
  });
});

describe('Products property sets and badges', () => {
  // Both are mirrored: neither may claim this version keeps nothing.
  it.each([
    ['property-sets', 'Reading property sets…'],
    ['badges', 'Product badges are mirrored but not shown yet'],
  ])('%s says what the device holds', async (subSection, text) => {
    const canonicalDocuments = vi.fn(async () => ({ items: [], total: 0, unopened: 0 }));
    const html = await render(fakeApp({ subSection, canonicalDocuments }));
    expect(html).toContain(text);
    expect(html).not.toContain('does not keep them locally yet');
    expect(canonicalDocuments.mock.calls.map((c) => c[1])).toEqual(subSection === 'property-sets' ? ['property-sets'] : []);
  });

  it('lists each stored property set by title or name', () => {
    expect(propertySetRows([{ id: 7, title: ' Sizes ', properties: [{}, {}] }, { id: '8', name: 'Colours' }, { id: 9 }])).toEqual([
      { id: '7', title: 'Sizes', properties: 2 },
      { id: '8', title: 'Colours', properties: null },
      { id: '9', title: 'Property set 9', properties: null },
    ]);
  });
});
