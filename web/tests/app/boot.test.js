import { describe, expect, it } from 'vitest';
import { BOOT_TEXTS, createWorkspace, normaliseShops } from '../../src/app/boot.js';
import { DEFAULT_CONFIG } from '../../src/app/config.js';
import { shopEntry, storefrontUrl } from '../../src/views/content/pages/model/entries.js';
import { createLocalDataClient } from '../../src/clients/local-data.js';
import { createPreferences } from '../../src/shell/preferences.js';
import { SIMULATED_DATASETS, STEPS_PER_DATASET } from '../../src/app/simulatedSync.js';
import { parseSnapshot } from '../../src/clients/sync.js';
import { appState, deferred, fakeNative, manualTimers, memoryStorage, session } from './fakes.js';

const shop = (id, title) => ({ id, name: `shop-${id}`, title });
const page = (request, items) => ({ accountId: request.expectedAccountId, shopId: request.shopId, items, total: items.length });
// The order list answers one page and echoes its paging.
const orderPage = (request, items, total = items.length) => ({ ...page(request, items), total, limit: request.limit, offset: request.offset });

// A sync controller double: records its scope and how it was asked to sync.
function controllerFactory({ snapshot = null, preferences = { syncOnLaunch: false, syncOnReconnect: true } } = {}) {
  const made = [];
  const create = ({ accountId, shopId, onChange }) => {
    const controller = {
      accountId,
      shopId,
      onChange,
      syncs: [],
      disposed: false,
      state: { snapshot, preferences, error: null },
      async start() {
        return controller.state;
      },
      async sync(options) {
        controller.syncs.push(options);
        return controller.state;
      },
      cancel: async () => null,
      dispose() {
        controller.disposed = true;
      },
    };
    made.push(controller);
    return controller;
  };
  return { made, create };
}

function setup({ handlers = {}, storage = memoryStorage(), controllers = controllerFactory(), state = {} } = {}) {
  const native = fakeNative({
    local_products: (args) => page(args.request, [{ id: 1 }, { id: 2 }]),
    local_orders: (args) => orderPage(args.request, [{ id: '7', status: 'paid' }]),
    local_remember_selected_shop: (args) => ({ accountId: args.request.expectedAccountId, shopId: args.request.shopId }),
    ...handlers,
  });
  const app = appState(state);
  const timers = manualTimers();
  const workspace = createWorkspace({
    app,
    invoke: native.invoke,
    listen: native.listen,
    localData: createLocalDataClient(native.invoke),
    preferences: createPreferences(storage),
    schedule: timers.schedule,
    cancelTimer: timers.cancel,
    createController: controllers.create,
  });
  return { app, native, workspace, storage, timers, controllers };
}

const bootstrap = (accountId, shops) => () => ({ user: { id: accountId }, shops, total: shops.length });
const localShops = (accountId, shops) => () => ({ accountId, selectedShopId: null, shops });
const networkFailure = () => Promise.reject({ code: 'authentication_network_error', message: 'Quorvane could not be reached. Check your connection and try again.' });

describe('shop records', () => {
  // The shop's name is its storefront address; the title is what people
  // read. A title with a space or an accent must never become a host.
  it.each([
    [{ id: 7, name: 'north-wind-shop', title: 'Northwind Café' }, 'north-wind-shop', 'Northwind Café', 'https://north-wind-shop.quorvane.shop'],
    [{ id: '8', name: ' south ', title: '' }, 'south', 'south', 'https://south.quorvane.shop'],
    [{ id: '9', name: 'east', title: 'East', domain: 'east.example' }, 'east', 'East', 'https://east.example'],
    [{ id: '10' }, '', 'Shop 10', null],
  ])('keeps name and title of %j apart', (record, name, title, url) => {
    const [shop] = normaliseShops([record]);
    expect(shop).toMatchObject({ name, title });
    if (url) {
      expect(storefrontUrl(shop, DEFAULT_CONFIG)).toBe(url);
      expect(shopEntry(shop, DEFAULT_CONFIG).storefrontUrl).toBe(url);
    }
  });
});

