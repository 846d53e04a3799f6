import { describe, expect, it } from 'vitest';
import {
  CUSTOMER_WRITES,
  IDENTITY_WITHHELD,
  PRIVATE_WITHHELD,
  REVIEW_WRITES,
  avatarReplaceParams,
  avatarText,
  customerLinkText,
  customerRows,
  customersMasked,
  profileField,
  profileSections,
  reviewCountText,
  reviewerText,
} from '../../src/views/customers/customerModel.js';

const FINGERPRINT = 'a'.repeat(64);

describe('profile fields by their state', () => {
  const read = {
    profile: { name: 'Ada', birthday: null, access: false, segments: ['vip', 'news'], address: { city: 'Bern', location: { lat: 46.9, lng: 7.4 } } },
    fieldStates: {
      name: 'known', birthday: 'known', access: 'known', segments: 'known', email: 'withheld', sex: 'withheld',
      phone: 'invalid', currency: 'missing', address: 'known', 'address.city': 'known', 'address.location': 'known', level: 'bogus',
    },
  };
  it.each([
    ['a known text', 'name', 'known', 'Ada'],
    ['a known null', 'birthday', 'known', 'Not set'],
    ['a known false flag', 'access', 'known', 'No'],
    ['a known list', 'segments', 'known', 'vip, news'],
    ['a known location', 'address.location', 'known', '46.9, 7.4'],
    ['a withheld identity field', 'email', 'withheld', IDENTITY_WITHHELD],
    ['a withheld private field', 'sex', 'withheld', PRIVATE_WITHHELD],
    ['an invalid field', 'phone', 'invalid', 'Stored in a form this app does not accept'],
    ['a missing field', 'currency', 'missing', 'Not in the stored record'],
    // A state the screen does not know is never shown as a value.
    ['an unknown state', 'level', 'bogus', 'Not in the stored record'],
    ['a field the answer does not name', 'chips', 'missing', 'Not in the stored record'],
  ])('words %s', (_label, key, state, text) => {
    expect(profileField(read, key, 'Label')).toEqual({ key, label: 'Label', state, text });
  });

  it('shows an address by its sub-fields only when the address itself is known and not null', () => {
    const groups = (states, profile) => Object.fromEntries(profileSections({ fieldStates: states, profile }).map((g) => [g.name, g.fields.map((f) => f.key)]));
    expect(groups({ address: 'known', billing: 'invalid' }, { address: {}, billing: undefined }).Address).toContain('address.postal');
    expect(groups({ address: 'known', billing: 'invalid' }, { address: {} }).Billing).toEqual(['billing']);
    expect(groups({ address: 'known' }, { address: null }).Address).toEqual(['address']);
  });
});

describe('the privacy notice', () => {
  it.each([
    ['preferences not read yet', null, [{ identityMasked: false }], true],
    ['full details off', { sensitiveMirrorEnabled: false }, [{ identityMasked: false }], true],
    ['full details on, every customer in full', { sensitiveMirrorEnabled: true }, [{ identityMasked: false }], false],
    ['full details on, one customer still masked', { sensitiveMirrorEnabled: true }, [{ identityMasked: false }, { identityMasked: true }], true],
    ['full details on, no customers', { sensitiveMirrorEnabled: true }, [], false],
  ])('with %s', (_label, preferences, rows, masked) => {
    expect(customersMasked({ preferences, rows })).toBe(masked);
  });

  it('takes a stored customer that does not say as masked, and leaves out records without an id', () => {
    const rows = customerRows([{ id: 7, name: 'A' }, { name: 'no id' }, null, { id: '8', identityMasked: false }]);
    expect(rows.map((r) => [r.id, r.identityMasked])).toEqual([['7', true], ['8', false]]);
  });
});

