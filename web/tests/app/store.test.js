import { describe, expect, it } from 'vitest';
import { createAppStore, runningBuild } from '../../src/app/store.js';
import { visiblePaletteEntries } from '../../src/frame/paletteModel.js';
import { pageRange } from '../../src/views/paging.js';
import { createDraftGuard } from '../../src/views/shared/useDraftGuard.js';
import { fakeNative, memoryStorage, session } from './fakes.js';

// A window with or without the desktop bridge, and nothing else the store
// would touch outside of what the test looks at.
function fakeWindow({ native = null, storage = memoryStorage() } = {}) {
  const win = {
    navigator: { language: 'en-GB', onLine: true },
    localStorage: storage,
    innerWidth: 1280,
    addEventListener() {},
    removeEventListener() {},
  };
  if (native) win.__QUORVANE_IPC__ = { invoke: native.invoke, listen: native.listen };
  return win;
}

describe('the store in browser preview', () => {
  it('starts signed out, opens the demo, and refuses writes before anything is sent', async () => {
    const app = createAppStore({ win: fakeWindow() });
    await app.init();
    expect(app.authState).toBe('signed-out');
    expect(app.openDemo()).toBe(true);
    expect(app).toMatchObject({ authState: 'signed-in', source: 'demo' });
    expect(app.activeShop?.name).toBeTruthy();
    expect(() => app.requireDesktop()).toThrow('This action is available only in the desktop application.');
    expect(app.announcement).toBe('Local workspace is ready.');
    await expect(app.cancelSync()).rejects.toThrow('Sync cancellation is available only in the native application.');
  });

  it('opens the demo asked for before the workspace has loaded, once it has', async () => {
    const app = createAppStore({ win: fakeWindow() });
    await expect(app.openDemo()).resolves.toBe(true);
    expect(app).toMatchObject({ authState: 'signed-in', source: 'demo' });
    expect(app.activeShop?.name).toBeTruthy();
  });

  it('goes offline when the browser did so while the workspace loaded', async () => {
    const win = fakeWindow();
    const app = createAppStore({ win });
    expect(app.connection).toBe('online');
    win.navigator.onLine = false;
    await app.init();
    expect(app.connection).toBe('browser-offline');
  });

  it('remembers a chosen sub-section and ignores unknown ones', async () => {
    const storage = memoryStorage({ 'quorvane:sub-sections': JSON.stringify({ orders: 'gone', products: 'badges' }) });
    const app = createAppStore({ win: fakeWindow({ storage }) });
    expect(app.currentSubSection('orders')).toBe('all');
    expect(app.currentSubSection('products')).toBe('badges');
    expect(await app.openSubSection('orders', 'returns')).toBe(true);
    expect(await app.openSubSection('orders', 'nope')).toBe(false);
    expect(app.viewId).toBe('orders');
    expect(JSON.parse(storage.getItem('quorvane:sub-sections'))).toEqual({ products: 'badges', orders: 'returns' });
  });

  it('lets a view guard refuse a sub-section change', async () => {
    const app = createAppStore({ win: fakeWindow() });
    app.installSubSectionGuard('products', () => false);
    expect(await app.openSubSection('products', 'inventory')).toBe(false);
    expect(app.currentSubSection('products')).toBe('list');
  });

  // Two editors of one view, one with unsaved edits: each answer to the
  // question and what it leaves behind.
  it.each([
    { answer: 'stay', saveOk: true, moved: false, discarded: false, saved: false },
    { answer: 'discard', saveOk: true, moved: true, discarded: true, saved: false },
    { answer: 'save', saveOk: true, moved: true, discarded: false, saved: true },
    { answer: 'save', saveOk: false, moved: false, discarded: false, saved: true },
  ])('asks before a sub-section change drops unsaved edits: $answer (save ok: $saveOk)', async ({ answer, saveOk, moved, discarded, saved }) => {
    const app = createAppStore({ win: fakeWindow() });
    const done = { discarded: false, saved: false };
    const clean = createDraftGuard(app, { subject: 'The blog', dirty: () => false, save: async () => true, discard() {} });
    const edited = createDraftGuard(app, {
      subject: () => 'The page “Spring”',
      dirty: () => !done.discarded,
      save: async () => {
        done.saved = true;
        return saveOk;
      },
      discard: () => (done.discarded = true),
    });
    app.installSubSectionGuard('content', clean);
    app.installSubSectionGuard('content', edited);
    const switching = app.openSubSection('content', 'popups');
    await Promise.resolve();
    await Promise.resolve();
    expect(app.ui.leaveQuestion?.subject).toBe('The page “Spring”');
    app.answerLeave(answer);
    expect(await switching).toBe(moved);
    expect(app.ui.leaveQuestion).toBeNull();
    expect(app.currentSubSection('content')).toBe(moved ? 'popups' : 'pages');
    expect(done).toEqual({ discarded, saved });
  });

  it('switches without a question once the edited editor has gone', async () => {
    const app = createAppStore({ win: fakeWindow() });
    const uninstall = app.installSubSectionGuard('content', createDraftGuard(app, { subject: 'x', dirty: () => true, save: async () => true, discard() {} }));
    uninstall();
    expect(await app.openSubSection('content', 'menus')).toBe(true);
    expect(app.ui.leaveQuestion).toBeNull();
  });
});

