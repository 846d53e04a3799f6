// The demo workspace's support inbox and review sources, in the shapes the
// native reads answer. Every name, address and text is invented. The tea
// house has pulled its comments (one could not be opened on this device),
// its conversations and its review sources; the ceramics studio has never
// pulled anything.
import { pageInbox } from './inboxModel.js';

const SHOP = '910001';
const at = (day, hour = 9, minute = 0) =>
  `2026-12-${String(day).padStart(2, '0')}T${String(hour).padStart(2, '0')}:${String(minute).padStart(2, '0')}:00.000Z`;

const PEOPLE = [
  ['Maren Holt', 'maren.holt@mail.example'], ['Idris Calloway', 'idris@mail.example'], ['Sunniva Brandt', 'sunniva.b@mail.example'],
  ['Élodie Marchand', 'elodie@mail.example'], ['Zeynep Aydın', 'zeynep@mail.example'], ['Jonas Lind', 'jonas.lind@mail.example'],
  ['مریم رضایی', 'maryam@mail.example'], ['Aiko Tanaka', 'aiko@mail.example'],
];
const BODIES = [
  'The first flush Darjeeling is lovely, light and floral.',
  'Does the oolong keep well once the tin is opened?',
  'Brewed it at 80 degrees as suggested and it was perfect.',
  'A little too smoky for me, but my partner loves it.',
  'Will the winter blend come back next year?',
  'Shipping to Bergen took four days, tea arrived fresh.',
];

const comment = (i) => {
  const [name, email] = PEOPLE[i % PEOPLE.length];
  const id = String(7101 + i);
  const deleted = i % 8 === 4;
  return {
    id, articleId: String(6001 + (i % 3)), userId: i % 5 === 3 ? null : String(4400 + i),
    user: i % 5 === 3 ? null : { id: String(4400 + i), name, email, phone: i % 4 === 0 ? `+47 400 00 ${String(10 + i).padStart(3, '0')}` : null, verified: i % 2 === 0 },
    body: BODIES[i % BODIES.length], reply: i % 4 === 1 ? 'Thank you! It keeps for about six months in a cool, dark place.' : null,
    reviewed: i % 3 !== 2, likes: (i * 7) % 13,
    createdAt: i === 5 ? null : at(1 + (i % 20), 8 + (i % 10)), updatedAt: at(1 + (i % 20), 18), deletedAt: deleted ? at(21, 10) : null,
  };
};
const COMMENTS = Array.from({ length: 26 }, (_, i) => comment(i));
const ARTICLES = {
  6001: { id: '6001', title: 'First flush Darjeeling', image: null, parentId: '5101', parentType: 'product', slug: 'first-flush-darjeeling' },
  6002: { id: '6002', title: 'Milk oolong', image: null, parentId: '5102', parentType: 'product', slug: 'milk-oolong' },
  6003: { id: '6003', title: 'Brewing guide', image: null, parentId: null, parentType: null, slug: 'brewing-guide' },
};
const PRODUCTS = {
  5101: { id: '5101', shopId: SHOP, title: 'First flush Darjeeling, 100 g', titleEn: null, icon: null, slug: 'darjeeling-100', type: 'physical' },
  5102: { id: '5102', shopId: SHOP, title: 'Milk oolong, 50 g', titleEn: null, icon: null, slug: 'milk-oolong-50', type: 'physical' },
};

const CATEGORIES = ['Orders', 'Shipping', 'Wholesale', 'Other'];
const QUESTIONS = [
  'Hello, my order has not arrived yet. Can you check where it is?',
  'Do you offer wholesale prices for cafés?',
  'The tin arrived dented, could I get a replacement?',
  'Can I change the delivery address of my order?',
];
const contact = (i) => {
  const [name, email] = PEOPLE[(i + 2) % PEOPLE.length];
  const id = String(9201 + i);
  const count = i === 3 ? 0 : 1 + (i % 4);
  const messages = Array.from({ length: count }, (_, m) => ({
    index: m, officer: m % 2 === 1, userId: m % 2 === 1 ? '77' : null, user: m % 2 === 1 ? 'Kari (Copperleaf)' : name,
    message: m % 2 === 1 ? 'Thanks for writing. We are looking into it and will answer today.' : QUESTIONS[(i + m) % QUESTIONS.length],
    date: at(2 + (i % 18), 9 + m), link: null, productId: m === 0 && i % 5 === 2 ? '5102' : null,
  }));
  const last = messages[messages.length - 1] ?? null;
  return {
    id, shopId: SHOP, userId: i % 3 === 0 ? null : String(4500 + i), officerId: count > 1 ? '77' : null, mentionId: null,
    name, email, phone: null, url: i % 2 ? 'https://copperleaf-tea.example/contact' : null, category: CATEGORIES[i % CATEGORIES.length],
    waiting: i % 4 === 1, closed: i % 5 === 4, rate: i % 5 === 4 ? 4 : 0, closedAt: i % 5 === 4 ? at(20, 12) : null, notifyAt: null,
    createdAt: at(2 + (i % 18), 9), updatedAt: at(2 + (i % 18), 12),
    messageCount: count, lastMessagePreview: last?.message ?? null, lastMessageAt: last?.date ?? null, messages,
  };
};
const CONTACTS = Array.from({ length: 24 }, (_, i) => contact(i));

