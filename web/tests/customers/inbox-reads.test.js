import { describe, expect, it, vi } from 'vitest';
import { nextTick, reactive, ref } from 'vue';
import { useCommentDetail, useInboxList, useReviewSources } from '../../src/views/customers/useInboxReads.js';
import { createLocalDataClient } from '../../src/clients/local-data.js';
import { FORBIDDEN_TEXT } from '../../src/views/customers/inboxModel.js';

const settle = async () => {
  for (let i = 0; i < 8; i += 1) await nextTick();
};
const SCOPE = { expectedAccountId: '42', shopId: '101' };
const page = (items, more = {}) => ({
  accountId: '42', shopId: '101', revision: '3', refreshedAt: '2026-01-01T00:00:00.000Z', total: items.length, cachedTotal: items.length,
  unopened: 0, invalid: 0, complete: true, limit: 20, offset: 0, items: items.map((id) => ({ id })), ...more,
});
const failure = (code, message = code) => Object.assign(new Error(message), { code });

// A native app double: every call waits until the test answers it.
function nativeApp(names) {
  const pending = [];
  const localData = {};
  for (const name of names) localData[name] = (...args) => new Promise((resolve, reject) => pending.push({ name, args, resolve, reject }));
  const app = reactive({ source: 'native', accountId: '42', shopId: '101', sync: { lastCompletedAt: null }, clients: { localData } });
  const next = (name) => {
    const index = pending.findIndex((p) => p.name === name);
    if (index < 0) throw new Error(`no pending ${name}; pending: ${pending.map((p) => p.name).join(',')}`);
    return pending.splice(index, 1)[0];
  };
  return { app, pending, next };
}
const ids = (read) => read.rows.value.map((row) => row.id);

describe('a saved inbox list', () => {
  const query = reactive({ state: 'all', sort: 'newest', search: '', limit: 20, offset: 0 });
  const list = (app, more = {}) => useInboxList(app, 'contacts', { query: () => ({ ...query }), active: () => true, ...more });

  it('pulls a copy never pulled once by itself, then reads it; a second empty answer is not pulled again', async () => {
    const { app, next, pending } = nativeApp(['customerContacts', 'refreshCustomerContacts']);
    const read = list(app);
    const first = next('customerContacts');
    expect(first.args).toEqual([SCOPE, { search: '', sort: 'newest', limit: 20, offset: 0, state: 'all', category: '' }]);
    first.resolve(page([], { revision: null, refreshedAt: null, cachedTotal: 0 }));
    await settle();
    next('refreshCustomerContacts').resolve({ revision: '1', refreshedAt: 'now', total: 0, complete: true });
    await settle();
    next('customerContacts').resolve(page([], { revision: null, refreshedAt: null, cachedTotal: 0 }));
    await settle();
    expect(pending).toEqual([]);
    expect(read.loaded.value).toBe(true);
  });

  it('keeps the older copy shown when a pull answers too large, and names the limit', async () => {
    const { app, next } = nativeApp(['customerContacts', 'refreshCustomerContacts']);
    const read = list(app);
    next('customerContacts').resolve(page(['2', '1']));
    await settle();
    const pulled = read.refresh();
    next('refreshCustomerContacts').reject(failure('sync_response_too_large'));
    expect(await pulled).toBe(false);
    expect(ids(read)).toEqual(['2', '1']);
    expect(read.refreshError.value).toMatch(/20,000 conversations.*The copy pulled before is still shown\./);
  });

  it('empties the list when access was removed, in the reads and in the pulls', async () => {
    const { app, next } = nativeApp(['customerContacts', 'refreshCustomerContacts']);
    const read = list(app);
    next('customerContacts').resolve(page(['1']));
    await settle();
    read.refresh();
    next('refreshCustomerContacts').reject(failure('sync_forbidden'));
    await settle();
    expect([ids(read), read.forbidden.value, read.refreshError.value]).toEqual([[], true, FORBIDDEN_TEXT]);
    read.reload();
    next('customerContacts').reject(failure('sync_forbidden', 'Access to conversations was removed.'));
    await settle();
    expect([ids(read), read.forbidden.value, read.error.value]).toEqual([[], true, FORBIDDEN_TEXT]);
  });

  it('reads again when a filter changes, drops a late answer, and moves back when the copy shrank below the page', async () => {
    const { app, next } = nativeApp(['customerContacts']);
    const setOffset = vi.fn((offset) => (query.offset = offset));
    const read = list(app, { setOffset });
    next('customerContacts').resolve(page(['1']));
    await settle();
    query.state = 'closed';
    await settle();
    const late = next('customerContacts');
    query.offset = 40;
    await settle();
    next('customerContacts').resolve(page([], { total: 25, cachedTotal: 30, offset: 40 }));
    late.resolve(page(['9']));
    await settle();
    expect(setOffset).toHaveBeenCalledWith(20);
    next('customerContacts').resolve(page(['21', '22', '23', '24', '25'], { total: 25, cachedTotal: 30, offset: 20 }));
    await settle();
    expect(ids(read)).toEqual(['21', '22', '23', '24', '25']);
    Object.assign(query, { state: 'all', offset: 0 });
  });

  it('is the desktop\u2019s alone to pull', async () => {
    const app = reactive({ source: 'demo', accountId: null, shopId: '910001', clients: {} });
    const read = useInboxList(app, 'comments', { query: () => ({ limit: 20, offset: 0 }), active: () => true });
    await settle();
    expect(read.rows.value.length).toBe(20);
    expect(await read.refresh()).toBe(false);
    expect(read.refreshError.value).toBe('This action is available only in the desktop application.');
  });
});

