import { describe, expect, it } from 'vitest';
import { nextTick, reactive, ref } from 'vue';
import { useFinanceList, useFinanceRecord } from '../../src/views/finance/useFinanceReads.js';

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await nextTick();
};
const bills = (...ids) => ids.map((id) => ({ kind: 'bills', id: String(id), status: 'Paid', hasPayment: true }));
const ids = (read) => read.items.value.map((row) => row.id).join(',');

// A native app double: every read waits until the test answers it.
function nativeApp() {
  const pending = [];
  const wait = (name) => (...args) => new Promise((resolve, reject) => pending.push({ name, args, resolve, reject }));
  const app = reactive({
    source: 'native', accountId: '42', shopId: '101', sync: { lastCompletedAt: null },
    preferences: { pageSize: () => 20 },
    clients: { localData: { operationsPage: wait('page'), canonicalDocument: wait('one'), canonicalDocuments: wait('many') } },
  });
  return { app, pending };
}

describe('a stored finance list', () => {
  it('reads a page at a time, keeps rows over a failed read and empties a refused list', async () => {
    const { app, pending } = nativeApp();
    const list = ref({ kind: 'bills', listKey: 'finance-bills' });
    const read = useFinanceList(app, () => list.value);
    expect(pending[0].args[1]).toEqual({ kind: 'bills', limit: 20, offset: 0 });
    pending.shift().resolve({ items: bills(3, 2), total: 45 });
    await settle();
    expect([ids(read), read.total.value]).toEqual(['3,2', 45]);

    read.offset.value = 20;
    await settle();
    expect(pending[0].args[1]).toEqual({ kind: 'bills', limit: 20, offset: 20 });
    pending.shift().reject(new Error('Local records could not be loaded.'));
    await settle();
    expect([ids(read), read.error.value]).toEqual(['3,2', 'Local records could not be loaded.']);

    app.sync.lastCompletedAt = 'later';
    await settle();
    pending.shift().reject(Object.assign(new Error('Forbidden.'), { code: 'sync_forbidden' }));
    await settle();
    expect([ids(read), read.forbidden.value]).toEqual(['', true]);
  });

  it('drops the late answer of the list it left', async () => {
    const { app, pending } = nativeApp();
    const list = ref({ kind: 'bills', listKey: 'finance-bills' });
    const read = useFinanceList(app, () => list.value);
    list.value = { kind: 'vats', listKey: 'finance-vats' };
    await settle();
    const [old, current] = pending;
    current.resolve({ items: [{ kind: 'vats', id: '9', label: 'AT' }], total: 1 });
    await settle();
    old.resolve({ items: bills(1), total: 1 });
    await settle();
    expect(ids(read)).toBe('9');
  });
});

describe('the stored record of a row', () => {
  it('reads a bill by id and other kinds from their whole list', async () => {
    const { app, pending } = nativeApp();
    const resource = ref('bills');
    const id = ref('81');
    const record = useFinanceRecord(app, { resource: () => resource.value, id: () => id.value });
    expect([pending[0].name, pending[0].args.slice(1)]).toEqual(['one', ['bills', '81']]);
    pending.shift().resolve({ state: 'ready', document: { id: 81, price: '5' } });
    await settle();
    expect(record.document.value).toEqual({ id: 81, price: '5' });

    resource.value = 'vats';
    id.value = '7';
    await settle();
    expect([pending[0].name, pending[0].args[1]]).toEqual(['many', 'vats']);
    pending.shift().resolve({ items: [{ id: 6 }], total: 2, unopened: 1 });
    await settle();
    // Not among the records that opened, and some did not: it may be one of them.
    expect(record.state.value).toBe('unopened');
  });
});
