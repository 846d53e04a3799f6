import { describe, expect, it, vi } from 'vitest';
import { createLocalDataClient } from '../../src/clients/local-data.js';

const scope = { expectedAccountId: 'acc-1', shopId: 42 };
const echo = (request, extra) => ({ accountId: request.expectedAccountId, shopId: request.shopId, ...extra });

describe('local data client', () => {
  it('pages products with the request keys and the scope of each answer checked', async () => {
    const invoke = vi.fn(async (_command, { request }) => echo(request, { total: 3, items: [{ id: 1 }, { id: 2 }, { id: 3 }] }));
    const result = await createLocalDataClient(invoke).products(scope);
    expect(result.items).toHaveLength(3);
    expect(invoke).toHaveBeenCalledWith('local_products', { request: { expectedAccountId: 'acc-1', shopId: '42', limit: 200, offset: 0 } });
  });

  it.each([
    ['another shop', { shopId: '43' }],
    ['another account', { accountId: 'acc-2' }],
    ['no scope', { accountId: undefined, shopId: undefined }],
  ])('refuses a well formed answer for %s', async (_label, override) => {
    const invoke = async (_c, { request }) => ({ ...echo(request, { total: 0, items: [] }), ...override });
    await expect(createLocalDataClient(invoke).products(scope)).rejects.toThrow('Local products could not be loaded.');
  });

  it('refuses an answer of another kind', async () => {
    const invoke = async (_c, { request }) => echo(request, { kind: 'coupons', total: 0, items: [] });
    await expect(createLocalDataClient(invoke).incentives(scope, { kind: 'offers' })).rejects.toThrow('Local incentives could not be loaded.');
  });

  it.each([
    ['an unknown kind', (c) => c.content(scope, { kind: 'posts' }), 'Local content could not be loaded.'],
    ['a bad shop', (c) => c.orders({ ...scope, shopId: 0 }), 'The selected shop is invalid.'],
    ['a bad account', (c) => c.customers({ ...scope, expectedAccountId: ' ' }), 'The expected account is invalid.'],
    ['a bad product id', (c) => c.productDetail(scope, '007'), 'The selected product is invalid.'],
  ])('checks %s before sending', async (_label, call, message) => {
    const invoke = vi.fn();
    await expect(call(createLocalDataClient(invoke))).rejects.toThrow(message);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('shows the native error value, and the fallback for one outside the limits', async () => {
    const refuse = (value) => createLocalDataClient(async () => { throw value; }).orders(scope);
    await expect(refuse({ code: 'sync_database_error', message: 'Database locked.' })).rejects.toMatchObject({ message: 'Database locked.', name: 'sync_database_error' });
    await expect(refuse({ code: 'BAD', message: 'Database locked.' })).rejects.toThrow('Local orders could not be loaded.');
  });

  it('fails with the preview text without a bridge', async () => {
    await expect(createLocalDataClient(null).products(scope)).rejects.toThrow('Native local data is unavailable in browser preview.');
  });

  it('reads one page of orders with the screen\'s bounds and include-open flag', async () => {
    const invoke = vi.fn(async (_c, { request }) =>
      echo(request, { total: 250, limit: request.limit, offset: request.offset, items: [{ id: '7' }] }));
    const page = await createLocalDataClient(invoke).ordersPage(scope, { limit: 50, offset: 200, includeOpen: true });
    expect(page).toEqual({ items: [{ id: '7' }], total: 250, limit: 50, offset: 200 });
    expect(invoke).toHaveBeenCalledWith('local_orders', {
      request: { expectedAccountId: 'acc-1', shopId: '42', includeOpen: true, limit: 50, offset: 200 },
    });
  });

  it.each([
    ['a limit of 0', { limit: 0 }, null],
    ['a limit above 200', { limit: 201 }, null],
    ['a negative offset', { offset: -1 }, null],
    ['more items than the limit', { limit: 1 }, { items: [{ id: '1' }, { id: '2' }] }],
    ['an answer for another offset', { offset: 20 }, { offset: 0 }],
  ])('refuses a one-page read with %s', async (_label, options, override) => {
    const invoke = vi.fn(async (_c, { request }) => ({
      ...echo(request, { total: 2, limit: request.limit, offset: request.offset, items: [] }),
      ...override,
    }));
    await expect(createLocalDataClient(invoke).operationsPage(scope, { kind: 'boxes', ...options })).rejects.toThrow();
    if (override === null) expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['a total above the safe limit', { total: 50_001 }, 'The local dataset exceeds the current safe desktop limit.'],
    ['a fractional total', { total: 2.5 }, 'The local dataset exceeds the current safe desktop limit.'],
    ['a page reaching more than a page past the total', { total: 0, offset: 250, limit: 50, items: [{ id: '1' }] },
      'The native local-data response is invalid.'],
  ])('refuses a one-page read answering %s with the paging text', async (_label, override, message) => {
    const invoke = vi.fn(async (_c, { request }) => ({
      ...echo(request, { limit: request.limit, offset: request.offset, items: [] }),
      ...override,
    }));
    const { offset = 0, limit = 50 } = override;
    await expect(createLocalDataClient(invoke).ordersPage(scope, { offset, limit })).rejects.toThrow(message);
  });

  it('continues a cached list past unopened records', async () => {
    const pages = [{ total: 202, items: [], unopened: 200 }, { total: 202, items: [{ id: 6 }, { id: 7 }], unopened: 0 }];
    const invoke = vi.fn(async (_c, { request }) => echo(request, { ...pages.shift(), refreshedAt: '2024-01-01T00:00:00.000Z' }));
    const result = await createLocalDataClient(invoke).affiliates(scope);
    expect(invoke.mock.calls.map(([, { request }]) => request.offset)).toEqual([0, 200]);
    expect(result).toMatchObject({ unopened: 200, refreshedAt: '2024-01-01T00:00:00.000Z' });
  });

  // [what, answer beyond the scope, accepted]
  const PULLS = [
    ['the time and count of the pull', { refreshedAt: '2026-12-18T12:00:00Z', total: 3 }, true],
    ['an empty copy', { refreshedAt: '2026-12-18T12:00:00Z', total: 0 }, true],
    ['no time', { total: 3 }, false],
    ['a time that is not text', { refreshedAt: 1766059200000, total: 3 }, false],
    ['no count', { refreshedAt: '2026-12-18T12:00:00Z' }, false],
    ['a negative count', { refreshedAt: '2026-12-18T12:00:00Z', total: -1 }, false],
    ['a count that is text', { refreshedAt: '2026-12-18T12:00:00Z', total: '3' }, false],
  ];
  it.each(PULLS)('a Velmora pull answering %s is accepted: %s', async (_label, extra, accepted) => {
    const invoke = vi.fn(async (_c, { request }) => echo(request, extra));
    const pull = createLocalDataClient(invoke).refreshVelmoraOrders(scope);
    if (accepted) await expect(pull).resolves.toMatchObject(extra);
    else await expect(pull).rejects.toThrow('The Velmora orders could not be pulled from Quorvane.');
    expect(invoke).toHaveBeenCalledWith('refresh_velmora_cache', { request: { expectedAccountId: 'acc-1', shopId: '42' } });
  });

  it('refuses a product detail for another product', async () => {
    const invoke = async (_c, { request }) => echo(request, { productId: '8' });
    await expect(createLocalDataClient(invoke).productDetail(scope, '7')).rejects.toThrow('The product could not be read.');
  });

  const categories = (n) => Array.from({ length: n }, (_, i) => ({ id: String(i + 1) }));
  it.each([
    ['the whole list', { items: categories(1), total: 1, itemsTruncated: false }, true],
    ['a list cut at the bound, saying so', { items: categories(5000), total: 5000, itemsTruncated: true }, true],
    ['a list shorter than its total', { items: categories(1), total: 2, itemsTruncated: false }, false],
    ['a list past the bound', { items: categories(5001), total: 5001, itemsTruncated: false }, false],
    ['no cut flag', { items: categories(1), total: 1 }, false],
    ['a numeric category id', { items: [{ id: 1 }], total: 1, itemsTruncated: false }, false],
  ])('categories answering %s pass: %s', async (_label, extra, passes) => {
    const invoke = async (_c, { request }) => echo(request, extra);
    const result = createLocalDataClient(invoke).categories(scope);
    if (passes) await expect(result).resolves.toMatchObject({ total: extra.total });
    else await expect(result).rejects.toThrow('Local categories could not be loaded.');
  });

  it('accepts the workspace shops only for the signed-in account', async () => {
    const client = createLocalDataClient(async () => ({ accountId: 'acc-2', shops: [] }));
    await expect(client.workspaceShops('acc-1')).rejects.toThrow('The local shop workspace could not be loaded.');
    await expect(client.workspaceShops('acc-2')).resolves.toMatchObject({ shops: [] });
  });
});

// Answers every call with the request's scope and ids plus `extra`.
const answering = (extra) => vi.fn(async (_c, { request }) => ({ ...echo(request, request), ...extra }));
const detail = (id) => ({ id, title: 'Tea', variants: [], variantsTruncated: false });
const pageDoc = { id: '5', isPublished: true, embeddedPageIds: [], images: [], videos: [], visits: 3 };
const list = (n, total = n) => ({
  state: 'ready', errorCode: null, total, hasMore: total > n, latestSyncAt: '2024-01-01T00:00:00.000Z',
  items: Array.from({ length: n }, (_, i) => ({ id: String(i) })),
});
const counted = (section) => ({ ...section, basketAssignedCount: 0, buyerAssignedCount: 0, deliverableDataCount: 0, reservedCount: 0 });
const sections = {
  articles: list(1), extraPrices: list(0), crossSells: list(0), virtualInventory: counted(list(0)), subscriptionPrices: list(0),
  membershipContents: list(0), images: list(2, 300), videos: list(0), ratings: list(0),
};
const workspace = { workspace: { productId: '1', ...sections } };
const withSection = (key, section) => ({ workspace: { productId: '1', ...sections, [key]: section } });
const unsynced = { state: 'unsynced', errorCode: null, total: 0, hasMore: false, latestSyncAt: null, items: [] };

describe('record and document reads', () => {
  it.each([
    ['a ready page', (c) => c.pageDocument(scope, '5'), { state: 'ready', document: pageDoc }, null],
    ['a missing page', (c) => c.pageDocument(scope, '5'), { state: 'missing' }, null],
    ['a page of unknown state', (c) => c.pageDocument(scope, '5'), { state: 'gone' }, 'The page could not be read.'],
    ['a ready page without document', (c) => c.pageDocument(scope, '5'), { state: 'ready' }, 'The page could not be read.'],
    ['a missing page with a document', (c) => c.pageDocument(scope, '5'), { state: 'missing', document: pageDoc }, 'The page could not be read.'],
    ['a page with text visits', (c) => c.pageDocument(scope, '5'), { state: 'ready', document: { ...pageDoc, visits: '3' } }, 'The page could not be read.'],
    ['another page', (c) => c.pageDocument(scope, '5'), { pageId: '6', state: 'missing' }, 'The page could not be read.'],
    ['a popup without countries', (c) => c.popupDocument(scope, '5'), { state: 'ready', document: { id: '5', isPublished: false, levels: [], visits: 0 } }, 'The popup could not be read.'],
    ['an article of unbounded size', (c) => c.blogDocument(scope, '5'), { state: 'ready', document: { contentBytes: 2 ** 40 } }, 'The article could not be read.'],
    ['an article of fractional size', (c) => c.blogDocument(scope, '5'), { state: 'ready', document: { contentBytes: 1.5 } }, 'The article could not be read.'],
    ['a canonical record of another resource', (c) => c.canonicalDocument(scope, 'vats', '9'), { resource: 'bills', state: 'missing' }, 'The local record could not be opened.'],
    ['a canonical record', (c) => c.canonicalDocument(scope, 'vats', '9'), { state: 'ready', document: {} }, null],
    ['another vendor', (c) => c.vendor(scope, '3'), { vendorId: '4', vendor: null }, 'The local vendor could not be loaded.'],
    ['a vendor not stored', (c) => c.vendor(scope, '3'), { vendor: null }, null],
    ['a stored vendor', (c) => c.vendor(scope, '3'), { vendor: { id: '3' } }, null],
    ['a vendor record of another id', (c) => c.vendor(scope, '3'), { vendor: { id: '4' } }, 'The local vendor could not be loaded.'],
    ['vendors cut at the bound', (c) => c.vendors(scope), { vendors: [{ id: '1' }], vendorsTruncated: true }, null],
    ['vendors without the cut flag', (c) => c.vendors(scope), { vendors: [{ id: '1' }] }, 'The local vendors could not be loaded.'],
    ['more vendors than the bound', (c) => c.vendors(scope), { vendors: new Array(501).fill({ id: '1' }), vendorsTruncated: true }, 'The local vendors could not be loaded.'],
    ['a product not stored', (c) => c.productDetail(scope, '7'), { product: null }, null],
    ['a stored product', (c) => c.productDetail(scope, '7'), { product: detail('7') }, null],
    ['a product record of another id', (c) => c.productDetail(scope, '7'), { product: detail('8') }, 'The product could not be read.'],
    ['a product without the variant cut flag', (c) => c.productDetail(scope, '7'), { product: { ...detail('7'), variantsTruncated: null } }, 'The product could not be read.'],
    ['a product with more variants than the bound', (c) => c.productDetail(scope, '7'), { product: { ...detail('7'), variants: new Array(2001).fill({}) } }, 'The product could not be read.'],
    ['tags of another article', (c) => c.blogTags(scope, '3'), { articleId: '4' }, 'Saved article tags could not be loaded.'],
    ['another review avatar', (c) => c.reviewAvatar(scope, '3'), { reviewId: '4' }, 'The saved reviewer avatar could not be read.'],
    ['vendors without a list', (c) => c.vendors(scope), { vendors: null, vendorsTruncated: false }, 'The local vendors could not be loaded.'],
    ['an article of another product', (c) => c.productArticle(scope, '1', '2'), { productId: '9' }, 'The local Product article could not be loaded.'],
    ['an article not stored', (c) => c.productArticle(scope, '1', '2'), { article: null }, null],
    ['an article record of another product', (c) => c.productArticle(scope, '1', '2'), { article: { id: '2', productId: '9' } }, 'The local Product article could not be loaded.'],
    ['a ready workspace', (c) => c.productWorkspace(scope, '1'), workspace, null],
    ['a product not stored', (c) => c.productWorkspace(scope, '1'), { workspace: null }, null],
    ['a workspace of another product', (c) => c.productWorkspace(scope, '1'), { workspace: { ...workspace.workspace, productId: '2' } }, 'The local Product workspace could not be loaded.'],
    ['a section never synced', (c) => c.productWorkspace(scope, '1'), withSection('videos', unsynced), null],
    ['a section of unknown state', (c) => c.productWorkspace(scope, '1'), withSection('videos', { ...unsynced, state: 'syncing' }), 'The local Product workspace could not be loaded.'],
    ['an unsynced section with rows', (c) => c.productWorkspace(scope, '1'), withSection('videos', { ...list(1), state: 'unsynced' }), 'The local Product workspace could not be loaded.'],
    ['a ready section without a sync time', (c) => c.productWorkspace(scope, '1'), withSection('videos', { ...list(1), latestSyncAt: null }), 'The local Product workspace could not be loaded.'],
    ['a workspace with 17 articles', (c) => c.productWorkspace(scope, '1'), withSection('articles', list(17)), 'The local Product workspace could not be loaded.'],
    ['a workspace hiding more images', (c) => c.productWorkspace(scope, '1'), withSection('images', { ...list(2, 300), hasMore: false }), 'The local Product workspace could not be loaded.'],
    ['virtual items without their counts', (c) => c.productWorkspace(scope, '1'), withSection('virtualInventory', list(0)), 'The local Product workspace could not be loaded.'],
    ['a media copy', (c) => c.productMedia(scope, '1'), { refreshedAt: null, unopened: 0, images: [], videos: [] }, null],
    ['a media copy with an image without path', (c) => c.productMedia(scope, '1'), { refreshedAt: null, unopened: 0, images: [{ id: '1' }], videos: [] }, 'The product media could not be read.'],
  ])('%s', async (_label, call, extra, message) => {
    const result = call(createLocalDataClient(answering(extra)));
    if (message) await expect(result).rejects.toThrow(message);
    else await expect(result).resolves.toBeTruthy();
  });

  it('refuses an unknown canonical resource before sending', async () => {
    const invoke = vi.fn();
    await expect(createLocalDataClient(invoke).canonicalDocuments(scope, 'orders')).rejects.toThrow('The local records could not be opened.');
    expect(invoke).not.toHaveBeenCalled();
  });

  it('reads canonical records 100 at a time and counts records that are not objects as unopened', async () => {
    const first = [...Array.from({ length: 98 }, (_, i) => ({ id: i })), 'broken'];
    const pages = [{ total: 101, items: first, unopened: 1 }, { total: 101, items: [{ id: 100 }] }];
    const invoke = vi.fn(async (_c, { request }) => echo(request, { resource: request.resource, ...pages.shift() }));
    const result = await createLocalDataClient(invoke).canonicalDocuments(scope, 'webhooks');
    expect(invoke.mock.calls.map(([, { request }]) => [request.limit, request.offset])).toEqual([[100, 0], [100, 100]]);
    expect(result.items).toHaveLength(99);
    expect(result.items.at(-1)).toEqual({ id: 100 });
    expect(result.unopened).toBe(2);
  });
});

describe('analytics ranges', () => {
  const from = '2024-01-01T00:00:00Z';
  it.each([
    ['to before from', { from, to: '2023-12-31T00:00:00Z' }],
    ['an empty range', { from, to: from }],
    ['more than 2880 hours', { from, to: '2024-04-30T01:00:00Z' }],
    ['an unparseable date', { from: 'soon', to: '2024-01-02T00:00:00Z' }],
    ['a date over 64 characters', { from, to: `2024-01-02T00:00:00Z${' '.repeat(60)}` }],
  ])('refuses a product range with %s before sending', async (_label, range) => {
    const invoke = vi.fn();
    await expect(createLocalDataClient(invoke).productDataRange(scope, '7', range)).rejects.toThrow('Local product analytics could not be loaded.');
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['the range', { items: [], to: '2024-01-03T00:00:00Z' }, false],
    ['another product in the rows', { items: [{ productId: '8' }] }, false],
    ['its own rows', { items: [{ productId: 7 }] }, true],
  ])('a product answer with %s is accepted: %s', async (_label, extra, ok) => {
    const range = { from, to: '2024-01-02T00:00:00Z' };
    const result = createLocalDataClient(answering(extra)).productDataRange(scope, '7', range);
    if (ok) await expect(result).resolves.toMatchObject({ limit: 512, offset: 0 });
    else await expect(result).rejects.toThrow('Local product analytics could not be loaded.');
  });

  it('refuses more than 2048 shop rows', async () => {
    const invoke = answering({ items: new Array(2049).fill({}) });
    await expect(createLocalDataClient(invoke).shopDataRange(scope, { from, to: '2025-01-01T00:00:00Z' })).rejects.toThrow('Local shop analytics could not be loaded.');
  });
});

describe('customer reviews', () => {
  it.each([
    ['an empty page before the total', [{ total: 3, items: [{ id: 1 }] }, { total: 3, items: [] }], 'The local customer reviews response is incomplete.'],
    ['a page past 200 with unopened records', [{ total: 300, items: new Array(150).fill({}), unopened: 51 }], 'The customer reviews saved on this device could not be opened.'],
    ['another offset echoed', [{ total: 3, items: [{ id: 1 }], offset: 5 }], 'The customer reviews saved on this device could not be opened.'],
  ])('refuses %s', async (_label, pages, message) => {
    const invoke = async (_c, { request }) => ({ ...echo(request, request), ...pages.shift() });
    await expect(createLocalDataClient(invoke).customerReviews(scope)).rejects.toThrow(message);
  });

  it('continues past unopened reviews', async () => {
    const pages = [{ total: 3, items: [{ id: 1 }], unopened: 1 }, { total: 3, items: [{ id: 3 }] }];
    const invoke = vi.fn(async (_c, { request }) => ({ ...echo(request, request), ...pages.shift() }));
    await expect(createLocalDataClient(invoke).customerReviews(scope)).resolves.toMatchObject({ unopened: 1, total: 3 });
    expect(invoke.mock.calls.map(([, { request }]) => request.offset)).toEqual([0, 2]);
  });
});

describe('stream audience, saved files and assistant records', () => {
  it('sends a trimmed search, the default limit, and refuses more items than asked for', async () => {
    const invoke = answering({ items: new Array(21).fill({}), sources: [] });
    await expect(createLocalDataClient(invoke).streamAudience(scope, { search: '  ann ' })).rejects.toThrow('The local audience could not be loaded.');
    expect(invoke.mock.calls[0][1].request).toMatchObject({ search: 'ann', limit: 20, offset: 0 });
  });

  const audience = { limit: 20, offset: 0, total: 1, cachedTotal: 2, items: [{ id: '1' }], sources: [{ id: 's', access_key: 'k' }] };
  it.each([
    ['a valid page', {}, null],
    ['another offset echoed', { offset: 20 }, 'The local audience could not be loaded.'],
    ['more matches than the copy holds', { total: 3 }, 'The local audience could not be loaded.'],
    ['no copy count', { cachedTotal: undefined }, 'The local audience could not be loaded.'],
    ['a user without a text id', { items: [{ id: 1 }] }, 'The local audience could not be loaded.'],
    ['a source without an id', { sources: [{ agent: 'x' }] }, 'The local audience could not be loaded.'],
  ])('an audience page with %s', async (_label, extra, message) => {
    const result = createLocalDataClient(answering({ ...audience, ...extra })).streamAudience(scope, {});
    if (message) await expect(result).rejects.toThrow(message);
    else await expect(result).resolves.toMatchObject({ total: 1 });
  });

  it('refuses a sort key the audience does not have before anything is sent', async () => {
    const invoke = answering(audience);
    await expect(createLocalDataClient(invoke).streamAudience(scope, { sortBy: 'title' })).rejects.toThrow('The local audience could not be loaded.');
    expect(invoke).not.toHaveBeenCalled();
  });

  // A kept verification page is the `value` of the answer; null means none
  // is kept for this request.
  const savedFiles = 'The saved verification files could not be read.';
  const filePage = (extra) => ({ limit: 20, offset: 0, search: 'a', total: 1, items: [{ id: '1', shopId: '42', file: 'apple.txt' }], ...extra });
  it.each([
    ['a valid page', { value: filePage(), fetchedAt: '2025-03-01T08:15:00.123Z' }, null],
    ['nothing kept yet', { value: null, fetchedAt: null }, null],
    ['a page without its fetch time', { value: filePage(), fetchedAt: null }, savedFiles],
    ['repeated ids', { value: filePage({ items: [{ id: '1', shopId: '42', file: 'a' }, { id: '1', shopId: '42', file: 'b' }], total: 2 }), fetchedAt: 't' }, savedFiles],
    ['a file of another shop', { value: filePage({ items: [{ id: '1', shopId: '43', file: 'a' }] }), fetchedAt: 't' }, savedFiles],
    ['another search echoed', { value: filePage({ search: 'A' }), fetchedAt: 't' }, savedFiles],
    ['another offset echoed', { value: filePage({ offset: 20 }), fetchedAt: 't' }, savedFiles],
  ])('a verification file page with %s', async (_label, extra, message) => {
    const invoke = answering(extra);
    const result = createLocalDataClient(invoke).verificationFilesPage(scope, { search: ' a ' });
    if (message) await expect(result).rejects.toThrow(message);
    else await expect(result).resolves.toMatchObject({ fetchedAt: extra.fetchedAt });
    expect(invoke.mock.calls[0][1].request).toEqual({ expectedAccountId: 'acc-1', shopId: '42', limit: 20, offset: 0, search: 'a' });
  });

  it.each([
    ['a limit of 201', { limit: 201 }],
    ['an offset past 1,000,000', { offset: 1_000_001 }],
    ['a search of 257 characters', { search: 'a'.repeat(257) }],
    ['a search holding a tab', { search: 'a\tb' }],
  ])('verification pages refuse %s before sending', async (_label, options) => {
    const invoke = vi.fn();
    await expect(createLocalDataClient(invoke).verificationFilesPage(scope, options)).rejects.toThrow(savedFiles);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('asks for the font catalogue with the defaults only and checks each font is of this shop', async () => {
    const quota = { canAdd: true, limit: 10, maxFileSize: 1024, remaining: 9, used: 1 };
    const font = { id: '7', shopId: '42', name: 'Serif', family: 'Serif', fallback: 'serif', faces: [] };
    const invoke = answering({ value: { fonts: [font], quota }, fetchedAt: 't' });
    await expect(createLocalDataClient(invoke).refreshFontCatalogue(scope)).resolves.toMatchObject({ value: { fonts: [font] } });
    expect(invoke.mock.calls[0][0]).toBe('refresh_font_catalogue');
    expect(invoke.mock.calls[0][1].request).toEqual({ expectedAccountId: 'acc-1', shopId: '42' });
    const other = answering({ value: { fonts: [{ ...font, shopId: '43' }], quota }, fetchedAt: 't' });
    await expect(createLocalDataClient(other).fontCatalogue(scope)).rejects.toThrow('The saved font catalogue could not be read.');
  });

  const aiFailure = 'The local AI Agent records could not be read.';
  it.each([
    ['an unknown section', { section: 'logs' }],
    ['a limit of 201', { section: 'activity', limit: 201 }],
    ['an offset past 1,000,000', { section: 'activity', offset: 1_000_001 }],
    ['dateFrom after dateTo', { section: 'activity', dateFrom: '2024-02-01', dateTo: '2024-01-01' }],
    ['a search of 257 characters', { section: 'activity', search: 'a'.repeat(257) }],
    ['a search with a control character', { section: 'activity', search: 'a\u0007' }],
  ])('assistant records refuse %s before sending', async (_label, options) => {
    const invoke = vi.fn();
    await expect(createLocalDataClient(invoke).aiMcpWorkspace(scope, options)).rejects.toThrow(aiFailure);
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    [99, false], [600, false], [null, true], [404, true],
  ])('an activity row with status %p is accepted: %s', async (statusCode, ok) => {
    const row = {
      kind: 'activity', id: '1', connectionId: null, agentSlug: null, agentName: null, authMethod: null, mcpMethod: null,
      toolName: null, operation: null, risk: null, statusCode, success: true, durationMs: null,
      createdAt: '2024-01-01T00:00:00.000Z', updatedAt: '2024-01-01T00:00:00.000Z', lastSyncedAt: '2024-01-01T00:00:00.000Z',
    };
    const answer = { total: '1', unopened: '0', lastSuccessAt: null, retentionHours: 24, items: [row] };
    const result = createLocalDataClient(answering(answer)).aiMcpWorkspace(scope, { section: 'activity' });
    if (ok) await expect(result).resolves.toMatchObject({ limit: 100 });
    else await expect(result).rejects.toThrow(aiFailure);
  });

  it('names the assistant feature without a bridge', async () => {
    await expect(createLocalDataClient(null).aiMcpWorkspace(scope, { section: 'connections' })).rejects.toThrow('AI Agent records are available in the desktop application.');
  });
});

describe('saved comments and conversations', () => {
  const items = (...ids) => ids.map((id) => ({ id }));
  it.each([
    ['comments', 'customerComments', { total: 2, cachedTotal: 2, items: items(1, 2) }, null],
    ['comments', 'customerComments', { total: 3, cachedTotal: 2, items: items(1, 2, 3) }, 'The saved comment page is invalid.'],
    ['comments', 'customerComments', { total: 3, cachedTotal: 3, items: items(1, 2) }, 'The saved comment page is invalid.'],
    ['comments', 'customerComments', { total: 2, cachedTotal: 2, items: items(1, 1) }, 'The saved comment page is invalid.'],
    ['conversations', 'customerContacts', { total: 3, cachedTotal: 3, items: items(1, 2) }, 'The saved conversation page is incomplete.'],
    ['conversations', 'customerContacts', { total: 2, cachedTotal: 2, items: items(1, 1) }, 'The saved conversation page contains invalid or repeated records.'],
    ['conversations', 'customerContacts', { total: 2, cachedTotal: 2, items: items(1, 2), offset: 1 }, 'The saved conversation page is incomplete.'],
  ])('%s page %#', async (_label, name, extra, message) => {
    const result = createLocalDataClient(answering(extra))[name](scope, { status: 'open' });
    if (message) await expect(result).rejects.toThrow(message);
    else await expect(result).resolves.toMatchObject({ total: 2 });
  });

  it('keeps the scope keys over the filters', async () => {
    const invoke = answering({ total: 0, cachedTotal: 0, items: [] });
    await createLocalDataClient(invoke).customerComments(scope, { shopId: '99', limit: 10, offset: 0 });
    expect(invoke.mock.calls[0][1].request).toMatchObject({ shopId: '42', limit: 10 });
  });

  const confirmed = { revision: 'r1', refreshedAt: '2024-01-01T00:00:00.000Z', total: 4, complete: true };
  it.each([
    ['another comment', (c) => c.customerComment(scope, '5'), { commentId: '6' }, 'The saved comment did not match this selection.'],
    ['another conversation', (c) => c.customerContact(scope, '5'), { contactId: '6' }, 'The saved conversation did not match the selected record.'],
    ['an incomplete comments refresh', (c) => c.refreshCustomerComments(scope), { ...confirmed, complete: false }, 'The comments refresh could not be confirmed.'],
    ['a conversations refresh without revision text', (c) => c.refreshCustomerContacts(scope), { ...confirmed, revision: 3 }, 'The conversation refresh could not be confirmed.'],
    ['a confirmed conversations refresh', (c) => c.refreshCustomerContacts(scope), confirmed, null],
  ])('%s', async (_label, call, extra, message) => {
    const result = call(createLocalDataClient(answering(extra)));
    if (message) await expect(result).rejects.toThrow(message);
    else await expect(result).resolves.toMatchObject({ complete: true });
  });

  it('shows removed access for a forbidden conversation read', async () => {
    const invoke = async () => { throw { code: 'sync_forbidden', message: 'Forbidden.' }; };
    await expect(createLocalDataClient(invoke).customerContacts(scope)).rejects.toThrow('Access to conversations was removed.');
  });
});
