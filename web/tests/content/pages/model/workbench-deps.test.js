import { describe, expect, it, vi } from 'vitest';
import { nextTick, reactive } from 'vue';
import { workbenchDeps } from '../../../../src/views/content/pages/model/workbench.js';

const run = (id, status, completedAt = null) => ({
  id, trigger: 'manual', status, progress: 1, recordsChanged: 0, recordsDeleted: 0, downloadedBytes: 0,
  startedAt: null, completedAt, nextRetryAt: null, errorCode: null,
});
const snapshot = ({ active = null, last = null, phase = 'complete', at = '2026-12-19T10:00:00Z' }) => ({
  activeRun: active, lastRun: last, lastCompletedAt: at,
  resources: [{ resource: 'pages', inCurrentRun: true, phase }],
});

function store(syncNow) {
  return reactive({
    accountId: 'acc-1', source: 'native', connection: 'online', session: { grantedScopes: ['backoffice:page:write'] },
    sync: { snapshot: snapshot({ last: run('r0', 'succeeded', '2026-12-19T10:00:00Z') }) },
    syncNow,
  });
}

describe('workbenchDeps', () => {
  it.each([
    ['a run that completed the resource', 'succeeded', 'complete', '2026-12-19T10:05:00Z', { completed: true, checkpointAdvanced: true }],
    ['a run that failed on the resource', 'partial', 'failed', '2026-12-19T10:05:00Z', { completed: false, checkpointAdvanced: false }],
  ])('waits for the sync run and reports %s', async (_, status, phase, at, outcome) => {
    const app = store(vi.fn());
    app.syncNow.mockImplementation(async () => {
      app.sync.snapshot = snapshot({ active: run('r1', 'running'), last: app.sync.snapshot.lastRun, phase: 'downloading', at: '2026-12-19T10:00:00Z' });
      return app.sync.snapshot;
    });
    const deps = workbenchDeps({}, app);
    const waiting = deps.syncResource('pages');
    await nextTick();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(app.syncNow).toHaveBeenCalledWith({ resources: ['pages'], trigger: 'manual' });
    app.sync.snapshot = snapshot({ last: run('r1', status, at), phase, at });
    expect(await waiting).toEqual(outcome);
  });

  it('rejects when the sync cannot start, and reports a run that never ends as unconfirmed', async () => {
    const refused = workbenchDeps({}, store(async () => { throw new Error('A sync is already running.'); }));
    await expect(refused.syncResource('pages')).rejects.toThrow('A sync is already running.');
    const stuck = workbenchDeps({}, store(async () => null), { waitMs: 5 });
    expect(await stuck.syncResource('pages')).toEqual({ completed: false, checkpointAdvanced: false });
  });

  it('sends platform calls for the signed-in account and reads the environment', async () => {
    const api = { execute: vi.fn(async () => ({ result: {} })), upload: vi.fn(async () => ({ result: {} })) };
    const localData = { pageDocument: vi.fn(async () => ({ state: 'missing', document: null })) };
    const app = store(vi.fn());
    const deps = workbenchDeps({ api, localData }, app);
    await deps.execute({ operation: 'page.delete', params: { shop_id: '1', page_id: '2' }, body: {} });
    expect(api.execute.mock.calls[0][0]).toEqual({ operation: 'page.delete', params: { shop_id: '1', page_id: '2' }, body: {}, expectedAccountId: 'acc-1' });
    await deps.readPage({ accountId: 'acc-1', shopId: '1', pageId: '2' });
    expect(localData.pageDocument).toHaveBeenCalledWith({ expectedAccountId: 'acc-1', shopId: '1' }, '2');
    expect(deps.environment()).toEqual({ native: true, online: true, scopes: ['backoffice:page:write'] });
    app.connection = 'browser-offline';
    expect(deps.environment().online).toBe(false);
  });
});
