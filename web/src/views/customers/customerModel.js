// The Customers view's model: how a stored customer reads as a row, when the
// privacy notice shows, how each profile field is worded by its state, what
// a review says about its reviewer and its avatar, and which changes each
// sub-section offers. Kept apart from the components so it can be checked
// without a browser.
import { formatDate } from '../../frame/format.js';
import { identitiesMasked } from '../shared/privacy.js';

export const FORBIDDEN_TEXT = 'This account cannot read one or more requested resources for the selected shop.';
export const MASK = '•';

const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);
const orDash = (value) => (value == null || value === '' ? '—' : String(value));
const yesNo = (flag) => (flag === true ? 'Yes' : flag === false ? 'No' : '—');
const when = (value) => (text(value) ? formatDate(value, { time: true }) : '—');
const idText = (value) => (typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value)) ? String(value) : null);

// ---------------------------------------------------------------- customers

// Stored customers as rows: a record without an id cannot be selected and
// is left out; flags are read as booleans only when they are booleans.
export function customerRows(items) {
  if (!Array.isArray(items)) return [];
  const rows = [];
  for (const item of items) {
    if (!item || typeof item !== 'object') continue;
    const id = idText(item.id);
    if (!id) continue;
    rows.push({
      id,
      source: text(item.source),
      userId: idText(item.userId),
      name: typeof item.name === 'string' ? item.name : null,
      email: typeof item.email === 'string' ? item.email : null,
      phone: typeof item.phone === 'string' ? item.phone : null,
      // A record that does not say is taken as masked, never as full.
      identityMasked: item.identityMasked !== false,
      countryCode: text(item.countryCode),
      loyaltyLevel: text(item.loyaltyLevel),
      isSubscribed: item.isSubscribed === true,
      currency: text(item.currency),
      lastLoginAt: text(item.lastLoginAt),
      lastPurchaseAt: text(item.lastPurchaseAt),
      chips: Number.isSafeInteger(item.chips) ? item.chips : null,
      hasAccess: item.hasAccess === true,
      isBanned: item.isBanned === true,
      remoteCreatedAt: text(item.remoteCreatedAt),
      remoteUpdatedAt: text(item.remoteUpdatedAt),
      lastSyncedAt: text(item.lastSyncedAt),
    });
  }
  return rows;
}

// The privacy notice shows while the device keeps customer details masked,
// and also when the setting is on but a listed customer still comes back
// masked (its details were stored before the setting was switched on).
export function customersMasked({ preferences, rows }) {
  if (identitiesMasked(preferences)) return true;
  return (Array.isArray(rows) ? rows : []).some((row) => row?.identityMasked !== false);
}

export function customerTitle(row) {
  return text(row?.name) ?? `Customer ${row?.id ?? ''}`.trim();
}

const LEVELS = { BRONZE: 'Bronze', SILVER: 'Silver', GOLD: 'Gold', PLATINUM: 'Platinum', DIAMOND: 'Diamond' };
export const levelLabel = (level) => LEVELS[level] ?? orDash(level);

export function accessLabel(row) {
  if (row.isBanned) return 'Banned';
  return row.hasAccess ? 'Active' : 'No access';
}
const ACCESS_TONES = { Banned: 'danger', Active: 'success', 'No access': 'neutral' };

export const CUSTOMER_COLUMNS = [
  { key: 'name', label: 'Customer', value: customerTitle },
  { key: 'email', label: 'E-mail', value: (r) => orDash(r.email) },
  { key: 'phone', label: 'Phone', value: (r) => orDash(r.phone) },
  { key: 'level', label: 'Level', value: (r) => levelLabel(r.loyaltyLevel) },
  { key: 'access', label: 'Access', value: accessLabel, badge: (r) => ACCESS_TONES[accessLabel(r)] },
  { key: 'chips', label: 'Chips', numeric: true, value: (r) => orDash(r.chips) },
  { key: 'active', label: 'Last active', value: (r) => formatDate(r.lastPurchaseAt ?? r.lastLoginAt ?? r.remoteCreatedAt) },
];

