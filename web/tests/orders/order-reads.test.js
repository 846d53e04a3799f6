import { describe, expect, it } from 'vitest';
import { effectScope, nextTick, reactive } from 'vue';
import { createLocalDataClient } from '../../src/clients/local-data.js';
import { createAppStore } from '../../src/app/store.js';
import { BOOT_ORDERS_LIMIT } from '../../src/app/boot.js';
import { demoOrdersPage, useOrderPage } from '../../src/views/orders/useOrderReads.js';
import { fakeNative, memoryStorage, session } from '../app/fakes.js';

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

  it('reads the page on screen again each time Orders is opened, also while it is shown', async () => {
    const native = fakeNative({
      auth_session: session('42'),
      auth_accounts: { activeAccountId: '42', accounts: [] },
      auth_bootstrap: { user: { id: '42' }, shops: [{ id: '101', name: 'north', title: 'North' }], total: 1 },
      auth_trace: [],
      local_orders: ({ request }) => answer(request, ids('1')),
    });
    const win = {
      navigator: { language: 'en-GB', onLine: true }, localStorage: memoryStorage(), innerWidth: 1280,
      addEventListener() {}, removeEventListener() {}, __QUORVANE_IPC__: { invoke: native.invoke, listen: native.listen },
    };
    const app = createAppStore({ win });
    await app.init();
    await settle();
    // The view's own read asks for its page; the workspace's background
    // read asks for the newest orders at once.
    const reads = () => {
      const limits = native.calls.filter((c) => c.command === 'local_orders').map((c) => c.args.request.limit);
      return { view: limits.filter((l) => l !== BOOT_ORDERS_LIMIT).length, background: limits.filter((l) => l === BOOT_ORDERS_LIMIT).length };
    };
    const before = reads();
    app.openView('orders');
    const scope = effectScope();
    scope.run(() => useOrderPage(app, () => ({ offset: 0, size: 20, includeOpen: true })));
    await settle();
    expect(reads()).toEqual({ view: before.view + 1, background: before.background + 1 });
    app.openView('orders');
    await settle();
    expect(reads()).toEqual({ view: before.view + 2, background: before.background + 2 });
    scope.stop();
  });

  it('pages the demo orders the way the native side would', () => {
    const orders = [{ id: '1', status: 'paid' }, { id: '2', status: 'open' }, { id: '3', status: 'paid' }];
    expect(demoOrdersPage(orders, { limit: 1, offset: 1, includeOpen: true })).toEqual({ items: [orders[1]], total: 3 });
    expect(demoOrdersPage(orders, { limit: 20, offset: 0, includeOpen: false })).toEqual({ items: [orders[0], orders[2]], total: 2 });
  });
});