describe('reviews', () => {
  it.each([
    [{ reviewerName: 'Ada', reviewerNameKnown: true }, 'Ada'],
    [{ reviewerName: null, reviewerNameKnown: true }, 'Anonymous'],
    [{ reviewerName: null, reviewerNameKnown: false }, 'Reviewer not recorded'],
    [{ reviewerName: '   ', reviewerNameKnown: true }, 'Anonymous'],
  ])('names the reviewer of %o', (review, text) => {
    expect(reviewerText(review)).toBe(text);
  });

  it.each([
    [{ customerId: '40001', customerIdKnown: true }, 'Customer 40001'],
    [{ customerId: null, customerIdKnown: true }, 'Not a customer of the shop'],
    [{ customerId: null, customerIdKnown: false }, 'Not recorded'],
  ])('links %o to its customer', (review, text) => {
    expect(customerLinkText(review)).toBe(text);
  });

  it('counts the unopened reviews beside the listed ones', () => {
    expect(reviewCountText({ shown: 5, total: 5, unopened: 0 })).toBe('5 reviews');
    expect(reviewCountText({ shown: 1, total: 5, unopened: 2 })).toBe('1 of 5 reviews · 2 unopened');
  });
});

describe('the reviewer avatar replacement', () => {
  const view = (more) => ({ reviewsRevision: 'sync_1', sourceFingerprint: FINGERPRINT, canReplace: true, blockReason: null, ...more });
  it.each([
    ['replaceable', view(), { review_id: '9', reviews_revision: 'sync_1', source_fingerprint: FINGERPRINT }],
    ['replaceable with an unusual name', view({ blockReason: 'attribution_normalized' }), { review_id: '9', reviews_revision: 'sync_1', source_fingerprint: FINGERPRINT }],
    ['blocked', view({ canReplace: false, blockReason: 'avatar_unavailable' }), null],
    ['not evaluated', view({ canReplace: null, sourceFingerprint: null, blockReason: 'source_unavailable' }), null],
    ['replaceable but without a revision', view({ reviewsRevision: null }), null],
    ['not read', null, null],
  ])('is offered with the stored state it was checked against when %s', (_label, avatar, params) => {
    expect(avatarReplaceParams(avatar, '9')).toEqual(params);
  });

  it.each([
    [view(), 'The avatar can be replaced.'],
    [view({ blockReason: 'attribution_normalized' }), /can still be replaced/],
    [view({ canReplace: false, blockReason: 'attribution_unavailable' }), /does not say clearly who wrote it/],
    [view({ canReplace: null, blockReason: 'source_incomplete' }), /not finished syncing/],
    [view({ canReplace: false, blockReason: 'something_new' }), 'Replacing the avatar is blocked (something_new).'],
  ])('says in words what %o allows', (avatar, text) => {
    expect(avatarText(avatar)).toMatch(text);
  });
});

describe('changes start from what is stored', () => {
  const edit = CUSTOMER_WRITES.find((w) => w.id === 'profile');
  it('fills in only the fields the stored profile knows', () => {
    const read = {
      profile: { name: 'Ada', email: 'a@example.com', level: 'GOLD', birthday: null },
      fieldStates: { name: 'known', email: 'withheld', level: 'known', birthday: 'invalid' },
    };
    const initial = edit.initial({ id: '5', loyaltyLevel: 'SILVER' }, read);
    expect(initial).toMatchObject({ customer_id: '5', name: 'Ada', email: null, level: 'GOLD', birthday: null });
    // Without a profile the list's own level is the only thing known.
    expect(edit.initial({ id: '5', loyaltyLevel: 'SILVER' }, null)).toMatchObject({ name: null, level: 'SILVER' });
  });

  it('moderates a review with a rating only when it is one the change takes', () => {
    const moderate = REVIEW_WRITES[0];
    expect(moderate.initial({ id: '3', customerId: '40', isApproved: false, rating: 0, body: 'ok' })).toEqual(
      { review_id: '3', customer_id: '40', published: false, rate: null, body: 'ok' },
    );
    expect(moderate.initial({ id: '3', customerId: null, isApproved: null, rating: 4, body: null }).rate).toBe(4);
  });
});
