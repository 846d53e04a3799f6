import { describe, expect, it } from 'vitest';
import { effectScope, nextTick, reactive, ref } from 'vue';
import { useVendors, vendorLabel } from '../../src/views/products/useWorkbench.js';
import { createLocalDataClient } from '../../src/clients/local-data.js';
import {
  analyticsWindow,
  buildSeries,
  formatDecimal,
  formatDecimalMoney,
  isZeroDecimal,
  mediaAddress,
  nextTab,
  productOffers,
  ratingAverage,
  sectionView,
  WORKBENCH_TABS,
  WORKBENCH_WRITES,
} from '../../src/views/products/workbench.js';
import { demoProductArticle, demoProductData, demoProductMedia, demoProductWorkspace } from '../../src/views/products/demoWorkbench.js';
import { findOperation } from '../../src/operations/catalogue.js';

const section = (state, extra = {}) => ({ state, errorCode: null, total: 0, hasMore: false, latestSyncAt: null, items: [], ...extra });
const rows = (n) => Array.from({ length: n }, (_, i) => ({ id: String(i + 1) }));

describe('what a stored section shows', () => {
  it.each([
    ['never synced', section('unsynced'), 'unsynced', 'The images have not been synced to this device yet.', 'product-images'],
    ['never synced after a failed attempt', section('unsynced', { errorCode: 'sync_network_error' }), 'unsynced', /\(last attempt: Quorvane could not be reached\)\.$/, 'product-images'],
    // A sync cannot undo a refusal, so it offers none.
    ['refused', section('forbidden', { errorCode: 'sync_forbidden' }), 'forbidden', 'This account cannot read the images of this shop.', null],
    ['unreadable rows', section('error', { errorCode: 'sync_database_error', latestSyncAt: 't' }), 'error', 'The stored images could not be read.', 'product-images'],
    ['a sync with skipped records', section('error', { errorCode: 'sync_completed_with_warnings', latestSyncAt: 't' }), 'error', /skipped malformed records/, 'product-images'],
    ['synced and empty', section('ready', { latestSyncAt: 't' }), 'empty', 'This product has no images.', 'product-images'],
    ['not in the answer', null, 'unavailable', 'Stored images are not available on this device.', null],
    ['of an unknown state', section('syncing'), 'unavailable', 'Stored images are not available on this device.', null],
  ])('%s', (_label, given, status, message, resource) => {
    const view = sectionView('images', given);
    expect(view.status).toBe(status);
    expect(view.message).toMatch(message);
    expect(view.resource).toBe(resource);
    expect(view.items).toEqual([]);
  });

  it('shows a filled section with its sync time, and says when the limit cut it', () => {
    const whole = sectionView('videos', section('ready', { latestSyncAt: '2026-12-17T09:30:00.000Z', total: 3, items: rows(3) }));
    expect(whole).toMatchObject({ status: 'ready', message: null, note: null, syncedAt: '2026-12-17T09:30:00.000Z' });
    expect(whole.items).toHaveLength(3);
    const cut = sectionView('videos', section('ready', { latestSyncAt: 't', total: 40, hasMore: true, items: rows(16) }));
    expect(cut.note).toBe('Showing the first 16 of 40 videos.');
  });
});

describe('tab keys', () => {
  const ids = WORKBENCH_TABS.map((t) => t.id);
  it.each([
    ['overview', 'ArrowRight', false, 'profile'],
    ['overview', 'ArrowLeft', false, 'orders'],
    ['orders', 'ArrowRight', false, 'overview'],
    ['overview', 'ArrowLeft', true, 'profile'],
    ['profile', 'ArrowRight', true, 'overview'],
    ['media', 'Home', false, 'overview'],
    ['media', 'End', true, 'orders'],
    ['media', 'ArrowDown', false, null],
  ])('%s + %s (rtl %s) → %s', (from, key, rtl, to) => {
    expect(nextTab(from, key, { rtl })).toBe(to);
  });

  it('lists every subject of the workbench once', () => {
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids[0]).toBe('overview');
  });
});

