// The workspace of the signed-in account: its shops, the active shop and the
// records the views show, the sync controller, the connection status and the
// demo workspace. Plain JavaScript over the store object so the rules can be
// tested with a fake invoke.

import { PREVIEW_TEXTS, previewError } from '../shell/bridge.js';
import { isConnectivityFailure, errorCode } from '../shell/nativeErrors.js';
import {
  createExclusiveGuard,
  createLoadScopes,
  shopChangeAnnouncement,
  shouldSyncOnStartup,
  SHOP_CHANGE_ANNOUNCEMENT_MS,
} from '../shell/workspace.js';
import { createSyncController, datasetsAfterRun, connectionAfterRun } from '../clients/sync.js';
import { DEMO_ACCOUNT, DEMO_SHOPS, demoRecords } from './demo/data.js';
import { createSimulatedSync } from './simulatedSync.js';
import { emptyWorkspaceRecords } from './workspaceRecords.js';

export const BOOTSTRAP_MAX_PAGES = 250;

export const BOOT_TEXTS = Object.freeze({
  noShop: 'No active shop',
  ordersFailed: 'Local orders could not be loaded from this device.',
  accountChanged: 'The active account changed while its workspace was loading.',
  shops: 'The shops of this account could not be loaded.',
});

const ACTIVE_RUN = ['queued', 'running', 'waiting_retry'];

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isForbidden(reason) {
  const code = errorCode(reason);
  return code === 'sync_forbidden' || code === 'forbidden';
}

// A native side without the dataset's command answers "Command … not found";
// the list is then simply not held on this device, which the views say in
// their empty state rather than as a failure.
const NOT_BUILT = /^Command "?[a-z0-9_]+"? not found$/;

function isNotBuilt(reason) {
  const message = typeof reason === 'string' ? reason : reason?.message;
  return typeof message === 'string' && NOT_BUILT.test(message);
}

function isEmptyDataset(reason) {
  return isForbidden(reason) || isNotBuilt(reason);
}

// Shop ids are compared as text everywhere in the page.
export function normaliseShops(list) {
  if (!Array.isArray(list)) return [];
  const seen = new Set();
  const shops = [];
  for (const shop of list) {
    if (!isPlainObject(shop)) continue;
    const id = typeof shop.id === 'number' ? String(shop.id) : shop.id;
    if (typeof id !== 'string' || id.trim() === '' || seen.has(id)) continue;
    seen.add(id);
    // The name is the shop's address on the storefront domain; the title is
    // what people read. Both are kept, never one for the other.
    const name = typeof shop.name === 'string' ? shop.name.trim() : '';
    const title = (typeof shop.title === 'string' && shop.title.trim()) || name || `Shop ${id}`;
    shops.push({ ...shop, id, name, title });
  }
  return shops;
}

export function runIsActive(snapshot) {
  return Boolean(snapshot?.activeRun && ACTIVE_RUN.includes(snapshot.activeRun.status));
}

