import { describe, expect, it } from 'vitest';
import { nextTick } from 'vue';
import { createAppStore } from '../../src/app/store.js';
import { fakeNative, memoryStorage, session } from '../app/fakes.js';

const answer = (request, items, over = {}) => ({
  accountId: request.expectedAccountId, shopId: request.shopId, total: 143, limit: request.limit, offset: request.offset, items, ...over,
});

describe('the workspace order list', () => {
  const settle = async () => {
    for (let i = 0; i < 10; i += 1) await nextTick();
  };
  // A signed-in store whose local_orders answers come from `orders(request)`.
  async function signedIn(orders) {
    const native = fakeNative({
      auth_session: session('42'),
      auth_accounts: { activeAccountId: '42', accounts: [] },
      auth_bootstrap: { user: { id: '42' }, shops: [{ id: '101', name: 'north', title: 'North' }], total: 1 },
      auth_trace: [],
      local_orders: ({ request }) => orders(request),
    });
    const win = {
      navigator: { language: 'en-GB', onLine: true }, localStorage: memoryStorage(), innerWidth: 1280,
      addEventListener() {}, removeEventListener() {}, __QUORVANE_IPC__: { invoke: native.invoke, listen: native.listen },
    };
    const app = createAppStore({ win });
    await app.init();
    await settle();
    const reads = () => native.calls.filter((c) => c.command === 'local_orders').map((c) => c.args.request);
    return { app, native, reads };
  }
  const stored = (count) => Array.from({ length: count }, (_, i) => ({ id: String(i + 1), orderType: i % 2 ? 'file' : 'physical', status: 'paid' }));
  const pageOf = (all) => (request) => answer(request, all.slice(request.offset, request.offset + request.limit), { total: all.length });

  it('reads every stored order in pages of 200, not only the newest', async () => {
    const all = stored(450);
    const { app, reads } = await signedIn(pageOf(all));
    expect(reads().map((r) => [r.limit, r.offset, r.includeOpen])).toEqual([[200, 0, true], [200, 200, true], [200, 400, true]]);
    expect(app.workspace.orders).toHaveLength(450);
    expect(app.workspace).toMatchObject({ ordersTotal: 450, ordersLoaded: true, ordersProgress: null, ordersError: null });
  });

  it('reads the list again each time Orders is opened, also while it is shown', async () => {
    const { app, reads } = await signedIn(pageOf(stored(3)));
    const before = reads().length;
    app.openView('orders');
    await settle();
    app.openView('orders');
    await settle();
    expect(reads().length).toBe(before + 2);
  });

  it('says how far a long read has come and keeps the last good list over a failure', async () => {
    let all = stored(3);
    let hold = null;
    let fail = false;
    const { app } = await signedIn((request) => {
      if (fail) return Promise.reject({ code: 'sync_database_error', message: 'The local database failed.' });
      if (hold && request.offset > 0) return hold.then(() => pageOf(all)(request));
      return pageOf(all)(request);
    });
    expect(app.workspace.orders).toHaveLength(3);
    all = stored(250);
    let release;
    hold = new Promise((resolve) => (release = resolve));
    const reading = app.workspaceActions.reloadOrders();
    await settle();
    expect(app.workspace.ordersProgress).toEqual({ loaded: 200, total: 250 });
    // Meanwhile the orders read before stay on screen.
    expect(app.workspace.orders).toHaveLength(3);
    release();
    await reading;
    expect(app.workspace.orders).toHaveLength(250);
    expect(app.workspace.ordersProgress).toBeNull();

    fail = true;
    await app.workspaceActions.reloadOrders();
    expect(app.workspace).toMatchObject({ ordersError: 'Local orders could not be loaded from this device.', ordersProgress: null });
    expect(app.workspace.orders).toHaveLength(250);
  });
});
