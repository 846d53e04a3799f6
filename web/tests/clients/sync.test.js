import { describe, expect, it, vi } from 'vitest';
import {
  createSyncClient, createSyncController, datasetsAfterRun, overallSyncStatus, parseSnapshot,
  resourceRowDetail, resourceRowState, connectionAfterRun,
} from '../../src/clients/sync.js';

const run = (status, errorCode = null) => ({
  id: 'run-1', trigger: 'manual', status, progress: 1, recordsChanged: 0, recordsDeleted: 0,
  downloadedBytes: 0, startedAt: null, completedAt: null, nextRetryAt: null, errorCode,
});
const row = (resource, phase, extra = {}) => ({
  resource, inCurrentRun: true, phase, completed: 0, total: null, pagesApplied: 3, warningCount: 0,
  nextRetryAt: null, errorCode: null, ...extra,
});
const snapshot = (extra = {}) => ({
  accountId: 'acc', shopId: '5', revision: 1, activeRun: null, lastRun: null, resources: [], events: [],
  localRecords: 0, pendingChanges: 0, lastCompletedAt: null, nextRunAt: null, ...extra,
});
const prefs = { intervalMinutes: 30, syncOnLaunch: true, syncOnReconnect: false, mcpLogRetentionHours: 24, sensitiveMirrorEnabled: false };

describe('sync requests', () => {
  it('trims and de-duplicates resources', async () => {
    const invoke = vi.fn(async () => snapshot());
    await createSyncClient(invoke).startSync(' acc ', 5, { resources: [' products ', 'products'], trigger: 'manual' });
    expect(invoke).toHaveBeenCalledWith('start_sync', { request: { accountId: 'acc', shopId: '5', resources: ['products'], trigger: 'manual' } });
  });

  it.each([
    ['an empty scope', (c) => c.getSnapshot(' ', '5'), 'Sync requires a valid account and shop scope.'],
    ['no resources', (c) => c.startSync('acc', '5', { resources: ['  '] }), 'Choose at least one sync resource.'],
    ['an unknown trigger', (c) => c.startSync('acc', '5', { trigger: 'boot' }), 'Sync trigger is invalid.'],
    ['no run id', (c) => c.cancelSync('acc', '5', ''), 'A sync run id is required for cancellation.'],
    ['a 15 minute interval', (c) => c.updatePreferences('acc', '5', { ...prefs, intervalMinutes: 15 }), 'Sync interval must be 0, 10, 30, 60, or 1440 minutes.'],
    ['a 48 hour retention', (c) => c.updatePreferences('acc', '5', { ...prefs, mcpLogRetentionHours: 48 }), 'MCP log retention must be off, 24 hours, 7 days, 30 days, or forever.'],
    ['a text flag', (c) => c.updatePreferences('acc', '5', { ...prefs, syncOnLaunch: 'true' }), 'Sync launch and reconnect preferences must be boolean values.'],
  ])('refuses %s before sending', async (_label, call, message) => {
    const invoke = vi.fn();
    await expect(call(createSyncClient(invoke))).rejects.toThrow(message);
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['another shop', snapshot({ shopId: '6' })],
    ['a fractional revision', snapshot({ revision: 1.5 })],
    ['an unknown run status', snapshot({ lastRun: run('paused') })],
    ['progress above 1', snapshot({ activeRun: { ...run('running'), progress: 1.2 } })],
    ['an unknown phase', snapshot({ resources: [row('products', 'sleeping')] })],
  ])('refuses a snapshot with %s', async (_label, answer) => {
    await expect(createSyncClient(async () => answer).getSnapshot('acc', '5')).rejects.toThrow('The native sync engine returned an invalid snapshot.');
  });

  it('keeps only well formed events', () => {
    const good = { id: 'e-1', code: 'sync_page_committed', level: 'success', affectedRecords: 2, pageOffset: 0, occurredAt: 't' };
    const parsed = parseSnapshot(snapshot({ events: [good, { ...good, id: 'E 1' }, { ...good, level: 'debug' }] }));
    expect(parsed.events).toEqual([good]);
  });
});

