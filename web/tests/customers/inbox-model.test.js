import { describe, expect, it, vi } from 'vitest';
import { reactive } from 'vue';
import { previewError } from '../../src/shell/bridge.js';
import { formFields, initialValues, sendOperation } from '../../src/operations/form.js';
import {
  COMMENT_WRITES,
  FORBIDDEN_TEXT,
  SOURCE_WRITES,
  contactThread,
  copyNotes,
  inboxFailure,
  inboxQuery,
  inboxSearch,
  pageInbox,
  sourceField,
  sourceRefusal,
  sourceWriteParams,
} from '../../src/views/customers/inboxModel.js';

const ids = (page) => page.items.map((item) => item.id);

describe('the search and filters sent to the native list reads', () => {
  it.each([
    ['blanks around', '  alice  ', 'alice'],
    ['a pasted tab and line break become spaces', 'tea\tpot\nlid', 'tea pot lid'],
    ['control characters of the C1 range too', 'a\u0085b', 'a b'],
    ['only blanks', '   ', ''],
    ['cut at 256 characters', 'x'.repeat(300), 'x'.repeat(256)],
    ['characters, not UTF-16 units', '😀'.repeat(300), '😀'.repeat(256)],
    ['nothing', undefined, ''],
  ])('%s', (_name, value, expected) => {
    expect(inboxSearch(value)).toBe(expected);
  });

  it('sends only the filters of the kind, and falls back to the defaults for an unknown choice', () => {
    expect(inboxQuery('comments', { state: 'Deleted', review: 'unreviewed', sort: 'NEWEST', category: 'x', limit: 50, offset: 100 })).toEqual({
      search: '', sort: 'newest', limit: 50, offset: 100, state: 'all', review: 'unreviewed',
    });
    expect(inboxQuery('contacts', { state: 'waiting', category: '  Orders ', sort: 'oldest' })).toEqual({
      search: '', sort: 'oldest', limit: undefined, offset: undefined, state: 'waiting', category: 'Orders',
    });
  });
});

describe('the demo paging, as the native reads order and filter', () => {
  const contact = (id, createdAt, more = {}) => ({ id, createdAt, waiting: false, closed: false, messages: [], ...more });
  const copy = (records) => ({ shopId: '7', revision: '3', refreshedAt: '2026-01-01T00:00:00Z', records });

  it('orders by creation time, then by id as a number, and reverses the whole order for newest', () => {
    const records = [contact('10', 't1'), contact('9', 't1'), contact('2', null), contact('1', 't0')];
    expect(ids(pageInbox('contacts', copy(records), { sort: 'oldest', limit: 20, offset: 0 }))).toEqual(['2', '1', '9', '10']);
    expect(ids(pageInbox('contacts', copy(records), { sort: 'newest', limit: 20, offset: 0 }))).toEqual(['10', '9', '1', '2']);
  });

  it.each([
    ['all', ['4', '3', '2', '1']],
    ['open', ['1']],
    ['waiting', ['2']],
    ['closed', ['4', '3']],
  ])('lists a contact both waiting and closed only under closed and all (%s)', (state, expected) => {
    const records = [
      contact('1', 't1'), contact('2', 't2', { waiting: true }), contact('3', 't3', { closed: true }), contact('4', 't4', { waiting: true, closed: true }),
    ];
    expect(ids(pageInbox('contacts', copy(records), { state, limit: 20, offset: 0 }))).toEqual(expected);
  });

  it('matches the category exactly and searches names, addresses and message texts ignoring case', () => {
    const records = [
      contact('1', 't1', { category: 'Orders', email: 'alice@mail.example' }),
      contact('2', 't2', { category: 'orders', messages: [{ message: 'Where is my ALICE order?' }] }),
      contact('3', 't3', { category: 'Orders', name: 'Bob' }),
    ];
    expect(ids(pageInbox('contacts', copy(records), { category: 'Orders', limit: 20, offset: 0 }))).toEqual(['3', '1']);
    expect(ids(pageInbox('contacts', copy(records), { search: '  ALICE ', limit: 20, offset: 0 }))).toEqual(['2', '1']);
  });

  it('pages after filtering, leaves the messages out of the list and counts every match', () => {
    const records = Array.from({ length: 25 }, (_, i) => contact(String(i + 1), `t${String(i).padStart(2, '0')}`, { messages: [{ message: 'hi' }] }));
    const page = pageInbox('contacts', copy(records), { sort: 'oldest', limit: 10, offset: 20 });
    expect([ids(page), page.total, page.cachedTotal]).toEqual([['21', '22', '23', '24', '25'], 25, 25]);
    expect(page.items.every((item) => !('messages' in item))).toBe(true);
    expect(pageInbox('contacts', copy(records), { limit: 10, offset: 30 }).items).toEqual([]);
  });

  it('filters comments by deletion and review together', () => {
    const comment = (id, deletedAt, reviewed) => ({ id, createdAt: `t${id}`, deletedAt, reviewed });
    const records = [comment('1', null, true), comment('2', 't', false), comment('3', 't', true), comment('4', null, false)];
    const page = (state, review) => ids(pageInbox('comments', copy(records), { state, review, sort: 'oldest', limit: 20, offset: 0 }));
    expect(page('deleted', 'unreviewed')).toEqual(['2']);
    expect(page('active', 'all')).toEqual(['1', '4']);
    expect(page('all', 'reviewed')).toEqual(['1', '3']);
  });
});

