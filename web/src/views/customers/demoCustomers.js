// The demo workspace's customers, profiles, reviews, club tiers and
// questions, in the shapes the native reads answer, so the Customers view
// draws the demo exactly as it draws a synced shop. The demo device keeps
// customer details masked: names, e-mail addresses and phone numbers come
// back masked and the profiles withhold them.

const SHOP = '910001';
const SECOND = '910002';
const SYNCED = '2026-12-17T09:30:00Z';
const REVISION = 'sync_4f1c2a9be07d4c5e8a61b3f2d90c7e15';

const mask = (name) => name.split(' ').map((part) => `${part[0]}•••`).join(' ');

function customer(shopId, id, name, more = {}) {
  const first = name.split(' ')[0].toLowerCase();
  return {
    shopId,
    id,
    source: 'customer',
    userId: null,
    name: mask(name),
    email: `${first[0]}•••@example.com`,
    phone: `+•• ••• ••${id.slice(-2)}`,
    identityMasked: true,
    countryCode: null,
    loyaltyLevel: null,
    isSubscribed: false,
    currency: 'EUR',
    lastLoginAt: null,
    lastPurchaseAt: null,
    chips: 0,
    hasAccess: true,
    isBanned: false,
    publicAttributesJson: null,
    remoteCreatedAt: '2025-01-10T10:00:00Z',
    remoteUpdatedAt: '2026-12-16T10:00:00Z',
    lastSyncedAt: SYNCED,
    ...more,
  };
}

// Named customers first, then enough quiet ones that the list pages.
const NAMED = [
  customer(SHOP, '3301', 'Maren Holt', { countryCode: 'NO', loyaltyLevel: 'GOLD', isSubscribed: true, chips: 120, lastPurchaseAt: '2026-12-16T18:20:00Z' }),
  customer(SHOP, '3302', 'Idris Calloway', { countryCode: 'GB', loyaltyLevel: 'PLATINUM', chips: 340, lastPurchaseAt: '2026-12-15T09:02:00Z' }),
  customer(SHOP, '3303', 'Sunniva Brandt', { countryCode: 'DK', lastPurchaseAt: '2026-12-12T14:40:00Z' }),
  customer(SHOP, '3304', 'Teodor Lindqvist', { countryCode: 'SE', loyaltyLevel: 'SILVER', lastLoginAt: '2026-12-11T08:00:00Z' }),
  customer(SHOP, '3305', 'Priya Anand', { countryCode: 'IN', loyaltyLevel: 'BRONZE', chips: 15, lastPurchaseAt: '2026-12-09T11:30:00Z' }),
  customer(SHOP, '3306', 'Oskar Vidal', { countryCode: 'ES', isBanned: true, lastLoginAt: '2026-12-08T20:10:00Z' }),
  customer(SHOP, '3307', 'Leona Marsh', { countryCode: 'IE', hasAccess: false, lastLoginAt: '2026-11-30T07:45:00Z' }),
  customer(SHOP, '3308', 'Felix Amadi', { countryCode: 'NG', source: 'vendor', lastPurchaseAt: '2026-11-28T16:00:00Z' }),
];
const QUIET_FIRST = ['Ada', 'Noor', 'Elio', 'Mira', 'Tomas', 'Yara', 'Kofi', 'Lena', 'Ravi', 'Ines', 'Jon'];
const QUIET_LAST = ['Berg', 'Costa', 'Dahl'];
const QUIET = Array.from({ length: 22 }, (_, i) =>
  customer(SHOP, String(3320 + i), `${QUIET_FIRST[i % QUIET_FIRST.length]} ${QUIET_LAST[i % QUIET_LAST.length]}`, {
    remoteCreatedAt: `2025-${String(1 + (i % 12)).padStart(2, '0')}-0${1 + (i % 9)}T09:00:00Z`,
  }),
);
const CUSTOMERS = [
  ...NAMED,
  ...QUIET,
  customer(SECOND, '4401', 'Harriet Quill', { countryCode: 'GB', loyaltyLevel: 'GOLD', lastPurchaseAt: '2026-12-14T10:00:00Z' }),
  customer(SECOND, '4402', 'Bram Okafor', { countryCode: 'BE', lastPurchaseAt: '2026-12-16T13:00:00Z' }),
];

const strip = ({ shopId: _shop, ...record }) => ({ ...record });

// One page of the demo customers, cut the way the native read answers.
export function demoCustomersPage(shopId, { limit, offset }) {
  const all = CUSTOMERS.filter((c) => c.shopId === shopId);
  return { items: all.slice(offset, offset + limit).map(strip), total: all.length, limit, offset };
}

