import { callNative, fail, guarded } from './errors.js';
import { isNonNegativeInteger, isPlainObject } from './checks.js';
import { ACTIVE_RUN_STATUSES, INTERRUPTION_CODES } from './syncStatus.js';

export { overallSyncStatus } from './syncStatus.js';

export const SYNC_UNAVAILABLE = 'Live sync is available only in the native Quorvane application.';
const SCOPE_INVALID = 'Sync requires a valid account and shop scope.';
const INVALID_SNAPSHOT = 'The native sync engine returned an invalid snapshot.';
const FALLBACK = 'Sync failed.';

export const SYNC_TRIGGERS = ['manual', 'scheduled', 'startup', 'reconnect', 'retry'];
export const SYNC_INTERVALS = [0, 10, 30, 60, 1440];
export const MCP_LOG_RETENTIONS = [-1, 0, 24, 168, 720];
export const SYNC_EVENTS = ['sync://progress', 'sync://completed', 'sync://failed'];
const RUN_STATUSES = ['queued', 'running', 'waiting_retry', 'succeeded', 'partial', 'failed', 'cancelled'];
const PHASES = ['waiting', 'discovering', 'downloading', 'applying', 'waiting_retry', 'complete', 'failed', 'cancelled'];
const EVENT_LEVELS = ['info', 'success', 'warning', 'error'];
const EVENT_TOKEN = /^[a-z0-9_-]+$/;
const UNREACHABLE_CODES = ['sync_network_error', 'sync_timeout', 'sync_server_error', 'sync_rate_limited'];
const PRODUCT_RESOURCES = ['categories', 'products', 'product-variants'];
const ORDER_RESOURCES = ['customers', 'baskets', 'basket-items'];

function nonEmptyText(value) {
  return typeof value === 'string' && value.trim().length > 0;
}

export function syncScope(accountId, shopId) {
  const shop = typeof shopId === 'number' && Number.isSafeInteger(shopId) ? String(shopId) : shopId;
  if (!nonEmptyText(accountId) || !nonEmptyText(shop)) fail(SCOPE_INVALID);
  return { accountId: accountId.trim(), shopId: shop.trim() };
}

export function normaliseResources(resources) {
  if (resources == null) return undefined;
  if (!Array.isArray(resources)) fail('Choose at least one sync resource.');
  const unique = [...new Set(resources.filter((r) => typeof r === 'string').map((r) => r.trim()).filter(Boolean))];
  if (unique.length === 0) fail('Choose at least one sync resource.');
  return unique;
}

export function checkPreferences(preferences) {
  if (!isPlainObject(preferences) || !SYNC_INTERVALS.includes(preferences.intervalMinutes)) {
    fail('Sync interval must be 0, 10, 30, 60, or 1440 minutes.');
  }
  if (!MCP_LOG_RETENTIONS.includes(preferences.mcpLogRetentionHours)) {
    fail('MCP log retention must be off, 24 hours, 7 days, 30 days, or forever.');
  }
  const { syncOnLaunch, syncOnReconnect, sensitiveMirrorEnabled } = preferences;
  if (![syncOnLaunch, syncOnReconnect, sensitiveMirrorEnabled].every((flag) => typeof flag === 'boolean')) {
    fail('Sync launch and reconnect preferences must be boolean values.');
  }
  return { intervalMinutes: preferences.intervalMinutes, syncOnLaunch, syncOnReconnect, mcpLogRetentionHours: preferences.mcpLogRetentionHours, sensitiveMirrorEnabled };
}

const optionalText = (value) => value == null || typeof value === 'string';
const optionalCount = (value) => value == null || isNonNegativeInteger(value);

function isRun(run) {
  return (
    isPlainObject(run) &&
    nonEmptyText(run.id) &&
    typeof run.trigger === 'string' &&
    RUN_STATUSES.includes(run.status) &&
    typeof run.progress === 'number' && run.progress >= 0 && run.progress <= 1 &&
    isNonNegativeInteger(run.recordsChanged) &&
    isNonNegativeInteger(run.recordsDeleted) &&
    isNonNegativeInteger(run.downloadedBytes) &&
    [run.startedAt, run.completedAt, run.nextRetryAt, run.errorCode].every(optionalText)
  );
}

function isResource(row) {
  return (
    isPlainObject(row) &&
    nonEmptyText(row.resource) &&
    typeof row.inCurrentRun === 'boolean' &&
    PHASES.includes(row.phase) &&
    isNonNegativeInteger(row.completed) &&
    optionalCount(row.total) &&
    isNonNegativeInteger(row.pagesApplied) &&
    isNonNegativeInteger(row.warningCount) &&
    optionalText(row.nextRetryAt) &&
    optionalText(row.errorCode)
  );
}