const COPIES = {
  comments: { shopId: SHOP, revision: '14', refreshedAt: at(21, 7, 30), cachedTotal: COMMENTS.length + 1, unopened: 1, invalid: 0, records: COMMENTS },
  contacts: { shopId: SHOP, revision: '9', refreshedAt: at(21, 7, 31), cachedTotal: CONTACTS.length, unopened: 0, invalid: 0, records: CONTACTS },
};

function neverPulled(shopId) {
  return { shopId, revision: null, refreshedAt: null, cachedTotal: 0, unopened: 0, invalid: 0, records: [] };
}

export function demoInboxPage(kind, shopId, query) {
  const copy = shopId === SHOP ? COPIES[kind] : neverPulled(shopId);
  return pageInbox(kind, copy, query);
}

// One comment with the article and product it was left on, as the native
// detail answer gives it; the first comments have no fetched detail.
export function demoComment(shopId, commentId) {
  const copy = shopId === SHOP ? COPIES.comments : neverPulled(shopId);
  const found = copy.records.find((c) => c.id === String(commentId)) ?? null;
  const withContext = found && Number(found.id) % 4 !== 1;
  const article = found ? ARTICLES[found.articleId] ?? null : null;
  const record = found
    ? { ...found, article: withContext ? article : null, product: withContext && article?.parentId ? PRODUCTS[article.parentId] ?? null : null, contextComplete: Boolean(withContext) }
    : null;
  return {
    accountId: null, shopId, commentId: String(commentId), revision: copy.revision, refreshedAt: copy.refreshedAt,
    unopened: copy.unopened, invalid: copy.invalid, complete: false, record,
  };
}

export function demoContact(shopId, contactId) {
  const copy = shopId === SHOP ? COPIES.contacts : neverPulled(shopId);
  const record = copy.records.find((c) => c.id === String(contactId)) ?? null;
  return {
    accountId: null, shopId, contactId: String(contactId), revision: copy.revision, refreshedAt: copy.refreshedAt,
    unopened: copy.unopened, invalid: copy.invalid, complete: copy.revision != null, record,
  };
}

// Review sources: a Google and a Facebook source ready to import, one
// imported a minute ago (another import is refused for five minutes), one
// importing, one of a provider the app cannot act on, one without a count
// and one without its times. The cycle works' copy holds a source with a
// count in a form the app does not accept, so that copy is incomplete.
const STATES = (overrides = {}) => ({
  count: 'known', createdAt: 'known', error: 'known', expireAt: 'known', provider: 'known', syncedAt: 'known', syncing: 'known', updatedAt: 'known', ...overrides,
});
function demoSources(now) {
  const recent = new Date(now - 60_000).toISOString();
  return [
    { id: '401', provider: 'google', count: '128', syncing: false, syncedAt: at(18, 6), expireAt: '2027-06-01T00:00:00.000Z', createdAt: at(1), updatedAt: at(18, 6), error: 'none', fieldStates: STATES() },
    { id: '402', provider: 'facebook', count: '37', syncing: false, syncedAt: recent, expireAt: null, createdAt: at(3), updatedAt: recent, error: 'none', fieldStates: STATES() },
    { id: '403', provider: 'google', count: '0', syncing: true, syncedAt: null, expireAt: null, createdAt: at(19), updatedAt: at(19), error: 'none', fieldStates: STATES() },
    { id: '404', provider: 'tripadvisor', count: '12', syncing: false, syncedAt: at(10), createdAt: at(2), updatedAt: at(10), error: 'present', fieldStates: STATES({ expireAt: 'missing' }) },
    { id: '405', provider: 'google', syncing: false, syncedAt: null, createdAt: at(5), updatedAt: at(5), error: 'none', fieldStates: STATES({ count: 'missing', expireAt: 'missing' }) },
    { id: '406', provider: 'facebook', count: '5', syncing: false, error: 'none', fieldStates: STATES({ syncedAt: 'missing', expireAt: 'missing', createdAt: 'missing', updatedAt: 'missing' }) },
  ];
}

const CYCLE_SHOP = '910003';
const CYCLE_SOURCES = [
  { id: '801', provider: 'google', syncing: false, syncedAt: null, createdAt: at(4), updatedAt: at(4), error: 'none', fieldStates: STATES({ count: 'invalid', expireAt: 'missing' }) },
];

export function demoReviewSources(shopId, now = Date.now()) {
  const pulled = shopId === SHOP || shopId === CYCLE_SHOP;
  const items = shopId === SHOP ? demoSources(now) : shopId === CYCLE_SHOP ? CYCLE_SOURCES : [];
  const invalid = items.filter((item) => Object.values(item.fieldStates).includes('invalid')).length;
  return {
    accountId: null, shopId, viewerUserId: '77', revision: pulled ? (shopId === SHOP ? '6' : '2') : null, refreshedAt: pulled ? at(21, 7, 32) : null,
    reviewsRevision: null, complete: pulled && invalid === 0, unopened: 0, invalid, canImport: pulled ? true : null, canConnect: null, items,
  };
}