describe('workspace boot', () => {
  it('opens the first remote shop, loads its lists, remembers it and starts its sync', async () => {
    const { app, native, workspace, storage, controllers } = setup({
      handlers: { auth_bootstrap: bootstrap('1', [shop('11', 'Alpha'), shop(12, 'Beta')]) },
      state: { connection: 'service-unavailable' },
    });
    const result = await workspace.boot('1', session('1'));
    expect(result.ok).toBe(true);
    expect(native.calls[0]).toEqual({ command: 'auth_bootstrap', args: { maxPages: 250 } });
    expect(app.shops.map((s) => [s.id, s.name, s.title])).toEqual([['11', 'shop-11', 'Alpha'], ['12', 'shop-12', 'Beta']]);
    expect(app.shopId).toBe('11');
    expect(app.connection).toBe('online');
    expect(app.workspace.products).toHaveLength(2);
    expect(app.workspace.orders).toHaveLength(1);
    // Only the newest page of orders is held: one read, whatever the total.
    const orderReads = native.calls.filter((c) => c.command === 'local_orders');
    expect(orderReads.map((c) => c.args.request)).toEqual([{ expectedAccountId: '1', shopId: '11', includeOpen: true, limit: 200, offset: 0 }]);
    expect(native.commands()).toContain('local_remember_selected_shop');
    expect(storage.getItem('quorvane:active-shop:1')).toBe('11');
    expect(controllers.made.map((c) => [c.accountId, c.shopId])).toEqual([['1', '11']]);
    expect(app.booting).toBe(false);
  });

  it('falls back to the local shops on a network failure and marks the service unavailable', async () => {
    const { app, workspace } = setup({
      handlers: { auth_bootstrap: networkFailure, local_workspace_shops: localShops('1', [shop('21', 'Local')]) },
    });
    expect((await workspace.boot('1', session('1'))).ok).toBe(true);
    expect(app.shopId).toBe('21');
    expect(app.connection).toBe('service-unavailable');
  });

  it.each([
    ['a network failure without local shops', networkFailure, localShops('1', [])],
    ['a failure that is not about reachability', () => Promise.reject({ code: 'not_authenticated', message: 'Sign in to continue.' }), localShops('1', [shop('21', 'x')])],
    ['a bootstrap answer for another user', bootstrap('2', [shop('21', 'x')]), localShops('1', [shop('21', 'x')])],
  ])('lets %s stand', async (_, remote, local) => {
    const { app, native, workspace } = setup({ handlers: { auth_bootstrap: remote, local_workspace_shops: local } });
    const result = await workspace.boot('1', session('1'));
    expect(result.ok).toBe(false);
    expect(app.shopId).toBeNull();
    expect(app.workspace.error).toBe(BOOT_TEXTS.noShop);
    expect(native.commands()).not.toContain('local_products');
  });

  it('reads only the local list for a local-only session', async () => {
    const { native, workspace } = setup({ handlers: { local_workspace_shops: localShops('1', [shop('21', 'Local')]) } });
    await workspace.boot('1', session('1', { localOnly: true }));
    expect(native.commands()).not.toContain('auth_bootstrap');
  });

  it('empties the workspace when the account has no shops', async () => {
    const storage = memoryStorage({ 'quorvane:active-shop:1': '11' });
    const { app, workspace, controllers } = setup({ storage, handlers: { auth_bootstrap: bootstrap('1', []) } });
    expect((await workspace.boot('1', session('1'))).ok).toBe(true);
    expect(app.shopId).toBeNull();
    expect(app.workspace.error).toBe(BOOT_TEXTS.noShop);
    expect(storage.getItem('quorvane:active-shop:1')).toBeNull();
    expect(controllers.made).toHaveLength(0);
  });

  it.each([
    ['a stored shop that is still listed', '12', '12'],
    ['a stored shop the account no longer has', '99', '11'],
  ])('opens %s', async (_, stored, expected) => {
    const storage = memoryStorage({ 'quorvane:active-shop:1': stored });
    const { app, workspace } = setup({ storage, handlers: { auth_bootstrap: bootstrap('1', [shop('11', 'A'), shop('12', 'B')]) } });
    await workspace.boot('1', session('1'));
    expect(app.shopId).toBe(expected);
  });

  const forbidden = () => Promise.reject({ code: 'sync_forbidden', message: 'Forbidden.', retryable: false });
  const broken = () => Promise.reject({ code: 'sync_database_error', message: 'The database failed.', retryable: true });
  const notBuilt = (command) => () => Promise.reject(`Command "${command}" not found`);
  it.each([
    ['forbidden datasets load as empty', forbidden, forbidden, null, null],
    ['datasets this native side does not hold load as empty', notBuilt('local_products'), notBuilt('local_orders'), null, null],
    ['other failures keep their texts', broken, broken, 'The database failed.', BOOT_TEXTS.ordersFailed],
  ])('%s', async (_, products, orders, productsError, ordersError) => {
    const { app, workspace } = setup({
      handlers: { auth_bootstrap: bootstrap('1', [shop('11', 'A')]), local_products: products, local_orders: orders },
    });
    await workspace.boot('1', session('1'));
    expect(app.workspace.products).toEqual([]);
    expect(app.workspace.productsError).toBe(productsError);
    expect(app.workspace.ordersError).toBe(ordersError);
  });

  it('drops the answers of a boot that was replaced by a newer one', async () => {
    const slow = deferred();
    const { app, workspace } = setup({
      handlers: {
        auth_bootstrap: () => slow.promise,
      },
    });
    const first = workspace.boot('1', session('1'));
    await Promise.resolve();
    // The user moved on (another account, or signed out) before the shops came.
    workspace.clear();
    slow.resolve({ user: { id: '1' }, shops: [shop('11', 'Stale')], total: 1 });
    const result = await first;
    expect(result).toMatchObject({ ok: false, stale: true });
    expect(app.shops).toEqual([]);
    expect(app.shopId).toBeNull();
  });

  it('drops a list load that finishes after the shop changed', async () => {
    const productsOfA = deferred();
    const { app, workspace } = setup({
      handlers: {
        auth_bootstrap: bootstrap('1', [shop('11', 'A'), shop('12', 'B')]),
        local_products: (args) => (args.request.shopId === '11' ? productsOfA.promise : page(args.request, [{ id: 5 }])),
      },
    });
    const booting = workspace.boot('1', session('1'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    app.source = 'native';
    app.accountId = '1';
    const switching = workspace.switchShop('12');
    await switching;
    productsOfA.resolve({ accountId: '1', shopId: '11', items: [{ id: 1 }, { id: 2 }, { id: 3 }], total: 3 });
    await booting;
    expect(app.shopId).toBe('12');
    expect(app.workspace.products).toEqual([{ id: 5 }]);
  });
});

describe('shop switching and sync', () => {
  async function booted(options = {}) {
    const ctx = setup({ handlers: { auth_bootstrap: bootstrap('1', [shop('11', 'Alpha'), shop('12', 'Beta')]) }, ...options });
    await ctx.workspace.boot('1', session('1'));
    ctx.app.source = 'native';
    ctx.app.accountId = '1';
    return ctx;
  }

  it('switches only to a listed shop and announces the change for a while', async () => {
    const { app, workspace, timers, controllers } = await booted();
    expect(await workspace.switchShop('99')).toBe(false);
    expect(await workspace.switchShop('12')).toBe(true);
    expect(app.shopId).toBe('12');
    expect(controllers.made[0].disposed).toBe(true);
    expect(app.workspace.shopChangeAnnouncement).toBe('Active shop changed to Beta');
    expect(timers.pending()[0].ms).toBe(2400);
    timers.runAll();
    expect(app.workspace.shopChangeAnnouncement).toBeNull();
  });

  it.each([
    ['never synced', null, false, true],
    ['synced before, no sync on launch', '2026-12-17T10:00:00Z', false, false],
    ['synced before, sync on launch', '2026-12-17T10:00:00Z', true, true],
  ])('starts the startup sync when %s', async (_, lastCompletedAt, syncOnLaunch, expected) => {
    const snapshot = lastCompletedAt ? { activeRun: null, lastCompletedAt } : { activeRun: null, lastCompletedAt: null };
    const { controllers } = await booted({ controllers: controllerFactory({ snapshot, preferences: { syncOnLaunch, syncOnReconnect: false } }) });
    expect(controllers.made[0].syncs).toEqual(expected ? [{ trigger: 'startup' }] : []);
  });

  it('does not start the startup sync while the browser is offline', async () => {
    const { controllers } = await booted({ state: { connection: 'browser-offline' } });
    expect(controllers.made[0].syncs).toEqual([]);
  });

  it('marks the browser offline, then unavailable on return, and syncs on reconnect when asked to', async () => {
    const { app, workspace, controllers } = await booted();
    app.sync.preferences = { syncOnReconnect: true };
    workspace.onOffline();
    expect(app.connection).toBe('browser-offline');
    workspace.onOnline();
    expect(app.connection).toBe('service-unavailable');
    expect(controllers.made[0].syncs.at(-1)).toEqual({ trigger: 'reconnect' });
  });

  it('refuses a sync while one runs and a cancel when none does', async () => {
    const { app, workspace } = await booted();
    app.sync.snapshot = { activeRun: { id: 'r1', status: 'running' } };
    await expect(workspace.syncNow()).rejects.toThrow('A sync is already running.');
    app.sync.snapshot = { activeRun: null };
    await expect(workspace.cancelSync()).rejects.toThrow('There is no active sync run to cancel.');
  });
});

describe('demo workspace', () => {
  it('opens the stored demo shop with its records, and refuses live sync cancellation', async () => {
    const storage = memoryStorage({ 'quorvane:demo-active-shop-id': '910002' });
    const { app, workspace, native } = setup({ storage });
    workspace.openDemo();
    expect(app.source).toBe('demo');
    expect(app.shops.length).toBeGreaterThanOrEqual(2);
    expect(app.shopId).toBe('910002');
    expect(app.workspace.products.every((p) => p.shopId === '910002')).toBe(true);
    await expect(workspace.cancelSync()).rejects.toThrow('Sync cancellation is available only in the native application.');
    expect(native.calls).toHaveLength(0);
  });

  it('runs a manual sync over five datasets in four steps each, in the native snapshot shape', async () => {
    const { app, workspace, timers } = setup();
    workspace.openDemo();
    const seen = [];
    const before = app.sync.snapshot.lastCompletedAt;
    await workspace.syncNow();
    await expect(workspace.syncNow()).rejects.toThrow('A sync is already running.');
    seen.push(app.sync.snapshot);
    while (timers.size > 0) {
      timers.runAll(1);
      seen.push(app.sync.snapshot);
    }
    expect(seen.every((snapshot) => parseSnapshot(snapshot) !== null)).toBe(true);
    expect(seen.length).toBe(SIMULATED_DATASETS.length * STEPS_PER_DATASET + 1);
    expect(seen[0].resources.map((r) => r.resource)).toEqual(['shop', 'products', 'orders', 'customers', 'product-media']);
    // Each dataset walks through its phases while the ones after it wait.
    expect(seen[1].resources.map((r) => r.phase)).toEqual(['downloading', 'waiting', 'waiting', 'waiting', 'waiting']);
    expect(seen[6].resources.map((r) => r.phase)).toEqual(['complete', 'applying', 'waiting', 'waiting', 'waiting']);
    const progress = seen.map((s) => (s.activeRun ?? s.lastRun).progress);
    expect(progress).toEqual([...progress].sort((a, b) => a - b));
    const last = seen.at(-1);
    expect(last.activeRun).toBeNull();
    expect(last.lastRun.status).toBe('succeeded');
    expect(last.resources.every((r) => r.phase === 'complete' && r.completed === r.total)).toBe(true);
    expect(last.lastCompletedAt).not.toBe(before);
    expect(new Set(seen.map((s) => s.revision)).size).toBe(seen.length);
  });
});