function isEvent(event) {
  return (
    isPlainObject(event) &&
    typeof event.id === 'string' && EVENT_TOKEN.test(event.id) &&
    typeof event.code === 'string' && EVENT_TOKEN.test(event.code) &&
    EVENT_LEVELS.includes(event.level) &&
    optionalCount(event.affectedRecords) &&
    optionalCount(event.pageOffset) &&
    typeof event.occurredAt === 'string'
  );
}

// Returns the snapshot with malformed activity events dropped, or null when
// the snapshot itself cannot be trusted.
export function parseSnapshot(value) {
  if (
    !isPlainObject(value) ||
    !nonEmptyText(value.accountId) ||
    !(nonEmptyText(value.shopId) || Number.isSafeInteger(value.shopId)) ||
    !Number.isSafeInteger(value.revision) ||
    !(value.activeRun == null || isRun(value.activeRun)) ||
    !(value.lastRun == null || isRun(value.lastRun)) ||
    !Array.isArray(value.resources) || !value.resources.every(isResource) ||
    !Array.isArray(value.events) ||
    !isNonNegativeInteger(value.localRecords) ||
    !isNonNegativeInteger(value.pendingChanges) ||
    !optionalText(value.lastCompletedAt) ||
    !optionalText(value.nextRunAt)
  ) {
    return null;
  }
  return {
    ...value,
    activeRun: value.activeRun ?? null,
    lastRun: value.lastRun ?? null,
    events: value.events.filter(isEvent),
  };
}

function inScope(snapshot, scope) {
  return snapshot.accountId === scope.accountId && String(snapshot.shopId) === scope.shopId;
}

export function createSyncClient(invoke) {
  const send = (command, request) => callNative(invoke, command, { request }, { fallback: FALLBACK, unavailable: SYNC_UNAVAILABLE });
  const snapshotOf = (answer, scope) => {
    const snapshot = parseSnapshot(answer);
    if (!snapshot || !inScope(snapshot, scope)) fail(INVALID_SNAPSHOT);
    return snapshot;
  };

  return {
    getSnapshot: (accountId, shopId) =>
      guarded(FALLBACK, async () => {
        const scope = syncScope(accountId, shopId);
        return snapshotOf(await send('get_sync_snapshot', scope), scope);
      }),
    getPreferences: (accountId, shopId) =>
      guarded(FALLBACK, async () => {
        const answer = await send('get_sync_preferences', syncScope(accountId, shopId));
        return { ...checkPreferences(answer), nextRunAt: answer.nextRunAt ?? null, updatedAt: answer.updatedAt ?? null };
      }),
    startSync: (accountId, shopId, { resources, trigger = 'manual' } = {}) =>
      guarded(FALLBACK, async () => {
        const request = syncScope(accountId, shopId);
        const list = normaliseResources(resources);
        if (list) request.resources = list;
        if (!SYNC_TRIGGERS.includes(trigger)) fail('Sync trigger is invalid.');
        request.trigger = trigger;
        return snapshotOf(await send('start_sync', request), request);
      }),
    cancelSync: (accountId, shopId, runId) =>
      guarded(FALLBACK, async () => {
        const request = syncScope(accountId, shopId);
        if (!nonEmptyText(runId)) fail('A sync run id is required for cancellation.');
        request.runId = runId.trim();
        return send('cancel_sync', request);
      }),
    updatePreferences: (accountId, shopId, preferences) =>
      guarded(FALLBACK, async () => {
        const request = { ...syncScope(accountId, shopId), ...checkPreferences(preferences) };
        const answer = await send('update_sync_preferences', request);
        return { ...checkPreferences(answer), nextRunAt: answer.nextRunAt ?? null, updatedAt: answer.updatedAt ?? null };
      }),
  };
}

export const PREFERENCES_UNREAD = 'The sync preferences of this shop could not be read.';

