import { describe, expect, it } from 'vitest';
import { nextTick, reactive } from 'vue';
import { createLocalDataClient } from '../../src/clients/local-data.js';
import { demoOrdersPage, useOrderPage } from '../../src/views/orders/useOrderReads.js';

const answer = (request, items, over = {}) => ({
  accountId: request.expectedAccountId, shopId: request.shopId, total: 143, limit: request.limit, offset: request.offset, items, ...over,
});
const ids = (...list) => list.map((id) => ({ id }));

describe('the Orders view page read', () => {
  // A native app double whose local_orders answers are handed out by the test.
  function nativeApp() {
    const pending = [];
    const invoke = (_command, args) => new Promise((resolve, reject) => pending.push({ request: args.request, resolve, reject }));
    const app = reactive({
      source: 'native', accountId: '42', shopId: '101', sync: { lastCompletedAt: null }, workspace: { orders: [] },
      clients: { localData: createLocalDataClient(invoke) },
    });
    return { app, pending };
  }
  const settle = async () => {
    for (let i = 0; i < 5; i += 1) await nextTick();
  };

  it('keeps the last good rows over a failure, empties them when refused, and drops a late answer', async () => {
    const { app, pending } = nativeApp();
    const paging = reactive({ offset: 0, size: 20, includeOpen: true });
    const page = useOrderPage(app, () => ({ ...paging }));
    const first = pending.shift();
    first.resolve(answer(first.request, ids('1', '2')));
    await settle();
    expect(page.items.value.map((o) => o.id)).toEqual(['1', '2']);

    page.reload();
    pending.shift().reject({ code: 'sync_database_error', message: 'The local database failed.' });
    await settle();
    expect(page.items.value.map((o) => o.id)).toEqual(['1', '2']);
    expect(page.error.value).toBe('The local database failed.');

    // The next page is asked for; the earlier read answers only afterwards.
    page.reload();
    paging.offset = 20;
    await settle();
    const [stale, current] = pending.splice(0, 2);
    current.resolve(answer(current.request, ids('21')));
    stale.resolve(answer(stale.request, ids('9')));
    await settle();
    expect(page.items.value.map((o) => o.id)).toEqual(['21']);
    expect(page.error.value).toBeNull();

    page.reload();
    pending.shift().reject({ code: 'sync_forbidden', message: 'Access to orders was removed.' });
    await settle();
    expect(page.items.value).toEqual([]);
    expect(page.forbidden.value).toBe(true);
  });

  it('reads again after a completed sync', async () => {
    const { app, pending } = nativeApp();
    useOrderPage(app, () => ({ offset: 0, size: 20, includeOpen: false }));
    expect(pending).toHaveLength(1);
    app.sync.lastCompletedAt = '2026-12-17T10:00:00Z';
    await settle();
    expect(pending).toHaveLength(2);
    expect(pending[1].request).toMatchObject({ includeOpen: false, limit: 20, offset: 0 });
  });

  it('pages the demo orders the way the native side would', () => {
    const orders = [{ id: '1', status: 'paid' }, { id: '2', status: 'open' }, { id: '3', status: 'paid' }];
    expect(demoOrdersPage(orders, { limit: 1, offset: 1, includeOpen: true })).toEqual({ items: [orders[1]], total: 3 });
    expect(demoOrdersPage(orders, { limit: 20, offset: 0, includeOpen: false })).toEqual({ items: [orders[0], orders[2]], total: 2 });
  });
});