describe('what a saved copy and a failed pull say', () => {
  it('counts what did not open and what was refused, never hiding them', () => {
    expect(copyNotes('contacts', { unopened: 1, invalid: 2, revision: '3', complete: false }).map((n) => n.text)).toEqual([
      '1 saved conversation could not be opened on this device and is not listed.',
      '2 saved conversations were not in a form this app accepts and are not listed.',
    ]);
    expect(copyNotes('comments', { revision: '3', complete: false }).map((n) => n.key)).toEqual(['partial']);
    expect(copyNotes('comments', { revision: '3', complete: true })).toEqual([]);
    expect(copyNotes('comments', { revision: null, complete: false })).toEqual([]);
  });

  it.each([
    ['a removed grant of either inbox kind', 'comments', { code: 'sync_forbidden', message: 'Forbidden.' }, { forbidden: true, text: FORBIDDEN_TEXT }],
    ['the client text of a removed grant', 'contacts', { code: 'api_forbidden', message: 'x' }, { forbidden: true, text: FORBIDDEN_TEXT }],
    ['any other failure as it is worded', 'contacts', { code: 'sync_network_error', message: 'Offline.' }, { forbidden: false, text: 'Offline.' }],
  ])('words %s', (_name, kind, reason, expected) => {
    expect(inboxFailure(kind, reason)).toEqual(expected);
  });

  it('names the limit of an answer too large, and says the older copy stays', () => {
    const { text, tooLarge } = inboxFailure('contacts', { code: 'sync_response_too_large', message: 'Too large.' }, { kept: true });
    expect(tooLarge).toBe(true);
    expect(text).toContain('20,000 conversations');
    expect(text).toContain('4,096 messages');
    expect(text).toContain('The copy pulled before is still shown.');
    expect(inboxFailure('comments', { code: 'sync_response_too_large' }).text).not.toContain('still shown');
  });

  it("tells the shop's messages from the customer's", () => {
    const thread = contactThread({
      id: '5', name: 'Maren',
      messages: [
        { index: 0, officer: false, user: null, message: 'Hello', date: 'd0' },
        { index: 1, officer: true, user: null, message: null, date: null },
        'not a message',
      ],
    });
    expect(thread.map((m) => [m.key, m.officer, m.author, m.text])).toEqual([[0, false, 'Maren', 'Hello'], [1, true, 'Shop', null]]);
  });
});

