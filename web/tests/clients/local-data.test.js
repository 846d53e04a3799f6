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

  it('continues a cached list past unopened records', async () => {
    const pages = [{ total: 7, items: [], unopened: 5 }, { total: 7, items: [{ id: 6 }, { id: 7 }], unopened: 0 }];
    const invoke = vi.fn(async (_c, { request }) => echo(request, { ...pages.shift(), refreshedAt: '2024-01-01T00:00:00.000Z' }));
    const result = await createLocalDataClient(invoke).affiliates(scope);
    expect(invoke.mock.calls.map(([, { request }]) => request.offset)).toEqual([0, 5]);
    expect(result).toMatchObject({ unopened: 5, refreshedAt: '2024-01-01T00:00:00.000Z' });
  });

  it('refuses a product detail for another product', async () => {
    const invoke = async (_c, { request }) => echo(request, { productId: '8' });
    await expect(createLocalDataClient(invoke).productDetail(scope, '7')).rejects.toThrow('The product could not be read.');
  });

  it.each([
    [[{ id: 1 }], 1, true],
    [[{ id: 1 }], 2, false],
  ])('categories with %j and total %i pass: %s', async (list, total, passes) => {
    const invoke = async (_c, { request }) => echo(request, { items: list, total });
    const result = createLocalDataClient(invoke).categories(scope);
    if (passes) await expect(result).resolves.toMatchObject({ total });
    else await expect(result).rejects.toThrow('Local categories could not be loaded.');
  });

  it('accepts the workspace shops only for the signed-in account', async () => {
    const client = createLocalDataClient(async () => ({ accountId: 'acc-2', shops: [] }));
    await expect(client.workspaceShops('acc-1')).rejects.toThrow('The local shop workspace could not be loaded.');
    await expect(client.workspaceShops('acc-2')).resolves.toMatchObject({ shops: [] });
  });
});