// app: the store (or a plain state object in tests).
// schedule(fn, ms) / cancelTimer: timers, replaceable in tests.
export function createWorkspace({
  app,
  invoke,
  listen,
  localData,
  preferences,
  win = null,
  schedule = (fn, ms) => setTimeout(fn, ms),
  cancelTimer = (id) => clearTimeout(id),
  createController = createSyncController,
  wrap = (value) => value,
}) {
  const scopes = createLoadScopes();
  const switchGuard = createExclusiveGuard();
  let announcementTimer = null;
  let simulated = null;
  let controller = null;

  function resetRecords() {
    Object.assign(app.workspace, emptyWorkspaceRecords());
    app.selection.product = null;
    app.selection.order = null;
    app.selection.customer = null;
  }

  function stopSync() {
    controller?.dispose();
    controller = null;
    simulated?.dispose();
    simulated = null;
    Object.assign(app.sync, { snapshot: null, controller: null, lastCompletedAt: null, preferences: null, preferencesError: null, error: null, cancelling: false });
  }

  function clear() {
    scopes.enter(null, null);
    stopSync();
    resetRecords();
    if (announcementTimer !== null) cancelTimer(announcementTimer);
    announcementTimer = null;
    app.workspace.shopChangeAnnouncement = null;
    app.workspace.switchingShop = false;
    app.shops = [];
    app.shopId = null;
    app.favouriteShopIds = [];
    app.booting = false;
  }

  const scopeOf = (ticket) => ({ expectedAccountId: ticket.accountId, shopId: ticket.shopId });

  async function loadProducts(ticket) {
    try {
      const { items, total } = await localData.products(scopeOf(ticket));
      if (!scopes.isCurrent(ticket)) return;
      Object.assign(app.workspace, { products: items, productsTotal: total, productsError: null });
    } catch (reason) {
      if (!scopes.isCurrent(ticket)) return;
      if (isEmptyDataset(reason)) Object.assign(app.workspace, { products: [], productsTotal: 0, productsError: null });
      else app.workspace.productsError = reason?.message ?? null;
    }
  }

  // The whole stored order list, read in pages up to the safe limit: the
  // Orders view filters and searches it, and Today, the palette, the rail
  // badge and the product workbench count from it. A read that fails keeps
  // the orders read before; only the newest read of a shop is taken.
  let ordersRead = 0;
  async function loadOrders(ticket) {
    const mine = ++ordersRead;
    const current = () => mine === ordersRead && scopes.isCurrent(ticket);
    app.workspace.ordersProgress = { loaded: 0, total: null };
    try {
      const { items, total } = await localData.orders(scopeOf(ticket), {
        includeOpen: true,
        onProgress: (progress) => current() && (app.workspace.ordersProgress = progress),
      });
      if (!current()) return;
      Object.assign(app.workspace, { orders: items, ordersTotal: total, ordersError: null, ordersForbidden: false, ordersMissing: false });
    } catch (reason) {
      if (!current()) return;
      if (isEmptyDataset(reason)) {
        Object.assign(app.workspace, { orders: [], ordersTotal: 0, ordersError: null, ordersForbidden: isForbidden(reason), ordersMissing: isNotBuilt(reason) });
      } else app.workspace.ordersError = BOOT_TEXTS.ordersFailed;
    } finally {
      if (current()) Object.assign(app.workspace, { ordersProgress: null, ordersLoaded: true });
    }
  }

  // The customers of the shop, for the palette's record entries.
  async function loadCustomers(ticket) {
    try {
      const { items } = await localData.customers(scopeOf(ticket));
      if (scopes.isCurrent(ticket)) app.workspace.customers = items;
    } catch {
      if (scopes.isCurrent(ticket)) app.workspace.customers = [];
    }
  }

  function emptyDataset(dataset) {
    if (dataset === 'products') Object.assign(app.workspace, { products: [], productsTotal: 0 });
    if (dataset === 'orders') Object.assign(app.workspace, { orders: [], ordersTotal: 0, ordersForbidden: true });
  }

  function applySyncState(ticket, state) {
    if (!scopes.isCurrent(ticket)) return;
    const before = app.sync.snapshot;
    const snapshot = state.snapshot;
    Object.assign(app.sync, {
      snapshot,
      preferences: state.preferences,
      preferencesError: state.preferencesError ?? null,
      lastCompletedAt: snapshot?.lastCompletedAt ?? null,
      error: state.error ?? null,
    });
    if (!runIsActive(snapshot)) app.sync.cancelling = false;
    // A run that just ended decides which lists reload and what the
    // connection status is.
    if (runIsActive(before) && !runIsActive(snapshot)) {
      const { reload, empty } = datasetsAfterRun(snapshot);
      for (const dataset of empty) emptyDataset(dataset);
      if (reload.has('products')) loadProducts(ticket);
      if (reload.has('orders')) loadOrders(ticket);
      const connection = connectionAfterRun(snapshot?.lastRun);
      if (connection && app.connection !== 'browser-offline') app.connection = connection;
    }
  }

  async function startController(ticket) {
    const started = createController({
      invoke,
      listen,
      accountId: ticket.accountId,
      shopId: ticket.shopId,
      onChange: (state) => applySyncState(ticket, state),
    });
    controller = started;
    app.sync.controller = wrap(started);
    try {
      await started.start();
    } catch (reason) {
      if (scopes.isCurrent(ticket)) app.sync.error = reason?.message ?? null;
      return;
    }
    if (!scopes.isCurrent(ticket)) return;
    const snapshot = started.state.snapshot;
    const startup = shouldSyncOnStartup({
      runActive: runIsActive(snapshot),
      online: app.connection !== 'browser-offline',
      hasCompletedSync: Boolean(snapshot?.lastCompletedAt),
      syncOnLaunch: started.state.preferences?.syncOnLaunch,
    });
    if (startup) started.sync({ trigger: 'startup' }).catch((reason) => {
      if (scopes.isCurrent(ticket)) app.sync.error = reason?.message ?? null;
    });
  }

  // Opens one shop of the native workspace: remembers it, loads its lists
  // and starts its sync controller.
  async function openNativeShop(accountId, shopId) {
    stopSync();
    resetRecords();
    const ticket = scopes.enter(accountId, shopId);
    app.shopId = shopId;
    preferences.setActiveShop(accountId, shopId);
    localData.rememberSelectedShop({ expectedAccountId: accountId, shopId }).catch(() => {
      // Only the next start-up's default shop depends on it.
    });
    // The order list and the customers may take many pages; the workspace
    // opens meanwhile and the Orders view shows how far the read has come.
    loadOrders(ticket);
    loadCustomers(ticket);
    await Promise.all([loadProducts(ticket), startController(ticket)]);
    return ticket;
  }

  async function loadShops(accountId, session) {
    if (session?.localOnly === true) {
      const list = await localData.workspaceShops(accountId);
      return normaliseShops(list.shops);
    }
    try {
      const answer = await invoke('auth_bootstrap', { maxPages: BOOTSTRAP_MAX_PAGES });
      if (!isPlainObject(answer) || !isPlainObject(answer.user) || answer.user.id !== accountId) {
        throw new Error(BOOT_TEXTS.accountChanged);
      }
      if (app.connection !== 'browser-offline') app.connection = 'online';
      return normaliseShops(answer.shops);
    } catch (reason) {
      if (!isConnectivityFailure(reason)) throw reason;
      let local;
      try {
        local = normaliseShops((await localData.workspaceShops(accountId)).shops);
      } catch {
        throw reason;
      }
      if (local.length === 0) throw reason;
      if (app.connection !== 'browser-offline') app.connection = 'service-unavailable';
      return local;
    }
  }

  // Returns {ok: true} or {ok: false, error}; never throws.
  async function boot(accountId, session) {
    clear();
    const bootTicket = scopes.enter(accountId, null);
    app.booting = true;
    try {
      const shops = await loadShops(accountId, session);
      if (!scopes.isCurrent(bootTicket)) return { ok: false, stale: true };
      app.shops = shops;
      app.favouriteShopIds = preferences.favouriteShops(accountId);
      if (shops.length === 0) {
        preferences.forgetActiveShop(accountId);
        app.shopId = null;
        app.workspace.error = BOOT_TEXTS.noShop;
        return { ok: true };
      }
      const shopId = preferences.activeShop(accountId, shops.map((shop) => shop.id));
      await openNativeShop(accountId, shopId);
      return { ok: true };
    } catch (reason) {
      if (!scopes.isCurrent(bootTicket)) return { ok: false, stale: true };
      app.workspace.error = BOOT_TEXTS.noShop;
      return { ok: false, error: reason };
    } finally {
      if (scopes.current().accountId === accountId) app.booting = false;
    }
  }

  function announceShop(shop) {
    if (announcementTimer !== null) cancelTimer(announcementTimer);
    app.workspace.shopChangeAnnouncement = shopChangeAnnouncement(shop.title);
    announcementTimer = schedule(() => {
      announcementTimer = null;
      app.workspace.shopChangeAnnouncement = null;
    }, SHOP_CHANGE_ANNOUNCEMENT_MS);
  }

  async function switchShop(shopId) {
    const id = String(shopId);
    const shop = app.shops.find((candidate) => candidate.id === id);
    if (!shop || id === app.shopId || app.workspace.switchingShop) return false;
    const result = await switchGuard.run(async () => {
      app.workspace.switchingShop = true;
      try {
        if (app.source === 'demo') openDemoShop(id);
        else if (app.source === 'native') await openNativeShop(app.accountId, id);
        else return false;
      } finally {
        app.workspace.switchingShop = false;
      }
      announceShop(shop);
      return true;
    });
    return result.started ? result.value : false;
  }

  async function reloadOrders() {
    const ticket = scopes.current();
    if (app.source !== 'native' || !ticket.shopId) return;
    await loadOrders(ticket);
  }

  async function reloadProducts() {
    const ticket = scopes.current();
    if (app.source !== 'native' || !ticket.shopId) return;
    await loadProducts(ticket);
  }

  // ---- Demo workspace -------------------------------------------------------

  function openDemoShop(shopId) {
    stopSync();
    resetRecords();
    const ticket = scopes.enter(null, shopId);
    app.shopId = shopId;
    preferences.setDemoActiveShop(shopId);
    const records = demoRecords(shopId);
    Object.assign(app.workspace, {
      products: records.products,
      productsTotal: records.products.length,
      orders: records.orders,
      ordersTotal: records.orders.length,
      ordersLoaded: true,
      customers: records.customers,
      staff: records.staff,
      approvals: records.approvals,
    });
    simulated = createSimulatedSync({
      shopId,
      schedule,
      cancelTimer,
      onChange: (snapshot) => {
        if (!scopes.isCurrent(ticket)) return;
        app.sync.snapshot = snapshot;
        app.sync.lastCompletedAt = snapshot.lastCompletedAt;
      },
    });
    app.sync.snapshot = simulated.snapshot;
    app.sync.lastCompletedAt = simulated.snapshot.lastCompletedAt;
  }

  function openDemo() {
    clear();
    app.source = 'demo';
    app.accountId = null;
    app.session = { user: { id: DEMO_ACCOUNT.id, name: DEMO_ACCOUNT.name, email: DEMO_ACCOUNT.email }, localOnly: true };
    app.accounts = [];
    app.shops = normaliseShops(DEMO_SHOPS);
    app.favouriteShopIds = preferences.favouriteShops(null);
    openDemoShop(preferences.demoActiveShop(DEMO_SHOPS.map((shop) => shop.id)));
  }

  // ---- Sync actions -----------------------------------------------------------

  async function syncNow({ resources = null, trigger = 'manual' } = {}) {
    if (app.source === 'demo') {
      if (!simulated) throw new Error('Open a shop before syncing.');
      if (simulated.running) throw new Error('A sync is already running.');
      simulated.start({ trigger });
      return app.sync.snapshot;
    }
    if (app.source !== 'native') throw previewError(PREVIEW_TEXTS.liveSync);
    if (!controller) throw new Error('Open a shop before syncing.');
    if (runIsActive(app.sync.snapshot)) throw new Error('A sync is already running.');
    const options = { trigger };
    if (Array.isArray(resources) && resources.length > 0) options.resources = resources;
    const state = await controller.sync(options);
    return state.snapshot;
  }

  async function cancelSync() {
    if (app.source !== 'native' || !controller) {
      throw previewError('Sync cancellation is available only in the native application.');
    }
    const run = app.sync.snapshot?.activeRun;
    if (!runIsActive(app.sync.snapshot) || !run) throw new Error('There is no active sync run to cancel.');
    app.sync.cancelling = true;
    try {
      return await controller.cancel(run.id);
    } catch (reason) {
      app.sync.cancelling = false;
      throw reason;
    }
  }

  // ---- Browser connectivity ---------------------------------------------------

  function onOffline() {
    app.connection = 'browser-offline';
  }

  function onOnline() {
    app.connection = 'service-unavailable';
    if (app.source === 'native' && controller && app.sync.preferences?.syncOnReconnect === true && !runIsActive(app.sync.snapshot)) {
      const ticket = scopes.current();
      controller.sync({ trigger: 'reconnect' }).catch((reason) => {
        if (scopes.isCurrent(ticket)) app.sync.error = reason?.message ?? null;
      });
    }
  }

  function watchBrowser() {
    if (!win || typeof win.addEventListener !== 'function') return () => {};
    win.addEventListener('offline', onOffline);
    win.addEventListener('online', onOnline);
    return () => {
      win.removeEventListener('offline', onOffline);
      win.removeEventListener('online', onOnline);
    };
  }

  return {
    boot,
    clear,
    switchShop,
    reloadOrders,
    reloadProducts,
    openDemo,
    syncNow,
    cancelSync,
    onOnline,
    onOffline,
    watchBrowser,
    get scopes() {
      return scopes;
    },
  };
}