describe('decimal texts', () => {
  it.each([
    // Digits past a float's precision are kept.
    ['12345678901234567.89', '12,345,678,901,234,567.89'],
    ['0.000000000000000001', '0.000000000000000001'],
    ['-3.50', '-3.5'],
    ['10', '10'],
    ['1e5', '—'],
    ['01', '—'],
    [' 1', '—'],
    ['', '—'],
    [12.5, '—'],
    [null, '—'],
  ])('%j → %s', (value, shown) => {
    expect(formatDecimal(value, { locale: 'en-US' })).toBe(shown);
  });

  it.each([
    ['30.50', 'EUR', '€30.50'],
    ['30.5', 'eur', '€30.50'],
    ['13.999', 'USD', '$13.999'],
    ['1.5', 'XBTCX', '1.5 XBTCX'],
    ['1.5', null, '1.5'],
    ['abc', 'EUR', '—'],
  ])('%s %s → %s', (value, currency, shown) => {
    expect(formatDecimalMoney(value, currency, { locale: 'en-US' })).toBe(shown);
  });

  it('tells a zero amount from a small one', () => {
    expect(['0', '0.00', '-0'].map(isZeroDecimal)).toEqual([true, true, true]);
    expect(['0.01', '10', 'x'].map(isZeroDecimal)).toEqual([false, false, false]);
  });

  it('averages a rating criterion only once it has scores', () => {
    expect(ratingAverage({ valueSum: 172, scoreCount: 36 })).toBe(4.8);
    expect(ratingAverage({ valueSum: 0, scoreCount: 0 })).toBeNull();
    expect(ratingAverage({ valueSum: '9', scoreCount: 2 })).toBeNull();
  });
});

describe('analytics window and series', () => {
  const now = new Date('2026-12-17T15:42:10.000Z');

  it('covers whole UTC days up to midnight after today, never longer than 120 days', () => {
    expect(analyticsWindow(7, now)).toEqual({ from: '2026-12-11T00:00:00.000Z', to: '2026-12-18T00:00:00.000Z' });
    const longest = analyticsWindow(500, now);
    expect(Date.parse(longest.to) - Date.parse(longest.from)).toBe(2880 * 3_600_000);
  });

  it('sums each metric per day over the records observed in the window', () => {
    const window = { from: '2026-12-15T00:00:00.000Z', to: '2026-12-18T00:00:00.000Z' };
    const item = (observedAt, views, sell) => ({ observedAt, views, sell });
    const { days, series, totals } = buildSeries(
      [
        item('2026-12-15T00:00:00.000Z', 5, 1), // the first instant is inside
        item('2026-12-15T23:59:59.999Z', 2, 0),
        item('2026-12-17T10:00:00.000Z', 7, 2),
        item('2026-12-18T00:00:00.000Z', 100, 100), // the end is outside
        item('2026-12-14T23:59:59.999Z', 100, 100),
        item('not a time', 100, 100),
        { observedAt: '2026-12-16T10:00:00.000Z', views: null, sell: 3 },
      ],
      window,
    );
    expect(days).toEqual(['2026-12-15', '2026-12-16', '2026-12-17']);
    expect(series.find((s) => s.key === 'views').data).toEqual([7, 0, 7]);
    expect(series.find((s) => s.key === 'sell').data).toEqual([1, 3, 2]);
    expect(totals).toMatchObject({ views: 14, sell: 6 });
  });

  it('draws nothing for a window that is not one', () => {
    expect(buildSeries([], { from: 'x', to: 'y' }).days).toEqual([]);
  });
});

describe('vendor offers of one product', () => {
  it('keeps the product\'s offers, grouped by vendor in read order', () => {
    const offer = (id, productId, vendorId) => ({ id, productId, vendorId });
    const groups = productOffers([offer('1', '7', '3'), offer('2', '8', '3'), offer('3', '7', '4'), offer('4', '7', '3')], '7');
    expect(groups.map((g) => [g.vendorId, g.offers.map((o) => o.id)])).toEqual([['3', ['1', '4']], ['4', ['3']]]);
  });
});

