import { describe, expect, it } from 'vitest';
import { lastSyncText, requestsText, syncStateText } from '../../src/panels/statusText.js';

const run = (status, progress = 0) => ({
  id: 'run-1', trigger: 'manual', status, progress, recordsChanged: 0, recordsDeleted: 0,
  downloadedBytes: 0, startedAt: null, completedAt: null, nextRetryAt: null, errorCode: null,
});
const row = (resource, phase, inCurrentRun = true) => ({
  resource, inCurrentRun, phase, completed: 0, total: null, pagesApplied: 0, warningCount: 0, nextRetryAt: null, errorCode: null,
});
const snapshot = (extra) => ({ activeRun: null, lastRun: null, resources: [], lastCompletedAt: null, ...extra });

describe('sync state text', () => {
  it.each([
    ['the dataset being downloaded and the run progress',
      { snapshot: snapshot({ activeRun: run('running', 0.426), resources: [row('shop', 'complete'), row('products', 'downloading')] }) },
      'Syncing products · 43%'],
    ['the next waiting dataset while a run is queued',
      { snapshot: snapshot({ activeRun: run('queued'), resources: [row('orders', 'complete', false), row('customers', 'waiting')] }) },
      'Syncing customers · 0%'],
    ['the label the demo run gives its dataset',
      { snapshot: snapshot({ activeRun: run('running', 0.3), resources: [{ ...row('products', 'downloading'), label: 'products and inventory' }] }) },
      'Syncing products and inventory · 30%'],
    ['a generic name when the run names no dataset yet',
      { snapshot: snapshot({ activeRun: run('running', 1.7) }) },
      'Syncing local data · 100%'],
    ['a failed run', { snapshot: snapshot({ lastRun: { ...run('failed'), errorCode: 'sync_server_error' } }) }, 'Sync needs attention'],
    ['a run that was only interrupted', { snapshot: snapshot({ lastRun: { ...run('failed'), errorCode: 'sync_cancelled' } }) }, 'Local workspace ready'],
    ['a partial run', { snapshot: snapshot({ lastRun: run('partial') }) }, 'Local workspace ready · some datasets need attention'],
    ['an idle workspace', { snapshot: snapshot({ lastRun: run('succeeded') }) }, 'Local workspace ready'],
    ['an idle workspace while the browser is offline', { snapshot: null, connection: 'browser-offline' }, 'Local workspace ready · offline'],
    ['a status worked out by the store', { snapshot: null, status: 'error' }, 'Sync needs attention'],
  ])('shows %s', (_label, input, expected) => {
    expect(syncStateText(input)).toBe(expected);
  });
});

describe('last sync text', () => {
  const now = Date.parse('2026-03-10T12:00:00Z');
  it.each([
    [null, 'Never synced'],
    ['not a time', 'Never synced'],
    ['2026-03-10T11:59:40Z', 'Synced just now'],
    ['2026-03-10T11:35:00Z', 'Synced 25 min ago'],
    ['2026-03-10T07:00:00Z', 'Synced 5 h ago'],
  ])('%s reads %s', (at, expected) => {
    expect(lastSyncText(at, now)).toBe(expected);
  });

  it('falls back to the calendar date after a day', () => {
    expect(lastSyncText('2026-03-01T12:00:00Z', now)).toMatch(/^Synced 2026-03-0[12]$/);
  });
});

describe('requests text', () => {
  const entry = (status) => ({ status });
  it.each([
    [[], 'No requests yet'],
    [[entry('succeeded')], 'Requests up to date'],
    [[entry('running')], 'Sending 1 request'],
    [[entry('running'), entry('running'), entry('failed')], 'Sending 2 requests'],
    [[entry('failed'), entry('succeeded')], '1 request failed'],
    [[entry('failed'), entry('failed'), entry('failed')], '3 requests failed'],
  ])('%j reads %s', (entries, expected) => {
    expect(requestsText(entries)).toBe(expected);
  });
});