// ------------------------------------------------------------ profiles

const IDENTITY = ['userId', 'name', 'email', 'phone'];
const PRIVATE = ['segments', 'address', 'billing', 'birthday', 'sex'];
const ADDRESS_SUBS = ['address', 'country', 'state', 'city', 'message', 'name', 'no', 'phone', 'postal', 'unit', 'location', 'location.lat', 'location.lng'];
const PROFILE_KEYS = [
  'id', 'shopId', ...IDENTITY, 'country', 'currency', 'sex', 'birthday', 'level', 'source', 'createdAt', 'updatedAt',
  'loginAt', 'purchaseAt', 'segments', 'address', 'billing', 'access', 'banned', 'subscribed', 'chips',
  ...['address', 'billing'].flatMap((p) => ADDRESS_SUBS.map((s) => `${p}.${s}`)),
];

// The field states of a profile the device holds: identity withheld (the
// demo device keeps details masked), the rest known unless `states` says
// otherwise; a member of `profile` is written only when known.
function profileRead(shopId, id, { state = 'ready', profile = null, states = {}, privateFields = true } = {}) {
  const fieldStates = {};
  for (const key of PROFILE_KEYS) {
    const root = key.split('.')[0];
    if (IDENTITY.includes(key)) fieldStates[key] = 'withheld';
    else if (!privateFields && PRIVATE.includes(root)) fieldStates[key] = 'withheld';
    else fieldStates[key] = profile ? 'known' : 'missing';
  }
  Object.assign(fieldStates, states);
  const sorted = Object.fromEntries(Object.keys(fieldStates).sort().map((k) => [k, fieldStates[k]]));
  return {
    accountId: null, shopId, customerId: id, state, resourceRevision: REVISION, identityEnabled: false,
    privateFieldsEnabled: privateFields, profile, fieldStates: sorted,
  };
}

const address = (more) => ({
  address: null, country: null, state: null, city: null, message: null, name: null, no: null, phone: null, postal: null, unit: null,
  location: null, ...more,
});

function baseProfile(row, more = {}) {
  return {
    id: row.id, shopId: row.shopId, country: row.countryCode, currency: row.currency, sex: null, birthday: null,
    level: row.loyaltyLevel, source: row.source, createdAt: row.remoteCreatedAt, updatedAt: row.remoteUpdatedAt,
    loginAt: row.lastLoginAt, purchaseAt: row.lastPurchaseAt, segments: [], address: null, billing: null,
    access: row.hasAccess, banned: row.isBanned, subscribed: row.isSubscribed, chips: row.chips, ...more,
  };
}

// What a profile answer holds for each demo customer; customers not named
// here have a plain ready profile.
const PROFILES = {
  3301: (row) => profileRead(SHOP, row.id, {
    profile: baseProfile(row, {
      sex: 'Female', birthday: '1988-04-12', segments: ['newsletter', 'tea club'],
      address: address({ address: 'Strandkaien 14', city: 'Bergen', postal: '5013', country: 'NO', location: { lat: 60.3971, lng: 5.3245 } }),
    }),
  }),
  // A birthday stored in a form the profile does not accept, and no billing
  // details in the record at all.
  3302: (row) => {
    const profile = baseProfile(row, { segments: ['wholesale'], address: address({ city: 'Leeds', country: 'GB' }) });
    delete profile.birthday;
    delete profile.billing;
    return profileRead(SHOP, row.id, { profile, states: { birthday: 'invalid', billing: 'missing', ...subs('billing', 'missing') } });
  },
  3303: (row) => profileRead(SHOP, row.id, { state: 'missing' }),
  3304: (row) => profileRead(SHOP, row.id, { state: 'unopened' }),
  4401: (row) => profileRead(SECOND, row.id, { state: 'incomplete', profile: baseProfile(row), privateFields: false }),
};

function subs(parent, state) {
  return Object.fromEntries(ADDRESS_SUBS.map((s) => [`${parent}.${s}`, state]));
}

export function demoCustomerProfile(shopId, customerId) {
  const row = CUSTOMERS.find((c) => c.shopId === shopId && c.id === String(customerId));
  if (!row) return profileRead(shopId, String(customerId), { state: 'missing' });
  const make = PROFILES[row.id];
  return make ? make(row) : profileRead(shopId, row.id, { profile: baseProfile(row) });
}

// ------------------------------------------------------------ reviews

