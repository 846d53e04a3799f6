import { describe, expect, it } from 'vitest';
import { nextTick, reactive } from 'vue';
import { useCustomerPage, useCustomerProfile } from '../../src/views/customers/useCustomerReads.js';
import { createLocalDataClient } from '../../src/clients/local-data.js';

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await nextTick();
};
const customers = (...ids) => ids.map((id) => ({ id: String(id), name: `C ${id}`, identityMasked: true }));
const ids = (read) => read.rows.value.map((row) => row.id);

// A native app double: every read waits until the test answers it.
function nativeApp() {
  const pending = [];
  const wait = (name) => (scope, options) => new Promise((resolve, reject) => pending.push({ name, scope, options, resolve, reject }));
  const app = reactive({
    source: 'native', accountId: '42', shopId: '101', sync: { lastCompletedAt: null },
    preferences: { pageSize: () => 20 },
    clients: { localData: { customersPage: wait('page'), customerProfile: wait('profile') } },
  });
  return { app, pending };
}

describe('the customer index, one page at a time', () => {
  it('reads the page the pagination asks for and keeps the rows when a later read fails', async () => {
    const { app, pending } = nativeApp();
    const read = useCustomerPage(app);
    expect(pending.map((p) => [p.scope, p.options])).toEqual([[{ expectedAccountId: '42', shopId: '101' }, { limit: 20, offset: 0 }]]);
    pending.shift().resolve({ items: customers(1, 2), total: 45, limit: 20, offset: 0 });
    await settle();
    expect([ids(read), read.total.value]).toEqual([['1', '2'], 45]);

    read.offset.value = 20;
    await settle();
    pending.shift().reject(Object.assign(new Error('Local customers could not be loaded.'), { code: 'sync_database_error' }));
    await settle();
    expect([ids(read), read.error.value, read.forbidden.value]).toEqual([['1', '2'], 'Local customers could not be loaded.', false]);
  });

  it('shows a refused dataset as empty with the reason', async () => {
    const { app, pending } = nativeApp();
    const read = useCustomerPage(app);
    pending.shift().resolve({ items: customers(1), total: 1 });
    await settle();
    app.sync.lastCompletedAt = '2026-01-01T00:00:00Z';
    await settle();
    pending.shift().reject(Object.assign(new Error('Forbidden.'), { code: 'sync_forbidden' }));
    await settle();
    expect([ids(read), read.forbidden.value, read.error.value]).toEqual([[], true, 'Forbidden.']);
  });

  it('drops the late answer of another shop and starts the next shop on its first page', async () => {
    const { app, pending } = nativeApp();
    const read = useCustomerPage(app);
    pending.shift().resolve({ items: customers(1), total: 45 });
    await settle();
    read.offset.value = 40;
    await settle();
    const late = pending.shift();
    app.shopId = '102';
    await settle();
    expect(pending.map((p) => [p.scope.shopId, p.options.offset])).toEqual([['102', 0]]);
    late.resolve({ items: customers(41), total: 45 });
    pending.shift().resolve({ items: customers(9), total: 1 });
    await settle();
    expect(ids(read)).toEqual(['9']);
  });

  it('falls back to the last page when the index shrank below the page asked for', async () => {
    const { app, pending } = nativeApp();
    const read = useCustomerPage(app);
    pending.shift().resolve({ items: customers(1), total: 45 });
    await settle();
    read.offset.value = 40;
    await settle();
    pending.shift().resolve({ items: [], total: 30 });
    await settle();
    expect(pending.map((p) => p.options)).toEqual([{ limit: 20, offset: 20 }]);
  });
});

describe('a customer profile', () => {
  it('never shows the profile of the customer chosen before', async () => {
    const { app, pending } = nativeApp();
    const chosen = reactive({ id: '1' });
    const profile = useCustomerProfile(app, () => chosen.id);
    const first = pending.shift();
    chosen.id = '2';
    await settle();
    first.resolve({ customerId: '1', state: 'ready' });
    await settle();
    expect(profile.read.value).toBe(null);
    pending.shift().resolve({ customerId: '2', state: 'missing' });
    await settle();
    expect(profile.read.value).toEqual({ customerId: '2', state: 'missing' });
  });
});

describe('the customer and review clients', () => {
  const scope = { expectedAccountId: 'acc-1', shopId: 42 };
  const echo = (request, extra) => ({ accountId: request.expectedAccountId, shopId: request.shopId, ...extra });
  const profile = (more) => ({ customerId: '7', state: 'ready', resourceRevision: null, identityEnabled: true, privateFieldsEnabled: false, profile: null, fieldStates: { name: 'known' }, ...more });
  const avatar = (more) => ({ reviewId: '3', reviewsRevision: 'sync_1', sourceFingerprint: 'f'.repeat(64), complete: true, canReplace: true, blockReason: null, ...more });

  it.each([
    ['a profile', (c) => c.customerProfile(scope, '7'), profile(), null],
    ['a profile of another customer', (c) => c.customerProfile(scope, '7'), profile({ profile: { id: '8' } }), 'The customer profile saved on this device could not be opened.'],
    ['a profile in an unknown state', (c) => c.customerProfile(scope, '7'), profile({ state: 'partial' }), 'The customer profile saved on this device could not be opened.'],
    ['a field in an unknown state', (c) => c.customerProfile(scope, '7'), profile({ fieldStates: { name: 'masked' } }), 'The customer profile saved on this device could not be opened.'],
    ['a profile without its switches', (c) => c.customerProfile(scope, '7'), profile({ identityEnabled: 1 }), 'The customer profile saved on this device could not be opened.'],
    ['an avatar check', (c) => c.reviewAvatar(scope, '3'), avatar(), null],
    ['an avatar check not evaluated', (c) => c.reviewAvatar(scope, '3'), avatar({ sourceFingerprint: null, canReplace: null, blockReason: 'source_unavailable' }), null],
    ['an avatar check with an upper-case fingerprint', (c) => c.reviewAvatar(scope, '3'), avatar({ sourceFingerprint: 'F'.repeat(64) }), 'The saved reviewer avatar could not be read.'],
    ['an avatar check with a text flag', (c) => c.reviewAvatar(scope, '3'), avatar({ canReplace: 'yes' }), 'The saved reviewer avatar could not be read.'],
  ])('checks %s', async (_label, call, answer, message) => {
    const client = createLocalDataClient(async (_c, { request }) => echo(request, answer));
    if (message) await expect(call(client)).rejects.toThrow(message);
    else await expect(call(client)).resolves.toBeTruthy();
  });

  it('names its feature in browser preview and refuses a review total beyond the safe limit', async () => {
    await expect(createLocalDataClient(null).customerReviews(scope)).rejects.toThrow('Customer reviews are available only in the desktop application.');
    const client = createLocalDataClient(async (_c, { request }) => echo(request, { limit: 200, offset: 0, total: 50001, items: [{ id: '1' }] }));
    await expect(client.customerReviews(scope)).rejects.toThrow('The local dataset exceeds the current safe desktop limit.');
  });
});
