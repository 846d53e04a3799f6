import { describe, expect, it, vi } from 'vitest';
import { nextTick, reactive } from 'vue';
import { DESKTOP_ONLY, useAudience, useCachedList } from '../../src/views/marketing/useMarketingReads.js';

const settle = async () => {
  for (let i = 0; i < 8; i += 1) await nextTick();
};
const scope = { expectedAccountId: '42', shopId: '101' };

function nativeApp(localData) {
  return reactive({ source: 'native', accountId: '42', shopId: '101', sync: { lastCompletedAt: null }, clients: { localData } });
}

describe('the copies pulled on demand', () => {
  it('reads stored e-mail campaigns through their own client and notes the unopened ones', async () => {
    const emailCampaigns = vi.fn(async () => ({ items: [{ id: '1' }, { id: '' }], total: 3, unopened: 1, refreshedAt: null }));
    const read = useCachedList(nativeApp({ emailCampaigns }), 'emails', true);
    await settle();
    expect(emailCampaigns).toHaveBeenCalledWith(scope);
    expect([read.items.value.map((r) => r.id), read.unopened.value]).toEqual([['1'], 1]);
  });

  it('pulls a never-pulled partner copy once by itself, then reads it again', async () => {
    const copies = [{ items: [], total: 0, refreshedAt: null }, { items: [{ id: '7' }], total: 1, refreshedAt: '2026-12-16T18:00:00Z' }];
    const affiliates = vi.fn(async () => copies.shift());
    const refreshAffiliates = vi.fn(async () => ({ refreshedAt: '2026-12-16T18:00:00Z' }));
    const read = useCachedList(nativeApp({ affiliates, refreshAffiliates }), 'affiliates', true);
    await settle();
    expect([affiliates.mock.calls.length, refreshAffiliates.mock.calls.length]).toEqual([2, 1]);
    expect(read.items.value.map((r) => r.id)).toEqual(['7']);
    // An empty copy that was pulled is not pulled again.
    await read.reload();
    await settle();
    expect(refreshAffiliates).toHaveBeenCalledTimes(1);
  });

  it('keeps the rows and says why when a pull fails', async () => {
    const affiliates = vi.fn(async () => ({ items: [{ id: '7' }], total: 1, refreshedAt: 'then' }));
    const refreshAffiliates = vi.fn(async () => {
      throw Object.assign(new Error('The affiliate partners could not be pulled from Quorvane.'), { code: 'sync_network' });
    });
    const read = useCachedList(nativeApp({ affiliates, refreshAffiliates }), 'affiliates', true);
    await settle();
    expect(await read.refresh()).toBe(false);
    expect([read.items.value.length, read.refreshError.value]).toEqual([1, 'The affiliate partners could not be pulled from Quorvane.']);
  });

  it('refuses to pull in the demo workspace without calling anything', async () => {
    const app = reactive({ source: 'demo', accountId: 'demo', shopId: '910001', sync: {}, clients: { localData: {} } });
    const read = useCachedList(app, 'affiliates', true);
    await settle();
    expect(await read.refresh()).toBe(false);
    expect(read.refreshError.value).toBe(DESKTOP_ONLY);
  });
});

describe('the audience', () => {
  it('asks the native side for the page, search and sort shown, and again when they change', async () => {
    const streamAudience = vi.fn(async (_s, q) => ({ items: [{ id: '1' }], sources: [{ id: 's' }], total: 1, cachedTotal: 5, refreshedAt: 'then', limit: q.limit, offset: q.offset }));
    const query = reactive({ search: null, sortBy: 'created_at', sortDesc: true, limit: 20, offset: 0 });
    const read = useAudience(nativeApp({ streamAudience }), () => ({ ...query }), true);
    await settle();
    expect(streamAudience).toHaveBeenLastCalledWith(scope, { search: null, sortBy: 'created_at', sortDesc: true, limit: 20, offset: 0 });
    query.search = 'ann';
    query.sortBy = 'name';
    await settle();
    expect(streamAudience).toHaveBeenLastCalledWith(scope, { search: 'ann', sortBy: 'name', sortDesc: true, limit: 20, offset: 0 });
    expect([read.total.value, read.cachedTotal.value, read.sources.value.length]).toEqual([1, 5, 1]);
  });
});

describe('the audience for export', () => {
  // A copy of `n` matches answered page by page; `shrinkAfter` pages in,
  // the copy loses a person, as a pull during the export would do.
  const pages = (n, shrinkAfter = Infinity) => {
    let served = 0;
    return vi.fn(async (_s, q) => {
      const total = served >= shrinkAfter ? n - 1 : n;
      served += 1;
      const items = Array.from({ length: Math.max(0, Math.min(q.limit, total - q.offset)) }, (_, i) => ({ id: String(q.offset + i + 1) }));
      return { items, sources: [], total, cachedTotal: total + 10, refreshedAt: 'then', limit: q.limit, offset: q.offset };
    });
  };

  it('reads every page of the current search, in order', async () => {
    const streamAudience = pages(230);
    const read = useAudience(nativeApp({ streamAudience }), () => ({ search: 'ann', sortBy: 'name', sortDesc: false, limit: 20, offset: 40 }), false);
    const all = await read.collect();
    expect(all.people.map((p) => p.id)).toEqual(Array.from({ length: 230 }, (_, i) => String(i + 1)));
    expect([all.total, all.cachedTotal, all.filter]).toEqual([230, 240, 'ann']);
    expect(streamAudience.mock.calls.map(([, q]) => [q.search, q.sortBy, q.offset])).toEqual([['ann', 'name', 0], ['ann', 'name', 200]]);
  });

  it('fails rather than mix two copies when the copy changes between pages', async () => {
    const read = useAudience(nativeApp({ streamAudience: pages(230, 1) }), () => ({ search: null }), false);
    await expect(read.collect()).rejects.toThrow('The audience changed while it was read. Try again.');
  });
});