describe('the store with the desktop bridge', () => {
  it('marks the service unavailable on a reachability failure and online on the next success', async () => {
    const native = fakeNative({
      ping: () => 'pong',
      down: () => Promise.reject({ code: 'sync_network_error', message: 'No network.', retryable: true }),
      refused: () => Promise.reject({ code: 'sync_invalid_request', message: 'Bad request.', retryable: false }),
    });
    const app = createAppStore({ win: fakeWindow({ native }) });
    await expect(app.invoke('down', {})).rejects.toMatchObject({ code: 'sync_network_error' });
    expect(app.connection).toBe('service-unavailable');
    await expect(app.invoke('refused', {})).rejects.toBeTruthy();
    expect(app.connection).toBe('service-unavailable');
    await app.invoke('ping', {});
    expect(app.connection).toBe('online');
  });

  it('finds the shop\'s stored customers in the palette', async () => {
    const page = (request, items) => ({ accountId: request.expectedAccountId, shopId: request.shopId, total: items.length, limit: request.limit, offset: request.offset, items });
    const native = fakeNative({
      auth_session: session('8'),
      auth_accounts: { activeAccountId: '8', accounts: [] },
      auth_bootstrap: { user: { id: '8' }, shops: [{ id: '101', name: 'north', title: 'North' }], total: 1 },
      auth_trace: [],
      local_customers: ({ request }) => page(request, [{ id: '31', name: 'Ada Holt' }, { id: '32', name: null }]),
    });
    const app = createAppStore({ win: fakeWindow({ native }) });
    await app.init();
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
    const found = (query) => visiblePaletteEntries(app, query).filter((e) => e.record).map((e) => [e.id, e.label]);
    expect(found('holt')).toEqual([['open-customer:31@8/101', 'Ada Holt']]);
    expect(found('customer 32')).toEqual([['open-customer:32@8/101', 'Customer 32']]);
  });

  it('shows the snapshot and runs the start-up sync when the sync preferences cannot be read', async () => {
    const snapshot = { accountId: '8', shopId: '101', revision: 3, activeRun: null, lastRun: null, resources: [], events: [],
      localRecords: 12, pendingChanges: 0, lastCompletedAt: null, nextRunAt: null };
    const native = fakeNative({
      auth_session: session('8'),
      auth_accounts: { activeAccountId: '8', accounts: [] },
      auth_bootstrap: { user: { id: '8' }, shops: [{ id: '101', name: 'north', title: 'North' }], total: 1 },
      auth_trace: [],
      get_sync_snapshot: snapshot,
      get_sync_preferences: () => Promise.reject({ code: 'sync_database_error', message: 'The settings table is locked.' }),
      start_sync: { ...snapshot, revision: 4 },
    });
    const app = createAppStore({ win: fakeWindow({ native }) });
    await app.init();
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
    expect(app.sync.snapshot?.localRecords).toBe(12);
    expect(app.sync.preferences).toBeNull();
    expect(app.sync.preferencesError).toBe('The settings table is locked.');
    expect(native.calls.filter((c) => c.command === 'start_sync').map((c) => c.args.request.trigger)).toEqual(['startup']);
  });

  it('clears the session state when the last account signs out', async () => {
    const native = fakeNative({
      auth_session: session('8'),
      auth_accounts: { activeAccountId: '8', accounts: [] },
      auth_bootstrap: { user: { id: '8' }, shops: [], total: 0 },
      auth_logout: { success: true, activeSession: null },
      auth_trace: [],
    });
    const app = createAppStore({ win: fakeWindow({ native }) });
    await app.init();
    expect(app).toMatchObject({ authState: 'signed-in', source: 'native', shopId: null });
    app.openView('settings');
    app.activity.begin({ operation: 'shop.edit', retryPolicy: 'none', trace: {} });
    expect(app.activityEntries).toHaveLength(1);
    await app.auth.signOut();
    expect(app).toMatchObject({ authState: 'signed-out', source: null, viewId: 'overview', tabs: ['overview'] });
    expect(app.activityEntries).toEqual([]);
  });
});