// One controller per account and shop. `listen(name, handler)` subscribes to
// a native event and returns (or resolves to) an unsubscribe function.
export function createSyncController({ invoke, listen, accountId, shopId, onChange = () => {} }) {
  const scope = syncScope(accountId, shopId);
  const client = createSyncClient(invoke);
  const state = { snapshot: null, preferences: null, preferencesError: null, error: null };
  const unsubscribers = [];
  let disposed = false;

  // Only a newer snapshot of this controller's own scope replaces the held one,
  // so late events and answers can never roll the view back.
  function accept(candidate) {
    const snapshot = parseSnapshot(candidate);
    if (disposed || !snapshot || !inScope(snapshot, scope)) return false;
    if (state.snapshot && snapshot.revision <= state.snapshot.revision) return false;
    state.snapshot = snapshot;
    return true;
  }

  function onEvent(name, payload) {
    if (!accept(payload)) return;
    if (name === 'sync://failed') {
      const run = state.snapshot.activeRun ?? state.snapshot.lastRun;
      state.error = run?.errorCode || FALLBACK;
    } else if (name === 'sync://completed') {
      state.error = null;
    }
    onChange(state);
  }

  return {
    state,
    accept,
    async start() {
      for (const name of SYNC_EVENTS) {
        const unsubscribe = await listen(name, (payload) => onEvent(name, payload));
        if (disposed) unsubscribe?.();
        else unsubscribers.push(unsubscribe);
      }
      // Read together, judged apart: unreadable preferences must not hide a
      // good snapshot (nor keep the start-up rule from running on it).
      const [snapshot, preferences] = await Promise.allSettled([
        client.getSnapshot(scope.accountId, scope.shopId),
        client.getPreferences(scope.accountId, scope.shopId),
      ]);
      if (disposed) return state;
      if (snapshot.status === 'fulfilled') accept(snapshot.value);
      if (preferences.status === 'fulfilled') {
        state.preferences = preferences.value;
        state.preferencesError = null;
      } else {
        state.preferencesError = preferences.reason?.message || PREFERENCES_UNREAD;
      }
      onChange(state);
      if (snapshot.status === 'rejected') throw snapshot.reason;
      return state;
    },
    async sync(options) {
      accept(await client.startSync(scope.accountId, scope.shopId, options));
      onChange(state);
      return state;
    },
    cancel(runId) {
      return client.cancelSync(scope.accountId, scope.shopId, runId);
    },
    async updatePreferences(preferences) {
      const saved = await client.updatePreferences(scope.accountId, scope.shopId, preferences);
      if (!disposed) state.preferences = saved;
      onChange(state);
      return saved;
    },
    dispose() {
      disposed = true;
      for (const unsubscribe of unsubscribers.splice(0)) unsubscribe?.();
    },
  };
}

export function resourceRowState(row) {
  if (row.phase === 'complete') return 'complete';
  if (row.phase === 'cancelled' || (row.phase === 'failed' && INTERRUPTION_CODES.includes(row.errorCode))) return 'waiting';
  if (row.phase === 'failed') return 'error';
  if (['discovering', 'downloading', 'applying', 'waiting_retry'].includes(row.phase)) return 'active';
  return 'waiting';
}

export function resourceRowDetail(row) {
  const state = resourceRowState(row);
  if (state === 'waiting' && row.phase !== 'waiting') return 'Interrupted · resumes on the next sync';
  if (state === 'error') return `Sync paused · ${row.errorCode ?? 'sync_internal_error'}`;
  if (state === 'complete') {
    const pages = `${row.pagesApplied} pages committed locally`;
    return row.warningCount > 0 ? `${pages} · ${row.warningCount} recoverable warnings` : pages;
  }
  return `${row.phase} · checkpoint advances after commit`;
}

// Which page lists must reload (or empty) after a finished run.
export function datasetsAfterRun(snapshot) {
  const reload = new Set();
  const empty = new Set();
  const run = snapshot?.lastRun;
  if (!run || !['succeeded', 'partial'].includes(run.status)) return { reload, empty };
  for (const row of snapshot.resources) {
    const dataset = PRODUCT_RESOURCES.includes(row.resource) ? 'products' : ORDER_RESOURCES.includes(row.resource) ? 'orders' : null;
    if (!dataset) continue;
    if (row.phase === 'failed' && row.errorCode === 'sync_forbidden') empty.add(dataset);
    else if (row.inCurrentRun && row.phase === 'complete') reload.add(dataset);
  }
  for (const dataset of empty) reload.delete(dataset);
  return { reload, empty };
}

// The connection status a finished run implies, or null when it says nothing.
export function connectionAfterRun(run) {
  if (!run) return null;
  if (['failed', 'partial'].includes(run.status) && UNREACHABLE_CODES.includes(run.errorCode)) return 'service-unavailable';
  if (['succeeded', 'partial'].includes(run.status)) return 'online';
  return null;
}

const WARNING_ACTIVITY = {
  sync_invalid_server_response: {
    action: 'Malformed records skipped safely',
    summary: 'Valid records were committed; skipped records will be retried from the retained checkpoint.',
  },
  sync_sensitive_payload_unavailable: { action: 'Sensitive encryption unavailable', summary: null },
};

export function activityForEvent(event) {
  if (event.level === 'warning' && WARNING_ACTIVITY[event.code]) return WARNING_ACTIVITY[event.code];
  if (event.level === 'success') return { action: 'Checkpoint committed', summary: null };
  return { action: 'Native sync diagnostic', summary: null };
}