describe('review sources', () => {
  const STATES = { count: 'known', createdAt: 'known', error: 'known', expireAt: 'known', provider: 'known', syncedAt: 'known', syncing: 'known', updatedAt: 'known' };
  const NOW = Date.parse('2026-05-01T12:00:00Z');
  const ago = (seconds) => new Date(NOW - seconds * 1000).toISOString();
  const source = (more = {}, states = {}) => ({ id: '41', provider: 'google', syncing: false, syncedAt: ago(3600), fieldStates: { ...STATES, ...states }, ...more });
  const view = (more = {}) => ({ revision: '8', complete: true, canImport: true, ...more });

  it.each([
    ['a known value', source({ count: '12' }), 'count', 'known', '12'],
    ['a known null', source({ count: null }), 'count', 'known', 'Not set'],
    ['a field not in the copy', source({}, { count: 'missing' }), 'count', 'missing', 'Not in the saved copy'],
    ['a field in a form not accepted', source({}, { syncing: 'invalid' }), 'syncing', 'invalid', 'Not in a form this app accepts'],
    ['a field the answer does not name', { id: '1', fieldStates: {} }, 'error', 'missing', 'Not in the saved copy'],
    ['an error only as present', source({ error: 'present' }), 'error', 'known', 'The last import reported an error'],
  ])('says %s', (_name, item, key, state, text) => {
    expect(sourceField(item, key, key)).toMatchObject({ state, text });
  });

  it.each([
    ['imported 299 s ago', 'import', source({ syncedAt: ago(299) }), view(), /less than 5 minutes ago/],
    ['imported 300 s ago', 'import', source({ syncedAt: ago(300) }), view(), null],
    ['never imported', 'import', source({ syncedAt: null }), view(), null],
    ['an owner not confirmed', 'import', source(), view({ canImport: null }), null],
    ['without the import grant', 'import', source(), view({ canImport: false }), /may not import/],
    ['an import running', 'import', source({ syncing: true }), view(), /already running/],
    ['an unknown import state', 'import', source({ syncing: null }), view(), /does not say whether/],
    ['no import time in the copy', 'import', source({}, { syncedAt: 'missing' }), view(), /does not say when/],
    ['an unreadable import time', 'import', source({ syncedAt: 'yesterday' }), view(), /not readable/],
    ['another provider', 'check', source({ provider: 'tripadvisor' }), view(), /Only Google and Facebook/],
    ['a check of a source imported just now', 'check', source({ syncedAt: ago(10) }), view(), null],
    ['an incomplete copy', 'check', source(), view({ complete: false }), /incomplete/],
    ['a copy never pulled', 'check', source(), view({ revision: null }), /incomplete/],
  ])('refuses or allows: %s', (_name, action, item, v, expected) => {
    const refusal = sourceRefusal(action, item, v, NOW);
    if (expected === null) expect(refusal).toBeNull();
    else expect(refusal).toMatch(expected);
  });

  it('sends a source change with the revision of the copy it was chosen from', async () => {
    const execute = vi.fn(async () => ({ result: {} }));
    const app = reactive({
      source: 'native', shopId: '7', accountId: 'acct-1', clients: { api: { execute } },
      requireDesktop(message) {
        if (this.source !== 'native') throw previewError(message);
      },
    });
    const write = SOURCE_WRITES.find((w) => w.action === 'import');
    const fields = formFields(write.operation, { shopId: '7' });
    const values = initialValues(fields, { source_id: '41' }, { shopId: '7' });
    await sendOperation(app, { operation: write.operation, values, fields, label: write.label, params: sourceWriteParams(source(), view()) });
    expect(execute).toHaveBeenCalledWith(
      { operation: 'reviews.sources.import', params: { shop_id: '7', source_id: '41', cache_revision: '8' }, expectedAccountId: 'acct-1', body: {} },
      { label: 'Import reviews' },
    );
  });
});

describe('comment changes', () => {
  it('offers a reply, review and delete on a live comment and only its restore on a deleted one', () => {
    const offered = (row) => COMMENT_WRITES.filter((w) => w.available(row)).map((w) => w.id);
    expect(offered({ id: '1', deletedAt: null })).toEqual(['comment-reply', 'comment-review', 'comment-delete']);
    expect(offered({ id: '1', deletedAt: '2026-01-01T00:00:00Z' })).toEqual(['comment-restore']);
  });

  it('prefills each change with the comment and every form field it names exists', () => {
    const row = { id: '12345678901234567890', reply: 'Thanks', reviewed: false };
    for (const write of COMMENT_WRITES) {
      const fields = formFields(write.operation, { shopId: '7' });
      const values = initialValues(fields, write.initial(row), { shopId: '7' });
      expect(values['path.comment_id'], write.id).toBe('12345678901234567890');
    }
    const review = COMMENT_WRITES.find((w) => w.id === 'comment-review');
    expect(review.initial(row).reviewed).toBe(true);
  });
});
