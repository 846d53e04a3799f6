import { describe, expect, it, vi } from 'vitest';
import {
  REFRESH_DONE, REFRESH_FAILED, REFRESH_SYNCING, createWriteRefresh, refreshBaseline, refreshState,
} from '../../src/views/shared/writeRefresh.js';

const run = (id, status, extra = {}) => ({
  id, trigger: 'manual', status, progress: 0.5, recordsChanged: 0, recordsDeleted: 0, downloadedBytes: 0,
  startedAt: null, completedAt: null, nextRetryAt: null, errorCode: null, ...extra,
});
const row = (resource, phase, extra = {}) => ({
  resource, inCurrentRun: true, phase, completed: 0, total: null, pagesApplied: 1, warningCount: 0,
  nextRetryAt: null, errorCode: null, ...extra,
});
const snapshot = (extra) => ({ activeRun: null, lastRun: null, resources: [], lastCompletedAt: null, ...extra });

// Before the write: an earlier run finished at 10:00 with "shop" complete.
const before = snapshot({ lastRun: run('old', 'succeeded'), resources: [row('shop', 'complete', { inCurrentRun: false })], lastCompletedAt: '2026-03-10T10:00:00Z' });
const LATER = '2026-03-10T10:05:00Z';

describe('write-then-refresh state', () => {
  const baseline = refreshBaseline(before);
  it.each([
    ['no new run has started: the old completion does not count', before, REFRESH_SYNCING],
    ['the new run is still working on the resource', snapshot({ activeRun: run('new', 'running'), lastRun: run('old', 'succeeded'), resources: [row('shop', 'downloading')], lastCompletedAt: before.lastCompletedAt }), REFRESH_SYNCING],
    ['the resource finished but the run has not committed its checkpoint', snapshot({ activeRun: run('new', 'running'), resources: [row('shop', 'complete')], lastCompletedAt: before.lastCompletedAt }), REFRESH_SYNCING],
    ['the run finished with the resource complete and a newer checkpoint', snapshot({ lastRun: run('new', 'succeeded'), resources: [row('shop', 'complete')], lastCompletedAt: LATER }), REFRESH_DONE],
    ['a partial run that still completed the resource', snapshot({ lastRun: run('new', 'partial'), resources: [row('shop', 'complete')], lastCompletedAt: LATER }), REFRESH_DONE],
    ['the resource failed during the run', snapshot({ activeRun: run('new', 'running'), resources: [row('shop', 'failed', { errorCode: 'sync_server_error' })] }), REFRESH_FAILED],
    ['the resource was cancelled during the run', snapshot({ activeRun: run('new', 'running'), resources: [row('shop', 'cancelled')] }), REFRESH_FAILED],
    ['a stale failure of a row outside the current run is ignored', snapshot({ activeRun: run('new', 'running'), resources: [row('shop', 'failed', { inCurrentRun: false })] }), REFRESH_SYNCING],
    ['the run failed', snapshot({ lastRun: run('new', 'failed', { errorCode: 'sync_network_error' }), resources: [row('shop', 'complete')], lastCompletedAt: LATER }), REFRESH_FAILED],
    ['the run was cancelled', snapshot({ lastRun: run('new', 'cancelled'), resources: [row('shop', 'complete')], lastCompletedAt: LATER }), REFRESH_FAILED],
    ['the run finished without the resource', snapshot({ lastRun: run('new', 'succeeded'), resources: [], lastCompletedAt: LATER }), REFRESH_FAILED],
    ['the run finished but the checkpoint did not advance', snapshot({ lastRun: run('new', 'succeeded'), resources: [row('shop', 'complete')], lastCompletedAt: before.lastCompletedAt }), REFRESH_FAILED],
    ['the run finished in the same second as the one before: its own completion is the checkpoint', snapshot({ lastRun: run('new', 'succeeded', { completedAt: before.lastCompletedAt }), resources: [row('shop', 'complete')], lastCompletedAt: before.lastCompletedAt }), REFRESH_DONE],
    ['a run whose completion is not the checkpoint did not advance it', snapshot({ lastRun: run('new', 'partial', { completedAt: LATER, errorCode: 'sync_network_error' }), resources: [row('shop', 'complete')], lastCompletedAt: before.lastCompletedAt }), REFRESH_FAILED],
  ])('%s', (_label, current, expected) => {
    expect(refreshState({ resources: ['shop'], baseline, snapshot: current })).toBe(expected);
  });

  it('waits for every resource of the write', () => {
    const current = snapshot({ lastRun: run('new', 'succeeded'), resources: [row('shop', 'complete'), row('menus', 'waiting')], lastCompletedAt: LATER });
    expect(refreshState({ resources: ['shop', 'menus'], baseline, snapshot: current })).toBe(REFRESH_FAILED);
    expect(refreshState({ resources: ['shop'], baseline, snapshot: current })).toBe(REFRESH_DONE);
  });

  it('counts the first checkpoint of a shop that never synced as advanced', () => {
    const fresh = refreshBaseline(snapshot({}));
    const current = snapshot({ lastRun: run('new', 'succeeded'), resources: [row('shop', 'complete')], lastCompletedAt: LATER });
    expect(refreshState({ resources: ['shop'], baseline: fresh, snapshot: current })).toBe(REFRESH_DONE);
  });
});