export function customerFacts(row) {
  return [
    ['Customer ID', row.id],
    ['User ID', orDash(row.userId)],
    ['Source', row.source === 'vendor' ? 'Vendor' : row.source === 'customer' ? 'Customer' : orDash(row.source)],
    ['E-mail', orDash(row.email)],
    ['Phone', orDash(row.phone)],
    ['Country', orDash(row.countryCode)],
    ['Level', levelLabel(row.loyaltyLevel)],
    ['Subscribed', yesNo(row.isSubscribed)],
    ['Currency', orDash(row.currency)],
    ['Chips', orDash(row.chips)],
    ['Access', accessLabel(row)],
    ['Last login', when(row.lastLoginAt)],
    ['Last purchase', when(row.lastPurchaseAt)],
    ['Stored on this device', when(row.lastSyncedAt)],
  ];
}

// Rows whose texts hold every word of the search, ignoring case. Only the
// page on the screen is searched.
export function searchRows(rows, search, fields) {
  const words = String(search ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return rows;
  return rows.filter((row) => {
    const hay = fields(row).filter((v) => v != null).map(String).join('\n').toLowerCase();
    return words.every((word) => hay.includes(word));
  });
}
export const customerSearch = (r) => [r.name, r.email, r.phone, r.id, r.userId, r.countryCode, r.loyaltyLevel];

// "20 customers", or with a search "3 of 20 on this page · 120 customers".
export function countText({ shown, pageRows, total, noun = 'customer', plural = 'customers' }) {
  const stored = `${total} ${total === 1 ? noun : plural}`;
  return shown === pageRows ? stored : `${shown} of ${pageRows} on this page · ${stored}`;
}

// ---------------------------------------------------------------- profile

export const PROFILE_STATE_TEXTS = {
  ready: 'This profile is the copy stored by the last complete customers sync.',
  incomplete: 'The customers sync has not completed on this device, so this profile may be missing details or out of date. Sync customers to complete it.',
  missing: 'This customer is not stored on this device any more; it may have been deleted on Quorvane.',
  unopened: 'The stored profile could not be opened on this device. Syncing customers again stores a fresh copy.',
};

// Why a field shows no value, by its state.
export const FIELD_STATE_TEXTS = {
  missing: 'Not in the stored record',
  invalid: 'Stored in a form this app does not accept',
};
export const IDENTITY_WITHHELD = 'Kept off this device: "Full customer details" is off in Settings, This device';
export const PRIVATE_WITHHELD = 'Kept off this device by its privacy settings';

const IDENTITY_FIELDS = ['userId', 'name', 'email', 'phone'];

// The profile's fields by group: [key, label]. Keys are those of the
// answer's field states; address keys are written under their parent.
export const PROFILE_GROUPS = [
  { name: 'Identity', fields: [['name', 'Name'], ['email', 'E-mail'], ['phone', 'Phone'], ['userId', 'User ID']] },
  {
    name: 'Account',
    fields: [
      ['source', 'Source'], ['country', 'Country'], ['currency', 'Currency'], ['level', 'Level'], ['chips', 'Chips'],
      ['access', 'Access'], ['banned', 'Banned'], ['subscribed', 'Subscribed'], ['createdAt', 'Registered'],
      ['updatedAt', 'Updated'], ['loginAt', 'Last login'], ['purchaseAt', 'Last purchase'],
    ],
  },
  { name: 'Private details', fields: [['sex', 'Sex'], ['birthday', 'Birthday'], ['segments', 'Segments']] },
  { name: 'Address', parent: 'address' },
  { name: 'Billing', parent: 'billing' },
];
const ADDRESS_FIELDS = [
  ['name', 'Name'], ['address', 'Address'], ['no', 'No.'], ['unit', 'Unit'], ['city', 'City'], ['state', 'State'],
  ['postal', 'Postal code'], ['country', 'Country'], ['phone', 'Phone'], ['message', 'Message'], ['location', 'Location'],
];

const TIMES = ['createdAt', 'updatedAt', 'loginAt', 'purchaseAt'];

function knownValueText(key, value) {
  if (value === null || value === undefined) return 'Not set';
  if (TIMES.includes(key) && typeof value === 'string') return formatDate(value, { time: true });
  if (typeof value === 'boolean') return value ? 'Yes' : 'No';
  if (Array.isArray(value)) return value.length ? value.join(', ') : 'None';
  if (key.endsWith('location') && typeof value === 'object') {
    return `${value.lat ?? '?'}, ${value.lng ?? '?'}`;
  }
  if (key === 'level') return levelLabel(value);
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

// One field as the profile shows it: { key, label, state, text }. A known
// field shows its value (a known null as "Not set"); any other state says
// why there is none. `state` is the answer's own text, or "missing" when
// the answer does not name the field.
export function profileField(read, key, label) {
  const state = read?.fieldStates?.[key] ?? 'missing';
  if (state === 'known') {
    return { key, label, state, text: knownValueText(key, valueAt(read?.profile, key)) };
  }
  if (state === 'withheld') {
    const identity = IDENTITY_FIELDS.includes(key);
    return { key, label, state, text: identity ? IDENTITY_WITHHELD : PRIVATE_WITHHELD };
  }
  return { key, label, state, text: FIELD_STATE_TEXTS[state] ?? FIELD_STATE_TEXTS.missing };
}

// "billing.location.lat" -> profile.billing.location.lat
function valueAt(profile, key) {
  let value = profile;
  for (const part of key.split('.')) {
    if (!value || typeof value !== 'object') return undefined;
    value = value[part];
  }
  return value;
}

// The groups with their fields worded. An address group shows its own state
// alone unless it is known; then each of its sub-fields.
export function profileSections(read) {
  return PROFILE_GROUPS.map((group) => {
    if (!group.parent) {
      return { name: group.name, fields: group.fields.map(([key, label]) => profileField(read, key, label)) };
    }
    const parent = profileField(read, group.parent, group.name);
    if (parent.state !== 'known' || valueAt(read?.profile, group.parent) === null) {
      return { name: group.name, fields: [parent] };
    }
    return {
      name: group.name,
      fields: ADDRESS_FIELDS.map(([sub, label]) => profileField(read, `${group.parent}.${sub}`, label)),
    };
  });
}

// A short line for the profile's header.
export function profileStateText(read) {
  if (!read) return null;
  return PROFILE_STATE_TEXTS[read.state] ?? PROFILE_STATE_TEXTS.unopened;
}

// ---------------------------------------------------------------- reviews

// Stored reviews as rows; a review without an id cannot be selected.
export function reviewRows(items) {
  if (!Array.isArray(items)) return [];
  return items
    .filter((item) => item && typeof item === 'object' && idText(item.id))
    .map((item) => ({ ...item, id: idText(item.id), customerId: idText(item.customerId), userId: idText(item.userId) }));
}

// Who wrote a review, as far as the stored record says.
export function reviewerText(review) {
  if (text(review?.reviewerName)) return review.reviewerName;
  if (review?.reviewerNameKnown) return 'Anonymous';
  return 'Reviewer not recorded';
}

export function customerLinkText(review) {
  if (review?.customerId) return `Customer ${review.customerId}`;
  return review?.customerIdKnown ? 'Not a customer of the shop' : 'Not recorded';
}

export function ratingText(rating) {
  if (!Number.isInteger(rating)) return '—';
  const stars = rating >= 0 && rating <= 5 ? `${'★'.repeat(rating)}${'☆'.repeat(5 - rating)} ` : '';
  return `${stars}${rating}`;
}

export function approvalText(isApproved) {
  if (isApproved === true) return 'Approved';
  if (isApproved === false) return 'Not approved';
  return 'Not recorded';
}
const APPROVAL_TONES = { Approved: 'success', 'Not approved': 'warning', 'Not recorded': 'neutral' };

const excerpt = (body, max = 80) => {
  const line = text(body)?.replace(/\s+/g, ' ').trim();
  if (!line) return '—';
  return line.length > max ? `${line.slice(0, max - 1)}…` : line;
};

export const REVIEW_COLUMNS = [
  { key: 'avatar', label: 'Reviewer avatar', labelHidden: true, image: (r) => text(r.reviewerAvatar) },
  { key: 'reviewer', label: 'Reviewer', value: reviewerText },
  { key: 'rating', label: 'Rating', value: (r) => ratingText(r.rating) },
  { key: 'body', label: 'Review', value: (r) => excerpt(r.body) },
  { key: 'approval', label: 'Approval', value: (r) => approvalText(r.isApproved), badge: (r) => APPROVAL_TONES[approvalText(r.isApproved)] },
  { key: 'created', label: 'Written', value: (r) => formatDate(r.createdAt) },
];
export const reviewSearch = (r) => [r.reviewerName, r.body, r.source, r.sentiment, r.id, r.customerId];

export function reviewFacts(review) {
  return [
    ['Review ID', review.id],
    ['Reviewer', reviewerText(review)],
    ['Customer', customerLinkText(review)],
    ['Rating', ratingText(review.rating)],
    ['Approval', approvalText(review.isApproved)],
    ['Source', orDash(review.source)],
    ['Sentiment', orDash(review.sentiment)],
    ['Written', when(review.createdAt)],
    ['Updated', when(review.updatedAt)],
  ];
}

// "24 reviews", plus the ones stored on this device that could not be
// opened: they are counted, never hidden.
export function reviewCountText({ shown, total, unopened }) {
  const base = shown === total ? `${total} ${total === 1 ? 'review' : 'reviews'}` : `${shown} of ${total} reviews`;
  return unopened > 0 ? `${base} · ${unopened} unopened` : base;
}

export const UNOPENED_TEXT = (n) =>
  `${n} stored ${n === 1 ? 'review' : 'reviews'} could not be opened on this device and ${n === 1 ? 'is' : 'are'} not listed.`;

// What the avatar read says about replacing the reviewer's avatar.
export const BLOCK_REASON_TEXTS = {
  source_incomplete: 'Reviews have not finished syncing to this device, so the avatar cannot be replaced yet.',
  source_unavailable: "This review's stored record could not be read on this device, so the avatar cannot be replaced.",
  attribution_unavailable: 'The stored review does not say clearly who wrote it, so the avatar cannot be replaced.',
  avatar_unavailable: "The stored review's avatar could not be read, so it cannot be replaced.",
  attribution_normalized: "The reviewer's name is stored in an unusual form (blank, very long or with extra spaces); the avatar can still be replaced.",
};

export function avatarText(view) {
  if (!view) return null;
  const reason = view.blockReason ? BLOCK_REASON_TEXTS[view.blockReason] ?? `Replacing the avatar is blocked (${view.blockReason}).` : null;
  if (view.canReplace === true) return reason ?? 'The avatar can be replaced.';
  if (view.canReplace === false) return reason ?? 'The avatar cannot be replaced now.';
  return reason ?? 'This review could not be checked on this device.';
}

// The replacement is offered only against a stored state it can prove:
// replaceable, with the revision and fingerprint the upload must name.
export function avatarReplaceParams(view, reviewId) {
  if (view?.canReplace !== true || !text(view.reviewsRevision) || !text(view.sourceFingerprint)) return null;
  return { review_id: reviewId, reviews_revision: view.reviewsRevision, source_fingerprint: view.sourceFingerprint };
}

// ---------------------------------------------------------------- club, faq

export const CLUB_COLUMNS = [
  { key: 'level', label: 'Tier', value: (r) => levelLabel(r.level) },
  { key: 'percent', label: 'Discount', numeric: true, value: (r) => (r.percent == null ? '—' : `${r.percent}%`) },
  { key: 'monthly', label: 'Monthly', numeric: true, value: (r) => amount(r.monthly, r.currency) },
  { key: 'annually', label: 'Yearly', numeric: true, value: (r) => amount(r.annually, r.currency) },
  { key: 'free', label: 'Free shipping', value: (r) => yesNo(r.free_shipping) },
];
export const clubSearch = (r) => [r.level, levelLabel(r.level), r.description, r.id];

export const FAQ_COLUMNS = [
  { key: 'question', label: 'Question', value: (r) => excerpt(r.question, 100) },
  { key: 'category', label: 'Category', value: (r) => orDash(r.category ?? r.tag) },
  { key: 'priority', label: 'Priority', numeric: true, value: (r) => orDash(r.priority) },
  { key: 'answer', label: 'Answered', value: (r) => (text(r.answer) ? 'Yes' : 'No') },
];
export const faqSearch = (r) => [r.question, r.answer, r.category, r.tag, r.id];

function amount(value, currency) {
  if (value == null || value === '') return '—';
  return text(currency) ? `${value} ${currency.toUpperCase()}` : String(value);
}

// Stored canonical records as rows: an id is required to select one. Club
// tiers are known by their level, which the delete takes.
export function documentRows(items, { key = 'id' } = {}) {
  if (!Array.isArray(items)) return [];
  const rows = [];
  const seen = new Set();
  for (const item of items) {
    if (!item || typeof item !== 'object') continue;
    const id = idText(item[key]) ?? idText(item.id);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    rows.push({ ...item, id });
  }
  return rows;
}

export function clubFacts(r) {
  return [
    ['Tier', levelLabel(r.level)], ['Description', orDash(r.description)], ['Currency', orDash(r.currency)],
    ['Monthly', amount(r.monthly, r.currency)], ['Yearly', amount(r.annually, r.currency)],
    ['Discount', r.percent == null ? '—' : `${r.percent}%`], ['Limit', amount(r.limit, r.currency)], ['Free shipping', yesNo(r.free_shipping)],
  ];
}

export function faqFacts(r) {
  return [
    ['FAQ ID', r.id], ['Question', orDash(r.question)], ['Answer', orDash(r.answer)], ['Category', orDash(r.category ?? r.tag)],
    ['Priority', orDash(r.priority)],
  ];
}

// ---------------------------------------------------------------- writes

const CLUB_LEVELS = Object.keys(LEVELS);
const rate = (rating) => (Number.isInteger(rating) && rating >= 1 && rating <= 5 ? rating : null);
// A profile value is offered for editing only when the stored profile knows
// it: a withheld or unreadable field starts empty, never as a guess.
const known = (read, key) => (read?.fieldStates?.[key] === 'known' ? valueAt(read.profile, key) ?? null : null);

// `resource` is the sync resource a change refreshes; `list` changes are
// offered above the list, the others on a selected record.
export const CUSTOMER_WRITES = [
  {
    id: 'profile', label: 'Edit profile', operation: 'customers.profile.update', resource: 'customers',
    initial: (row, read) => ({
      customer_id: row.id,
      name: known(read, 'name'), email: known(read, 'email'), phone: known(read, 'phone'), currency: known(read, 'currency'),
      sex: known(read, 'sex'), birthday: known(read, 'birthday'), level: known(read, 'level') ?? row.loyaltyLevel,
      segments: known(read, 'segments'), address: known(read, 'address'), billing: known(read, 'billing'),
    }),
  },
  {
    id: 'access', label: 'Change access', operation: 'customers.profile.access', resource: 'customers',
    initial: (row, read) => ({ customer_id: row.id, access: known(read, 'access') ?? row.hasAccess }),
  },
  {
    id: 'ban', label: 'Ban or unban', operation: 'customers.profile.ban', resource: 'customers', danger: true,
    initial: (row, read) => ({ customer_id: row.id, banned: known(read, 'banned') ?? row.isBanned }),
  },
  {
    id: 'chips', label: 'Set chips', operation: 'customers.profile.chips', resource: 'customers',
    initial: (row, read) => ({ customer_id: row.id, chips: known(read, 'chips') ?? row.chips }),
  },
];

export const CLUB_WRITES = [
  { id: 'club-set', label: 'Set club tier', operation: 'customers.club.set', resource: 'clubs', list: true, initial: () => ({}) },
  {
    id: 'club-edit', label: 'Edit tier', operation: 'customers.club.set', resource: 'clubs',
    initial: (r) => ({
      level: CLUB_LEVELS.includes(r.level) ? r.level : null, description: r.description ?? null, currency: r.currency ?? null,
      monthly: r.monthly ?? null, annually: r.annually ?? null, percent: r.percent ?? null, limit: r.limit ?? null,
      free_shipping: typeof r.free_shipping === 'boolean' ? r.free_shipping : null,
    }),
  },
  {
    id: 'club-delete', label: 'Remove tier', operation: 'customers.club.delete', resource: 'clubs', danger: true,
    initial: (r) => ({ level: CLUB_LEVELS.includes(r.level) ? r.level : null }),
  },
];

export const FAQ_WRITES = [
  { id: 'faq-create', label: 'New question', operation: 'customers.faq.create', resource: 'faqs', list: true, initial: () => ({}) },
  {
    id: 'faq-update', label: 'Edit question', operation: 'customers.faq.update', resource: 'faqs',
    initial: (r) => ({ faq_id: r.id, question: r.question ?? null, answer: r.answer ?? null, priority: r.priority ?? null, category: r.category ?? r.tag ?? null }),
  },
  { id: 'faq-delete', label: 'Delete question', operation: 'customers.faq.delete', resource: 'faqs', danger: true, initial: (r) => ({ faq_id: r.id }) },
];

export const REVIEW_WRITES = [
  {
    id: 'review-update', label: 'Moderate review', operation: 'customers.review.update', resource: 'reviews',
    initial: (r) => ({
      review_id: r.id, customer_id: r.customerId ?? null,
      published: typeof r.isApproved === 'boolean' ? r.isApproved : null, rate: rate(r.rating), body: r.body ?? null,
    }),
  },
];

export const REFRESH_TEXTS = {
  syncing: 'Sent. Syncing the change to this device…',
  done: 'Change synced to this device.',
  failed: 'The change was sent, but syncing it to this device failed.',
};