describe('sync controller', () => {
  function setup() {
    const handlers = {};
    const listen = vi.fn(async (name, handler) => { handlers[name] = handler; return () => delete handlers[name]; });
    const invoke = vi.fn(async (command) => (command === 'get_sync_snapshot' ? snapshot({ revision: 5 }) : prefs));
    const controller = createSyncController({ invoke, listen, accountId: 'acc', shopId: '5' });
    return { handlers, controller };
  }

  it.each([
    ['a lower revision', snapshot({ revision: 4, localRecords: 9 }), 5],
    ['the same revision', snapshot({ revision: 5, localRecords: 9 }), 5],
    ['another shop', snapshot({ revision: 9, shopId: '6' }), 5],
    ['a malformed payload', { ...snapshot({ revision: 9 }), resources: null }, 5],
    ['a higher revision', snapshot({ revision: 6 }), 6],
  ])('on a progress event with %s holds revision %i', async (_label, payload, revision) => {
    const { handlers, controller } = setup();
    await controller.start();
    handlers['sync://progress'](payload);
    expect(controller.state.snapshot.revision).toBe(revision);
  });

  it.each([
    [snapshot({ revision: 6, lastRun: run('failed', 'sync_timeout') }), 'sync_timeout'],
    [snapshot({ revision: 6, lastRun: run('failed') }), 'Sync failed.'],
  ])('takes the error of a failed event from its run', async (payload, error) => {
    const { handlers, controller } = setup();
    await controller.start();
    handlers['sync://failed'](payload);
    expect(controller.state.error).toBe(error);
  });

  // The snapshot and the preferences are read together but fail apart: a
  // good snapshot stays whatever the preferences do, and only a failed
  // snapshot fails the start.
  it.each([
    ['both read', null, null, 5, prefs, null],
    ['unreadable preferences', null, { code: 'sync_database_error', message: 'The settings table is locked.' }, 5, null, 'The settings table is locked.'],
    ['an unreadable snapshot', { code: 'sync_database_error', message: 'No snapshot.' }, null, null, prefs, null],
  ])('starts with %s', async (_label, snapshotFailure, preferencesFailure, revision, preferences, preferencesError) => {
    const invoke = vi.fn(async (command) => {
      if (command === 'get_sync_snapshot') {
        if (snapshotFailure) throw snapshotFailure;
        return snapshot({ revision: 5 });
      }
      if (preferencesFailure) throw preferencesFailure;
      return prefs;
    });
    const changes = [];
    const controller = createSyncController({ invoke, listen: async () => () => {}, accountId: 'acc', shopId: '5', onChange: (state) => changes.push({ ...state }) });
    const started = controller.start();
    if (snapshotFailure) await expect(started).rejects.toMatchObject({ message: 'No snapshot.' });
    else await started;
    expect(controller.state.snapshot?.revision ?? null).toBe(revision);
    if (preferences) expect(controller.state.preferences).toMatchObject(preferences);
    else expect(controller.state.preferences).toBeNull();
    expect(controller.state.preferencesError).toBe(preferencesError);
    expect(changes).toHaveLength(1);
  });

  it('unsubscribes on dispose', async () => {
    const { handlers, controller } = setup();
    await controller.start();
    controller.dispose();
    expect(Object.keys(handlers)).toEqual([]);
  });
});

describe('sync presentation', () => {
  it.each([
    [row('products', 'complete'), 'complete', '3 pages committed locally'],
    [row('products', 'complete', { warningCount: 2 }), 'complete', '3 pages committed locally · 2 recoverable warnings'],
    [row('products', 'failed', { errorCode: 'interrupted_previous_process' }), 'waiting', 'Interrupted · resumes on the next sync'],
    [row('products', 'cancelled'), 'waiting', 'Interrupted · resumes on the next sync'],
    [row('products', 'failed', { errorCode: 'sync_forbidden' }), 'error', 'Sync paused · sync_forbidden'],
    [row('products', 'downloading'), 'active', 'downloading · checkpoint advances after commit'],
  ])('resource row %j is %s', (resource, state, detail) => {
    expect(resourceRowState(resource)).toBe(state);
    expect(resourceRowDetail(resource)).toBe(detail);
  });

  it.each([
    [{ activeRun: run('waiting_retry'), lastRun: run('failed', 'sync_timeout') }, true, 'syncing'],
    [{ lastRun: run('failed', 'sync_timeout') }, true, 'error'],
    [{ lastRun: run('failed', 'sync_cancelled') }, true, 'idle'],
    [{ lastRun: run('cancelled') }, false, 'offline'],
    [{ lastRun: run('partial') }, true, 'warning'],
    [{ lastRun: run('succeeded') }, false, 'offline'],
  ])('status of %j (online %s) is %s', (extra, online, status) => {
    expect(overallSyncStatus(snapshot(extra), { online })).toBe(status);
  });

  it('reloads lists whose resources completed and empties forbidden ones', () => {
    const result = datasetsAfterRun(snapshot({
      lastRun: run('partial'),
      resources: [row('product-variants', 'complete'), row('baskets', 'failed', { errorCode: 'sync_forbidden' }), row('customers', 'complete')],
    }));
    expect([...result.reload]).toEqual(['products']);
    expect([...result.empty]).toEqual(['orders']);
    expect(datasetsAfterRun(snapshot({ lastRun: run('failed'), resources: [row('products', 'complete')] })).reload.size).toBe(0);
  });

  it.each([
    [run('failed', 'sync_rate_limited'), 'service-unavailable'],
    [run('partial', 'sync_server_error'), 'service-unavailable'],
    [run('partial'), 'online'],
    [run('failed', 'sync_forbidden'), null],
  ])('run %j leaves the connection %s', (finished, connection) => {
    expect(connectionAfterRun(finished)).toBe(connection);
  });
});
