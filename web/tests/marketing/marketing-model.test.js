import { describe, expect, it } from 'vitest';
import {
  MARKETING_WRITES,
  commissionText,
  emailBody,
  emailState,
  funnelStages,
  maskedKey,
  pageAudience,
  unopenedText,
  withIds,
} from '../../src/views/marketing/marketingModel.js';
import { demoAudience } from '../../src/views/marketing/demoMarketing.js';
import { findOperation } from '../../src/operations/catalogue.js';
import { formFields } from '../../src/operations/form.js';

const user = (id, over = {}) => ({ id, uid: null, name: null, email: null, phone: null, created_at: null, updated_at: null, ...over });
const ids = (answer) => answer.items.map((u) => u.id).join(',');

describe('the audience, searched and sorted as the native read does', () => {
  const users = [
    user('10', { name: 'bob', created_at: '2026-01-02' }),
    user('9', { name: 'Álvaro', email: 'A@X.example', created_at: '2026-01-03' }),
    user('100', { name: 'alice', phone: '+49 555', created_at: '2026-01-01' }),
    user('11', { name: 'Bob', uid: 'U-7' }),
  ];

  it.each([
    ['ids as numbers, ascending', { sortBy: 'id', sortDesc: false }, '9,10,11,100'],
    ['ids as numbers, descending', { sortBy: 'id', sortDesc: true }, '100,11,10,9'],
    // Lower-cased and compared by UTF-8 bytes: "á" comes after every ASCII letter.
    ['names ignoring case, accented last', { sortBy: 'name', sortDesc: false }, '100,10,11,9'],
    // Equal keys keep their order, and descending reverses the whole list.
    ['equal names reversed whole', { sortBy: 'name', sortDesc: true }, '9,11,10,100'],
    ['missing dates first ascending', { sortBy: 'created_at', sortDesc: false }, '11,100,10,9'],
    ['newest first by default', {}, '9,10,100,11'],
  ])('sorts %s', (_, query, expected) => {
    expect(ids(pageAudience(users, query))).toBe(expected);
  });

  it.each([
    ['BOB', '10,11'],
    ['  u-7 ', '11'],
    ['a@x', '9'],
    ['555', '100'],
    ['2026', ''],
    ['', '10,9,100,11'],
  ])('searches "%s" in uid, name, e-mail and phone only', (search, expected) => {
    const answer = pageAudience(users, { search, sortBy: 'created_at', sortDesc: false });
    expect(answer.items.map((u) => u.id).sort().join(','), search).toBe(expected.split(',').filter(Boolean).sort().join(','));
    expect(answer.cachedTotal).toBe(4);
    expect(answer.total).toBe(expected.split(',').filter(Boolean).length);
  });

  it('answers one page from the offset', () => {
    const { users: demo } = demoAudience('910001');
    const page = pageAudience(demo, { sortBy: 'id', sortDesc: false, limit: 20, offset: 20 });
    expect(page.items.map((u) => u.id)).toEqual(['8021', '8022', '8023', '8024', '8025']);
    expect(page.total).toBe(25);
  });
});

describe('marketing records', () => {
  it.each([
    [{ commission: false, percent: 8 }, 'None'],
    [{ commission: true, percent: 8, fix: null }, '8 %'],
    [{ commission: true, percent: 5, fix: '2.00', currency: 'eur' }, '5 % + 2.00 EUR'],
    [{ commission: true, percent: 0, fix: null }, 'None'],
  ])('words a commission %o as "%s"', (row, text) => expect(commissionText(row)).toBe(text));

  it.each([
    [{ sent: true, error: 'Bounced.' }, 'Failed'],
    [{ sent: true }, 'Sent'],
    [{ in_que: true }, 'Queued'],
    [{}, 'Draft'],
  ])('gives an e-mail %o the state %s', (row, state) => expect(emailState(row)).toBe(state));

  it.each([
    [{ structure: { body: '<p>Hi</p>' } }, '<p>Hi</p>'],
    [{ structure: { html: '<p>Hi</p>' } }, '<p>Hi</p>'],
    [{ structure: [{ body: '<p>x</p>' }] }, ''],
    [{ structure: null }, ''],
  ])('starts the body editor from %o', (row, body) => expect(emailBody(row)).toBe(body));

  it('reads funnel figures only as plain counts', () => {
    expect(funnelStages({ sessionsDecimal: '40', productViewsDecimal: '1.5', addCartsDecimal: null, buysDecimal: '-1', ordersDecimal: '3' }).map((s) => s.value))
      .toEqual([40, null, null, null, 3]);
  });

  it('hides an access key until asked, whatever its length', () => {
    expect(maskedKey('sk_live_abc')).toBe('•'.repeat(11));
    expect(maskedKey('x'.repeat(500))).toBe('•'.repeat(12));
    expect(maskedKey(null)).toBe('No key');
    expect(maskedKey('x'.repeat(500))).not.toContain('x');
  });

  it('notes records that could not be opened', () => {
    expect(unopenedText(0, 'e-mail')).toBeNull();
    expect(unopenedText(1, 'e-mail')).toBe('1 e-mail could not be opened on this device.');
    expect(unopenedText(3, 'partner')).toBe('3 partners could not be opened on this device.');
  });

  it('keeps only records with a usable id', () => {
    expect(withIds([{ id: '1' }, { id: '' }, { id: 2 }, null, 'x']).map((r) => r.id)).toEqual(['1']);
  });

  it('names only operations of the catalogue, prefilled only with their own fields', () => {
    const sample = { id: '7', name: 'n', email: 'e@x.example', enable: true, percent: 5, fix: '1', currency: 'eur', subject: 's', from: 'f@x.example', schedule_at: null };
    for (const writes of Object.values(MARKETING_WRITES)) {
      for (const w of writes) {
        expect(findOperation(w.operation), w.operation).not.toBeNull();
        const names = new Set(formFields(w.operation, {}).map((f) => f.name));
        for (const key of Object.keys(w.list ? w.initial() : w.initial(sample))) expect(names.has(key), `${w.operation} ${key}`).toBe(true);
        if (w.body) expect(names.has('body'), w.operation).toBe(true);
        if (!w.read) expect(Boolean(w.resource) !== Boolean(w.refresh), w.operation).toBe(true);
      }
    }
  });
});
