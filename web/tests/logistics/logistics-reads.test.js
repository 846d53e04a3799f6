import { describe, expect, it } from 'vitest';
import { nextTick, reactive, ref } from 'vue';
import { lastPageOffset, useLogisticsList } from '../../src/views/logistics/useLogisticsReads.js';
import { demoLogisticsList } from '../../src/app/demo/logistics.js';

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await nextTick();
};
const shipments = (...ids) => ids.map((id) => ({ kind: 'transportation-orders', id: String(id), status: 'PENDING' }));
const ids = (read) => read.items.value.map((row) => row.id);

// A native app double: every page read waits until the test answers it.
function nativeApp({ pageSize = 50 } = {}) {
  const pending = [];
  const app = reactive({
    source: 'native', accountId: '42', shopId: '101', sync: { lastCompletedAt: null },
    preferences: { pageSize: () => pageSize },
    clients: {
      localData: {
        operationsPage: (scope, options) => new Promise((resolve, reject) => pending.push({ scope, options, resolve, reject })),
      },
    },
  });
  return { app, pending };
}

function openList(app, kind = 'transportation-orders') {
  const list = ref({ kind, listKey: `logistics-${kind}` });
  return { list, read: useLogisticsList(app, () => list.value) };
}

describe('the Logistics list, one page at a time', () => {
  it('reads the first page at the remembered size, then the page the pagination moves to', async () => {
    const { app, pending } = nativeApp({ pageSize: 50 });
    const { read } = openList(app);
    expect(pending.map((p) => p.options)).toEqual([{ kind: 'transportation-orders', limit: 50, offset: 0 }]);
    expect(pending[0].scope).toEqual({ expectedAccountId: '42', shopId: '101' });
    pending.shift().resolve({ items: shipments(1, 2), total: 200000, limit: 50, offset: 0 });
    await settle();
    expect([ids(read), read.total.value, read.loaded.value]).toEqual([['1', '2'], 200000, true]);

    read.offset.value = 50;
    await settle();
    expect(pending.map((p) => p.options)).toEqual([{ kind: 'transportation-orders', limit: 50, offset: 50 }]);
    // The rows shown stay until the next page arrives.
    expect(ids(read)).toEqual(['1', '2']);
    pending.shift().resolve({ items: shipments(51), total: 200000, limit: 50, offset: 50 });
    await settle();
    expect(ids(read)).toEqual(['51']);

    // A new size starts over at the first page (the pagination resets the offset).
    read.size.value = 200;
    read.offset.value = 0;
    await settle();
    expect(pending.map((p) => p.options)).toEqual([{ kind: 'transportation-orders', limit: 200, offset: 0 }]);
  });

  it('falls back to the last page when the list shrank below the page asked for', async () => {
    const { app, pending } = nativeApp({ pageSize: 20 });
    const { read } = openList(app);
    pending.shift().resolve({ items: shipments(1), total: 120, limit: 20, offset: 0 });
    await settle();
    read.offset.value = 100;
    await settle();
    pending.shift().resolve({ items: [], total: 45, limit: 20, offset: 100 });
    await settle();
    expect(pending.map((p) => p.options)).toEqual([{ kind: 'transportation-orders', limit: 20, offset: 40 }]);
    pending.shift().resolve({ items: shipments(41, 42, 43, 44, 45), total: 45, limit: 20, offset: 40 });
    await settle();
    expect([read.offset.value, ids(read), read.total.value]).toEqual([40, ['41', '42', '43', '44', '45'], 45]);
    // Only the fallback was read, not the same page a second time.
    expect(pending).toHaveLength(0);
  });

  it.each([
    [45, 20, 40],
    [40, 20, 20],
    [1, 50, 0],
    [0, 20, 0],
  ])('puts the last page of %i rows at %i a page at offset %i', (total, size, offset) => {
    expect(lastPageOffset(total, size)).toBe(offset);
  });

  it('drops an answer for a page that is no longer asked for', async () => {
    const { app, pending } = nativeApp();
    const { read } = openList(app);
    const first = pending.shift();
    read.offset.value = 50;
    await settle();
    pending.shift().resolve({ items: shipments(51), total: 80, limit: 50, offset: 50 });
    await settle();
    first.resolve({ items: shipments(1), total: 80, limit: 50, offset: 0 });
    await settle();
    expect(ids(read)).toEqual(['51']);
  });

  it('keeps each list on its own page and starts over for another shop', async () => {
    const { app, pending } = nativeApp();
    const { list, read } = openList(app);
    pending.shift().resolve({ items: shipments(1), total: 80, limit: 50, offset: 0 });
    await settle();
    read.offset.value = 50;
    await settle();
    pending.shift().resolve({ items: shipments(51), total: 80, limit: 50, offset: 50 });
    await settle();

    list.value = { kind: 'boxes', listKey: 'logistics-boxes' };
    await settle();
    expect(pending.shift().options).toEqual({ kind: 'boxes', limit: 50, offset: 0 });
    list.value = { kind: 'transportation-orders', listKey: 'logistics-transportation-orders' };
    await settle();
    expect(pending.shift().options).toEqual({ kind: 'transportation-orders', limit: 50, offset: 50 });

    app.shopId = '102';
    await settle();
    expect(pending.map((p) => [p.scope.shopId, p.options.offset])).toEqual([['102', 0]]);
    expect(read.offset.value).toBe(0);
  });

  // [what, the failure, the state after it]
  it.each([
    ['a failed read keeps the rows and says why', { message: 'Local records could not be loaded.' }, { rows: ['1'], error: 'Local records could not be loaded.', forbidden: false, unsynced: false, total: 80 }],
    ['a refused list empties', { code: 'sync_forbidden', message: 'Refused.' }, { rows: [], error: 'Refused.', forbidden: true, unsynced: false, total: 0 }],
    ['a list the native side does not hold reads as never synced', { message: 'Command "local_operations" not found' }, { rows: [], error: null, forbidden: false, unsynced: true, total: 0 }],
  ])('%s', async (_, failure, after) => {
    const { app, pending } = nativeApp();
    const { read } = openList(app);
    pending.shift().resolve({ items: shipments(1), total: 80, limit: 50, offset: 0 });
    await settle();
    read.reload();
    pending.shift().reject(failure);
    await settle();
    expect({ rows: ids(read), error: read.error.value, forbidden: read.forbidden.value, unsynced: read.unsynced.value, total: read.total.value }).toEqual(after);
  });

  it('reads the page again after a sync', async () => {
    const { app, pending } = nativeApp();
    const { read } = openList(app);
    pending.shift().resolve({ items: shipments(1), total: 80, limit: 50, offset: 0 });
    await settle();
    read.offset.value = 50;
    await settle();
    pending.shift().resolve({ items: shipments(51), total: 80, limit: 50, offset: 50 });
    await settle();
    app.sync.lastCompletedAt = '2026-12-18T10:00:00Z';
    await settle();
    expect(pending.map((p) => p.options.offset)).toEqual([50]);
  });
});

describe('the demo lists, paged like the native read', () => {
  it('cuts a list at the offset and limit and counts it whole', () => {
    const page = demoLogisticsList('910001', 'transportation-orders', { limit: 20, offset: 20 });
    expect(page.total).toBe(45);
    expect(page.items.map((r) => r.id)).toEqual(Array.from({ length: 20 }, (_, i) => String(7025 - i)));
    expect(demoLogisticsList('910001', 'transportation-orders', { limit: 20, offset: 40 }).items).toHaveLength(5);
  });

  it('pages the demo workspace and falls back to its last page', async () => {
    const app = reactive({ source: 'demo', accountId: 'demo', shopId: '910001', sync: { lastCompletedAt: null }, preferences: { pageSize: () => 20 } });
    const { read } = openList(app);
    expect([read.items.value.length, read.total.value]).toEqual([20, 45]);
    read.offset.value = 20;
    await settle();
    expect(ids(read)[0]).toBe('7025');
    read.offset.value = 200;
    await settle();
    expect([read.offset.value, ids(read)]).toEqual([40, ['7005', '7004', '7003', '7002', '7001']]);
  });
});