describe('vendor names', () => {
  // The native workspace names vendors from the stored vendor list, read
  // through local_vendors while the pricing or vendors tab is open.
  it('reads the stored vendors and names each by business name or name', async () => {
    const sent = [];
    const invoke = async (command, args) => {
      sent.push(command);
      return { accountId: args.request.expectedAccountId, shopId: args.request.shopId, vendorsTruncated: false, vendors: [
        { id: '501', name: 'Vendor a', isBusiness: false, businessName: null },
        { id: '600', name: 'zulu', isBusiness: true, businessName: 'Acme' },
        { id: '601', name: '  ', isBusiness: false },
      ] };
    };
    const enabled = ref(false);
    const app = reactive({ source: 'native', accountId: '42', shopId: '101', sync: { lastCompletedAt: null }, clients: { localData: createLocalDataClient(invoke) } });
    const scope = effectScope();
    const read = scope.run(() => useVendors(app, () => enabled.value));
    expect(sent).toEqual([]);
    enabled.value = true;
    for (let i = 0; i < 6; i += 1) await nextTick();
    expect(sent).toEqual(['local_vendors']);
    const names = ['501', '600', '601', '777'].map((id) => vendorLabel(read.data.value?.vendors, id));
    expect(names).toEqual(['Vendor a', 'Acme', 'Vendor #601', 'Vendor #777']);
    scope.stop();
  });
});

describe('media addresses', () => {
  it.each([
    ['/app/shop/1.jpg', 'https://storage.example/app/shop/1.jpg'],
    ['app/shop/1.jpg', 'https://storage.example/app/shop/1.jpg'],
    ['https://cdn.example/1.jpg', 'https://cdn.example/1.jpg'],
    ['  ', null],
    [null, null],
  ])('%j → %s', (path, address) => {
    expect(mediaAddress(path, 'storage.example')).toBe(address);
  });
});

describe('workbench changes', () => {
  it('names only operations of the catalogue', () => {
    expect(WORKBENCH_WRITES.filter((w) => findOperation(w.operation) === null).map((w) => w.operation)).toEqual([]);
  });

  it('starts an item change from that item', () => {
    const write = WORKBENCH_WRITES.find((w) => w.id === 'subscription-price-edit');
    const initial = write.initial({ id: '7' }, { variants: [{ id: '71' }] }, { id: '9', title: 'Monthly', priceDecimal: '4.50', isEnabled: false, periodCode: 'monthly' });
    expect(initial).toMatchObject({ product_id: '7', variant_id: '71', price_id: '9', price: '4.50', enable: false, period: 'monthly' });
  });
});

// The demo answers must pass the same checks as the native ones, or the
// preview would show what the desktop application never could.
describe('demo workbench answers', () => {
  const scope = { expectedAccountId: 'demo', shopId: '910001' };
  const echoing = (answer) => async (_command, { request }) => ({ accountId: request.expectedAccountId, shopId: request.shopId, ...answer });
  const client = (answer) => createLocalDataClient(echoing(answer));

  it.each(['5101', '5105', '5108'])('product %s', async (id) => {
    await expect(client(demoProductWorkspace('910001', id)).productWorkspace(scope, id)).resolves.toBeTruthy();
    await expect(client(demoProductMedia('910001', id)).productMedia(scope, id)).resolves.toBeTruthy();
    const window = analyticsWindow(120, new Date('2026-12-17T12:00:00Z'));
    await expect(client(demoProductData('910001', id, window)).productDataRange(scope, id, window)).resolves.toBeTruthy();
  });

  it('answers an article with its body only when the content is kept', async () => {
    const kept = await client(demoProductArticle('910001', '5101', '9101')).productArticle(scope, '5101', '9101');
    expect(kept.article.body).toMatch(/muscatel/);
    const draft = await client(demoProductArticle('910001', '5101', '9103')).productArticle(scope, '5101', '9103');
    expect(draft.article).toMatchObject({ contentAvailable: false, title: null, body: null, hasFaqs: false });
  });
});