// A small round avatar with the reviewer's initial, drawn in place: the
// demo reaches no image host.
function avatar(initial, colour) {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64" rx="32" fill="${colour}"/>` +
    `<text x="32" y="42" font-family="sans-serif" font-size="28" fill="#fff" text-anchor="middle">${initial}</text></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

const review = (shopId, id, more) => ({
  shopId, id, source: 'google', body: null, rating: null, sentiment: null, reviewerName: null, reviewerNameKnown: true,
  customerId: null, customerIdKnown: true, userId: null, reviewerAvatar: null, image: null, isApproved: true,
  createdAt: '2026-12-01T10:00:00Z', updatedAt: '2026-12-01T10:00:00Z', ...more,
});

const REVIEWS = [
  review(SHOP, '8801', {
    body: 'The jasmine pearls unfurl beautifully. Second order, same quality.', rating: 5, sentiment: 'Positive',
    reviewerName: 'Maren H.', customerId: '3301', reviewerAvatar: avatar('M', '#2f6f5e'), createdAt: '2026-12-16T19:00:00Z',
  }),
  review(SHOP, '8802', {
    body: 'Good oolong, but the tin arrived dented.', rating: 3, sentiment: 'Neutral', reviewerName: 'Idris', customerId: '3302',
    reviewerAvatar: avatar('I', '#7a4b9c'), isApproved: null, createdAt: '2026-12-14T08:10:00Z',
  }),
  review(SHOP, '8803', {
    body: 'Lovely gift box.', rating: 4, source: 'facebook', sentiment: 'Positive', reviewerName: ' Sunniva ', customerId: '3303',
    reviewerAvatar: avatar('S', '#b5542f'), createdAt: '2026-12-10T12:00:00Z',
  }),
  review(SHOP, '8804', {
    body: 'Took two weeks to arrive.', rating: 2, sentiment: 'Negative', reviewerName: null, customerIdKnown: false,
    isApproved: false, createdAt: '2026-12-05T17:30:00Z',
  }),
  review(SHOP, '8805', {
    body: 'Smoky and deep, exactly as described.', rating: 5, sentiment: 'Positive', reviewerName: 'A tea lover', customerId: null,
    reviewerAvatar: avatar('T', '#305f8f'), createdAt: '2026-11-30T09:45:00Z',
  }),
];
// One stored review this device cannot open: counted, not listed.
const UNOPENED = { [SHOP]: 1 };

export function demoCustomerReviews(shopId) {
  const items = REVIEWS.filter((r) => r.shopId === shopId).map(strip);
  const unopened = UNOPENED[shopId] ?? 0;
  return { items, total: items.length + unopened, unopened };
}

// What the avatar read answers for each demo review.
export function demoReviewAvatar(shopId, reviewId) {
  const found = REVIEWS.find((r) => r.shopId === shopId && r.id === String(reviewId));
  const base = { accountId: null, shopId, reviewId: String(reviewId), reviewsRevision: REVISION, complete: true };
  if (!found) {
    return { ...base, sourceFingerprint: null, reviewerName: null, customerId: null, avatarReference: null, attributionKnown: false, avatarKnown: false, canReplace: null, blockReason: 'source_unavailable' };
  }
  const fingerprint = Array.from({ length: 64 }, (_, i) => '0123456789abcdef'[(Number(found.id) * (i + 3)) % 16]).join('');
  const view = {
    ...base, sourceFingerprint: fingerprint, reviewerName: found.reviewerName, customerId: found.customerId,
    avatarReference: found.reviewerAvatar, attributionKnown: found.reviewerNameKnown && found.customerIdKnown, avatarKnown: true,
  };
  if (!view.attributionKnown) return { ...view, canReplace: false, blockReason: 'attribution_unavailable' };
  const name = found.reviewerName;
  if (name !== null && (name.trim() !== name || name === '')) return { ...view, canReplace: true, blockReason: 'attribution_normalized' };
  return { ...view, canReplace: true, blockReason: null };
}

// ------------------------------------------------------------ club, faq

// The demo mirrors no club tiers, as a synced shop does today; the second
// shop has none either.
export function demoClubs() {
  return { items: [], total: 0, unopened: 0, refreshedAt: null };
}

const FAQS = {
  [SHOP]: [
    { id: '501', question: 'How long does delivery take?', answer: 'Two to four working days within the EU.', priority: 10, category: 'Shipping' },
    { id: '502', question: 'Can I return an opened tin?', answer: 'Unopened tins can be returned within 30 days.', priority: 5, category: 'Returns' },
    { id: '503', question: 'Do you ship outside Europe?', answer: null, priority: 0, category: null },
  ],
};

export function demoFaqs(shopId) {
  const items = (FAQS[shopId] ?? []).map((f) => ({ ...f }));
  return { items, total: items.length, unopened: 0, refreshedAt: null };
}