describe('the update state in the store', () => {
  const updateState = (revision, extra = {}) => ({
    revision, deferred: false, identity: { version: '0.4.2', build: 3, channel: 'alpha' }, check: 'idle', transfer: 'idle',
    release: null, error: null, installationBlock: null, downloadedBytes: 0, totalBytes: null, lastCheckedAt: null, retryAt: null, ...extra,
  });

  it('is the web-preview state without a bridge', () => {
    const app = createAppStore({ win: fakeWindow() });
    expect(app.updateState).toMatchObject({ installationBlock: 'unsupported_in_web_preview' });
  });

  it('follows the events once the frame watches it, subscribed once', async () => {
    const native = fakeNative({ update_get_state: () => updateState(2) });
    const app = createAppStore({ win: fakeWindow({ native }) });
    await app.watchUpdates();
    await app.watchUpdates();
    expect(app.updateState.revision).toBe(2);
    native.emit('desktop-update-state', updateState(3, { check: 'checking' }));
    expect(app.updateState).toMatchObject({ revision: 3, check: 'checking' });
    // A late, older event does not roll the state back.
    native.emit('desktop-update-state', updateState(1, { check: 'error', error: 'offline' }));
    expect(app.updateState.revision).toBe(3);
    expect(native.commands()).toEqual(['update_get_state', 'update_get_state']);
  });

  it('gives the running build from the configuration, else from the state\'s identity', () => {
    expect(runningBuild({ config: { appBuild: '12' }, updateState: updateState(1) })).toBe('12');
    expect(runningBuild({ config: { appBuild: null }, updateState: updateState(1) })).toBe('3');
    expect(runningBuild({ config: { appBuild: null }, updateState: updateState(1, { identity: { version: '0.4.2', build: null, channel: 'alpha' } }) })).toBeNull();
    expect(runningBuild({ config: {}, updateState: null })).toBeNull();
  });

  it('keeps going when the first read fails', async () => {
    const native = fakeNative({ update_get_state: () => Promise.reject('check_failed') });
    const app = createAppStore({ win: fakeWindow({ native }) });
    await expect(app.watchUpdates()).resolves.toBeNull();
    native.emit('desktop-update-state', updateState(1));
    expect(app.updateState.revision).toBe(1);
  });
});

describe('the command palette list', () => {
  const state = {
    source: 'demo',
    accountId: null,
    shopId: '1',
    viewId: 'orders',
    shops: [{ id: '1', name: 'One' }, { id: '2', name: 'Two' }],
    accounts: [],
    workspace: { products: [{ id: 5, title: 'Jasmine tea' }], orders: [{ id: '9', reference: 'A-9', customerName: 'Jas Patel' }], customers: [] },
  };

  it('offers records only while searching, ahead of the fixed groups', () => {
    expect(visiblePaletteEntries(state, '').some((e) => e.record)).toBe(false);
    const found = visiblePaletteEntries(state, 'jas');
    expect(found.map((e) => e.id)).toEqual(['open-product:5@demo/1', 'open-order:9@demo/1']);
  });

  it('keeps the groups in their order and matches every typed word', () => {
    const groups = [...new Set(visiblePaletteEntries(state, '').map((e) => e.group))];
    expect(groups).toEqual(['Navigation', 'Sections', 'Shops', 'Accounts', 'AI & MCP', 'Workspace', 'View', 'Local data']);
    expect(visiblePaletteEntries(state, 'sync orders').map((e) => e.label)).toEqual(['Sync orders']);
  });
});

describe('the page range', () => {
  it.each([
    [0, 20, 143, '1–20 of 143'],
    [140, 20, 143, '141–143 of 143'],
    [0, 50, 0, '0 of 0'],
  ])('offset %i, size %i, total %i reads %s', (offset, size, total, text) => {
    expect(pageRange(offset, size, total)).toBe(text);
  });
});