describe('write-then-refresh tracker', () => {
  function setup(syncNow) {
    let current = before;
    const changes = [];
    const refresh = createWriteRefresh({ syncNow, currentSnapshot: () => current, onChange: (t) => changes.push(t.state) });
    return { refresh, changes, set: (next) => { current = next; } };
  }

  it('starts a manual sync of the changed resources and follows the snapshots to the end', async () => {
    const syncNow = vi.fn(async () => ({ snapshot: snapshot({ activeRun: run('new', 'queued'), lastRun: run('old', 'succeeded'), resources: before.resources, lastCompletedAt: before.lastCompletedAt }) }));
    const { refresh, set } = setup(syncNow);
    const tracker = refresh.track({ resources: [' shop ', 'shop', 'menus'] });
    await vi.waitFor(() => expect(syncNow).toHaveBeenCalledWith({ resources: ['shop', 'menus'], trigger: 'manual' }));
    await Promise.resolve();
    expect(tracker.state).toBe(REFRESH_SYNCING);

    set(snapshot({ lastRun: run('new', 'succeeded'), resources: [row('shop', 'complete'), row('menus', 'complete')], lastCompletedAt: LATER }));
    refresh.update();
    expect(tracker.state).toBe(REFRESH_DONE);
    expect(refresh.latest).toBe(tracker);
  });

  it('follows the run the sync request answered with, even one already running', async () => {
    const running = snapshot({ activeRun: run('old', 'running'), resources: [row('shop', 'waiting')], lastCompletedAt: before.lastCompletedAt });
    const syncNow = vi.fn(async () => running);
    const { refresh, set } = setup(syncNow);
    set(running);
    const tracker = refresh.track({ resources: ['shop'] });
    await vi.waitFor(() => expect(tracker.baseline.targetRunId).toBe('old'));
    set(snapshot({ lastRun: run('old', 'succeeded'), resources: [row('shop', 'complete')], lastCompletedAt: LATER }));
    refresh.update();
    expect(tracker.state).toBe(REFRESH_DONE);
  });

  it('reports a refused sync as failed with its reason, and a settled write never changes again', async () => {
    const syncNow = vi.fn(async () => { throw new Error('A sync is already running.'); });
    const { refresh, set, changes } = setup(syncNow);
    const tracker = refresh.track({ resources: ['shop'] });
    await vi.waitFor(() => expect(tracker.state).toBe(REFRESH_FAILED));
    expect(tracker.error).toBe('A sync is already running.');
    set(snapshot({ lastRun: run('new', 'succeeded'), resources: [row('shop', 'complete')], lastCompletedAt: LATER }));
    refresh.update();
    expect(tracker.state).toBe(REFRESH_FAILED);
    expect(changes).toEqual([REFRESH_SYNCING, REFRESH_FAILED]);
  });

  it('fails a write that names no resource without starting a sync', () => {
    const syncNow = vi.fn();
    const { refresh } = setup(syncNow);
    expect(refresh.track({ resources: ['  '] }).state).toBe(REFRESH_FAILED);
    expect(syncNow).not.toHaveBeenCalled();
  });
});