describe('an opened comment', () => {
  it('fetches its context; when the fetch fails it shows the saved comment and says why', async () => {
    const { app, next } = nativeApp(['refreshCustomerComment', 'customerComment']);
    const id = ref('7');
    const detail = useCommentDetail(app, () => id.value, () => '3');
    const record = { id: '7', body: 'Hi', contextComplete: true, article: { id: '1', title: 'A' }, product: null };
    next('refreshCustomerComment').resolve({ commentId: '7', record });
    await settle();
    expect(detail.record.value).toEqual(record);

    id.value = '8';
    await settle();
    expect(detail.record.value).toBeNull();
    next('refreshCustomerComment').reject(failure('sync_network_error', 'Offline.'));
    await settle();
    next('customerComment').resolve({ commentId: '8', record: { id: '8', body: 'Yo', contextComplete: false } });
    await settle();
    expect([detail.record.value.id, detail.record.value.contextComplete, detail.error.value]).toEqual(['8', false, 'Offline.']);
  });
});

describe('the review sources', () => {
  const view = (items, more = {}) => ({ accountId: '42', shopId: '101', revision: '2', refreshedAt: 'r', complete: true, unopened: 0, invalid: 0, canImport: true, canConnect: null, items, ...more });
  const item = (id) => ({ id, provider: 'google', fieldStates: {} });

  it('shows the answer of its own pull and reads nothing while the pull runs', async () => {
    const { app, next, pending } = nativeApp(['reviewSources', 'refreshReviewSources']);
    const sources = useReviewSources(app, () => true);
    next('reviewSources').resolve(view([item('1')]));
    await settle();
    const pulled = sources.refresh();
    sources.reload();
    await settle();
    expect(pending.map((p) => p.name)).toEqual(['refreshReviewSources']);
    next('refreshReviewSources').resolve(view([item('1'), item('2')], { revision: '3' }));
    expect(await pulled).toBe(true);
    expect([sources.rows.value.map((r) => r.id), sources.view.value.revision]).toEqual([['1', '2'], '3']);
  });

  it('drops a read still on its way when a pull starts, and pulls a copy never pulled once', async () => {
    const { app, next, pending } = nativeApp(['reviewSources', 'refreshReviewSources']);
    const sources = useReviewSources(app, () => true);
    const late = next('reviewSources');
    sources.refresh();
    next('refreshReviewSources').resolve(view([item('5')], { revision: '4' }));
    await settle();
    late.resolve(view([], { revision: null, refreshedAt: null }));
    await settle();
    expect([sources.rows.value.map((r) => r.id), pending.length]).toEqual([['5'], 0]);
  });

  it("reads another shop's copy while a pull of the first is running, and drops that pull's answer", async () => {
    const { app, next } = nativeApp(['reviewSources', 'refreshReviewSources']);
    const sources = useReviewSources(app, () => true);
    next('reviewSources').resolve(view([item('1')]));
    await settle();
    sources.refresh();
    const pull = next('refreshReviewSources');
    app.shopId = '102';
    await settle();
    next('reviewSources').resolve(view([item('7')], { shopId: '102' }));
    await settle();
    pull.resolve(view([item('1'), item('2')], { revision: '3' }));
    await settle();
    expect([sources.rows.value.map((r) => r.id), sources.refreshing.value]).toEqual([['7'], false]);
  });

  it('shows a denied copy as empty with the reason', async () => {
    const { app, next } = nativeApp(['reviewSources']);
    const sources = useReviewSources(app, () => true);
    next('reviewSources').reject(failure('sync_forbidden', 'The saved source answer did not match this account and shop.'));
    await settle();
    expect([sources.rows.value, sources.forbidden.value]).toEqual([[], true]);
  });
});

describe('the inbox client', () => {
  it('asks for one conversation by its contact id, up to 20 digits', async () => {
    const invoke = vi.fn(async (_command, { request }) => ({ accountId: '42', shopId: '101', contactId: request.contactId, record: null }));
    const client = createLocalDataClient(invoke);
    await client.customerContact(SCOPE, '18446744073709551615');
    expect(invoke).toHaveBeenCalledWith('local_customer_contact', { request: { ...SCOPE, contactId: '18446744073709551615' } });
    await expect(client.customerContact(SCOPE, '18446744073709551616')).rejects.toThrow('The selected record is invalid.');
    await expect(client.customerComment(SCOPE, '007')).rejects.toThrow('The selected record is invalid.');
  });
});
