// The Customers view's support inbox and review sources: how saved comments
// and contact conversations read as rows, the filters the native list reads
// take, how a contact's thread is told, what the counters of a saved copy
// say, how a failed pull is worded, and which changes each record offers.
// Kept apart from the components so it can be checked without a browser.
import { formatDate } from '../../frame/format.js';

const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);
const orDash = (value) => (value == null || value === '' ? '—' : String(value));
const when = (value) => (text(value) ? formatDate(value, { time: true }) : '—');
const idText = (value) => (typeof value === 'string' || (typeof value === 'number' && Number.isSafeInteger(value)) ? String(value) : null);
const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

export const KINDS = {
  comments: { one: 'comment', many: 'comments' },
  contacts: { one: 'conversation', many: 'conversations' },
};

// ---------------------------------------------------------------- filters

export const COMMENT_STATES = [['all', 'All comments'], ['active', 'Active'], ['deleted', 'Deleted']];
export const COMMENT_REVIEWS = [['all', 'Reviewed or not'], ['reviewed', 'Reviewed'], ['unreviewed', 'Not reviewed']];
export const CONTACT_STATES = [['all', 'All conversations'], ['open', 'Open'], ['waiting', 'Waiting'], ['closed', 'Closed']];
export const SORTS = [['newest', 'Newest first'], ['oldest', 'Oldest first']];

// What the native list reads accept in a search: at most 256 characters and
// 1024 bytes, no control characters. A pasted line break or tab becomes a
// space instead of making the whole read fail.
export const SEARCH_MAX_CHARS = 256;
export const SEARCH_MAX_BYTES = 1024;
export const CATEGORY_MAX_CHARS = 128;
// eslint-disable-next-line no-control-regex
const CONTROLS = /[\u0000-\u001f\u007f-\u009f]/g;

export function inboxSearch(value, maxChars = SEARCH_MAX_CHARS, maxBytes = SEARCH_MAX_BYTES) {
  const clean = String(value ?? '').replace(CONTROLS, ' ').trim();
  const out = [];
  let bytes = 0;
  for (const ch of clean) {
    const size = new TextEncoder().encode(ch).length;
    if (out.length >= maxChars || bytes + size > maxBytes) break;
    out.push(ch);
    bytes += size;
  }
  return out.join('').trim();
}

// The filters of one list read, as the native command takes them. Unknown
// choices fall back to the defaults rather than being refused there.
export function inboxQuery(kind, filters = {}) {
  const pick = (value, list) => (list.some(([id]) => id === value) ? value : list[0][0]);
  const query = {
    search: inboxSearch(filters.search),
    sort: pick(filters.sort, SORTS),
    limit: filters.limit,
    offset: filters.offset,
  };
  if (kind === 'comments') {
    query.state = pick(filters.state, COMMENT_STATES);
    query.review = pick(filters.review, COMMENT_REVIEWS);
  } else {
    query.state = pick(filters.state, CONTACT_STATES);
    query.category = inboxSearch(filters.category, CATEGORY_MAX_CHARS, 512);
  }
  return query;
}

// ---------------------------------------------------------------- rows

const excerpt = (body, max = 80) => {
  const line = text(body)?.replace(/\s+/g, ' ').trim();
  if (!line) return '—';
  return line.length > max ? `${line.slice(0, max - 1)}…` : line;
};

// Saved records as rows: a record without an id cannot be selected.
export function inboxRows(items) {
  if (!Array.isArray(items)) return [];
  return items
    .filter((item) => item && typeof item === 'object' && idText(item.id))
    .map((item) => ({ ...item, id: idText(item.id) }));
}

export function commenterText(comment) {
  return text(comment?.user?.name) ?? text(comment?.user?.email) ?? (comment?.userId ? `User ${comment.userId}` : 'Guest');
}

export function commentStateText(comment) {
  if (text(comment?.deletedAt)) return 'Deleted';
  return comment?.reviewed === true ? 'Reviewed' : 'Not reviewed';
}
const COMMENT_TONES = { Deleted: 'danger', Reviewed: 'success', 'Not reviewed': 'warning' };

export const COMMENT_COLUMNS = [
  { key: 'author', label: 'From', value: commenterText },
  { key: 'body', label: 'Comment', value: (r) => excerpt(r.body) },
  { key: 'state', label: 'State', value: commentStateText, badge: (r) => COMMENT_TONES[commentStateText(r)] },
  { key: 'likes', label: 'Likes', numeric: true, value: (r) => orDash(r.likes) },
  { key: 'created', label: 'Written', value: (r) => formatDate(r.createdAt) },
];

export function commentFacts(c) {
  return [
    ['Comment ID', c.id],
    ['Article ID', orDash(c.articleId)],
    ['From', commenterText(c)],
    ['E-mail', orDash(c.user?.email)],
    ['Phone', orDash(c.user?.phone)],
    ['Verified', c.user?.verified === true ? 'Yes' : c.user?.verified === false ? 'No' : '—'],
    ['State', commentStateText(c)],
    ['Likes', orDash(c.likes)],
    ['Written', when(c.createdAt)],
    ['Updated', when(c.updatedAt)],
    ['Deleted', when(c.deletedAt)],
  ];
}

// The article and product a comment was left on, when the fetched detail
// carried them. Without a detail the comment is shown on its own.
export function commentContext(record) {
  if (!record || record.contextComplete !== true) return null;
  const article = record.article && typeof record.article === 'object' ? record.article : null;
  const product = record.product && typeof record.product === 'object' ? record.product : null;
  return {
    article: article ? { id: article.id, title: text(article.title) ?? `Article ${article.id}`, slug: text(article.slug), image: text(article.image) } : null,
    product: product ? { id: product.id, title: text(product.title) ?? text(product.titleEn) ?? `Product ${product.id}`, type: text(product.type), slug: text(product.slug) } : null,
  };
}

export function contactStateText(contact) {
  if (contact?.closed === true) return 'Closed';
  return contact?.waiting === true ? 'Waiting' : 'Open';
}
const CONTACT_TONES = { Closed: 'neutral', Waiting: 'warning', Open: 'success' };

export function contactTitle(contact) {
  return text(contact?.name) ?? text(contact?.email) ?? text(contact?.phone) ?? `Conversation ${contact?.id ?? ''}`.trim();
}

export const CONTACT_COLUMNS = [
  { key: 'name', label: 'From', value: contactTitle },
  { key: 'category', label: 'Category', value: (r) => orDash(r.category) },
  { key: 'last', label: 'Last message', value: (r) => excerpt(r.lastMessagePreview, 60) },
  { key: 'messages', label: 'Messages', numeric: true, value: (r) => orDash(r.messageCount) },
  { key: 'state', label: 'State', value: contactStateText, badge: (r) => CONTACT_TONES[contactStateText(r)] },
  { key: 'created', label: 'Started', value: (r) => formatDate(r.createdAt) },
];

export function contactFacts(c) {
  return [
    ['Conversation ID', c.id],
    ['E-mail', orDash(c.email)],
    ['Phone', orDash(c.phone)],
    ['Category', orDash(c.category)],
    ['Page', orDash(c.url)],
    ['State', contactStateText(c)],
    ['Rating', Number.isInteger(c.rate) && c.rate > 0 ? `${c.rate} of 5` : '—'],
    ['Customer user ID', orDash(c.userId)],
    ['Officer ID', orDash(c.officerId)],
    ['Started', when(c.createdAt)],
    ['Last message', when(c.lastMessageAt)],
    ['Closed', when(c.closedAt)],
  ];
}

// A contact's messages in thread order, each said as the shop's (written by
// an officer) or the customer's.
export function contactThread(record) {
  const messages = Array.isArray(record?.messages) ? record.messages : [];
  return messages
    .filter((m) => m && typeof m === 'object')
    .map((m, i) => ({
      key: Number.isSafeInteger(m.index) ? m.index : i,
      officer: m.officer === true,
      author: m.officer === true ? text(m.user) ?? 'Shop' : text(m.user) ?? contactTitle(record),
      text: typeof m.message === 'string' ? m.message : null,
      date: text(m.date),
      link: text(m.link),
      productId: idText(m.productId),
    }));
}

// ---------------------------------------------------------------- copy state

export function refreshedText(refreshedAt) {
  return text(refreshedAt) ? `Pulled ${formatDate(refreshedAt, { time: true })}` : 'Never pulled';
}

// What the counters of a saved copy say beyond its rows: records that did
// not open or were not in an accepted form are counted, never hidden.
export function copyNotes(kind, { unopened = 0, invalid = 0, revision = null, complete = true } = {}) {
  const { one, many } = KINDS[kind];
  const notes = [];
  if (unopened > 0) notes.push({ key: 'unopened', text: `${plural(unopened, `saved ${one}`, `saved ${many}`)} could not be opened on this device and ${unopened === 1 ? 'is' : 'are'} not listed.` });
  if (invalid > 0) notes.push({ key: 'invalid', text: `${plural(invalid, `saved ${one}`, `saved ${many}`)} ${invalid === 1 ? 'was' : 'were'} not in a form this app accepts and ${invalid === 1 ? 'is' : 'are'} not listed.` });
  if (revision && !complete && notes.length === 0) notes.push({ key: 'partial', text: `The saved copy does not hold every ${one} Quorvane counted at the last pull.` });
  return notes;
}

// "20 comments", or with filters "5 of 48 comments".
export function inboxCountText(kind, { total, cachedTotal, filtered }) {
  const { one, many } = KINDS[kind];
  if (!filtered || total === cachedTotal) return plural(total, one, many);
  return `${total} of ${plural(cachedTotal, one, many)}`;
}

export const FORBIDDEN_TEXT = 'Access to conversations was removed.';
export const DESKTOP_ONLY = 'This action is available only in the desktop application.';

const LIMITS = {
  comments: 'at most 20,000 comments and 32 MiB of comments in all, 4 MiB for one comment',
  contacts: 'at most 20,000 conversations and 32 MiB of conversations in all, 4 MiB and 4,096 messages for one conversation',
  sources: 'at most 1,000 review sources and 8 MiB in all',
};

// How a failed read or pull is worded: a removed grant as such, an answer
// over this device's limits with the limit named. `kept` says an older copy
// is still shown.
export function inboxFailure(kind, reason, { kept = false } = {}) {
  const code = typeof reason?.code === 'string' ? reason.code : null;
  const message = typeof reason?.message === 'string' && reason.message ? reason.message : null;
  if (code === 'sync_forbidden' || code?.endsWith('_forbidden')) {
    return { forbidden: true, text: kind === 'sources' ? message ?? 'This account may no longer read the review sources.' : FORBIDDEN_TEXT };
  }
  if (code === 'sync_response_too_large') {
    const tail = kept ? ' The copy pulled before is still shown.' : '';
    return { forbidden: false, tooLarge: true, text: `Quorvane answered with more than this device keeps (${LIMITS[kind]}). Nothing was replaced.${tail}` };
  }
  return { forbidden: false, text: message ?? 'The saved copy could not be read.' };
}

// ---------------------------------------------------------------- demo paging

// The demo workspace pages its samples the way the native reads do: filter
// by state (and review or category), search names, addresses and texts
// ignoring case, order by creation time then by id as a number, newest
// first by reversing the whole order.
function createdOrder(a, b) {
  const ca = a.createdAt ?? null;
  const cb = b.createdAt ?? null;
  if (ca !== cb) {
    if (ca === null) return -1;
    if (cb === null) return 1;
    return ca < cb ? -1 : 1;
  }
  const ia = String(a.id);
  const ib = String(b.id);
  if (ia.length !== ib.length) return ia.length - ib.length;
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

function matches(kind, record, q) {
  if (kind === 'comments') {
    const deleted = record.deletedAt != null;
    if (q.state === 'active' && deleted) return false;
    if (q.state === 'deleted' && !deleted) return false;
    if (q.review === 'reviewed' && record.reviewed !== true) return false;
    if (q.review === 'unreviewed' && record.reviewed === true) return false;
  } else {
    if (q.state === 'open' && (record.closed || record.waiting)) return false;
    if (q.state === 'waiting' && (!record.waiting || record.closed)) return false;
    if (q.state === 'closed' && !record.closed) return false;
    if (q.category && record.category !== q.category) return false;
  }
  const needle = (q.search ?? '').trim().toLowerCase();
  if (!needle) return true;
  const fields = kind === 'comments'
    ? [record.user?.name, record.user?.email, record.user?.phone, record.body, record.reply]
    : [record.name, record.email, record.phone, ...(record.messages ?? []).map((m) => m.message)];
  return fields.some((f) => typeof f === 'string' && f.toLowerCase().includes(needle));
}

export function pageInbox(kind, copy, query) {
  const q = inboxQuery(kind, query);
  const limit = q.limit ?? 20;
  const offset = q.offset ?? 0;
  const kept = copy.records.filter((r) => matches(kind, r, q)).sort(createdOrder);
  if (q.sort === 'newest') kept.reverse();
  const strip = kind === 'contacts' ? ({ messages: _m, ...rest }) => rest : (r) => r;
  return {
    accountId: null, shopId: copy.shopId, revision: copy.revision, refreshedAt: copy.refreshedAt,
    total: kept.length, cachedTotal: copy.cachedTotal ?? copy.records.length, unopened: copy.unopened ?? 0, invalid: copy.invalid ?? 0,
    complete: copy.revision != null && !copy.unopened && !copy.invalid, limit, offset,
    items: kept.slice(offset, offset + limit).map(strip),
  };
}

// ---------------------------------------------------------------- writes

// `available(row)` says whether a record offers the change; each change is
// followed by a pull of the copy it changed.
export const COMMENT_WRITES = [
  {
    id: 'comment-reply', label: 'Reply', operation: 'customers.comment.reply',
    available: (r) => !r.deletedAt, initial: (r) => ({ comment_id: r.id, reply: r.reply ?? null }),
  },
  {
    id: 'comment-review', label: 'Mark reviewed or not', operation: 'customers.comment.review',
    available: (r) => !r.deletedAt, initial: (r) => ({ comment_id: r.id, reviewed: r.reviewed !== true }),
  },
  {
    id: 'comment-delete', label: 'Delete comment', operation: 'customers.comment.delete', danger: true,
    available: (r) => !r.deletedAt, initial: (r) => ({ comment_id: r.id, reply: r.reply ?? null }),
  },
  {
    id: 'comment-restore', label: 'Restore comment', operation: 'customers.comment.restore',
    available: (r) => Boolean(r.deletedAt), initial: (r) => ({ comment_id: r.id }),
  },
];

export const CONTACT_WRITES = [
  { id: 'contact-reply', label: 'Reply', operation: 'customers.contact.reply', available: () => true, initial: (r) => ({ contact_id: r.id }) },
  {
    id: 'contact-close', label: 'Close or reopen', operation: 'customers.contact.close',
    available: () => true, initial: (r) => ({ contact_id: r.id, close: r.closed !== true }),
  },
  {
    id: 'contact-delete', label: 'Delete conversation', operation: 'customers.contact.delete', danger: true,
    available: () => true, initial: (r) => ({ contact_id: r.id }),
  },
];

export const PULL_TEXTS = {
  pulling: 'Sent. Pulling the copy again…',
  pulled: 'Change pulled to this device.',
  failed: 'The change was sent, but pulling the copy again failed.',
};

// ---------------------------------------------------------------- review sources

export const SOURCE_FIELDS = [
  ['provider', 'Provider'], ['count', 'Reviews'], ['syncing', 'Importing'], ['syncedAt', 'Last import'],
  ['expireAt', 'Connection expires'], ['createdAt', 'Connected'], ['updatedAt', 'Updated'], ['error', 'Error'],
];
const SOURCE_TIMES = ['syncedAt', 'expireAt', 'createdAt', 'updatedAt'];
const PROVIDERS = { google: 'Google', facebook: 'Facebook' };

export const SOURCE_STATE_TEXTS = {
  missing: 'Not in the saved copy',
  invalid: 'Not in a form this app accepts',
};

// One field of a saved source: { key, label, state, text }. A field the
// copy does not have, or has in a form this app does not accept, says so.
export function sourceField(item, key, label) {
  const state = item?.fieldStates?.[key] ?? 'missing';
  if (state !== 'known') return { key, label, state, text: SOURCE_STATE_TEXTS[state] ?? SOURCE_STATE_TEXTS.missing };
  const value = item[key];
  let shown;
  if (value === null || value === undefined) shown = 'Not set';
  else if (key === 'syncing') shown = value ? 'Yes' : 'No';
  else if (key === 'error') shown = value === 'present' ? 'The last import reported an error' : 'None';
  else if (key === 'provider') shown = PROVIDERS[value] ?? value;
  else if (SOURCE_TIMES.includes(key)) shown = formatDate(value, { time: true });
  else shown = String(value);
  return { key, label, state, text: shown };
}

export function sourceRows(items) {
  return inboxRows(items).map((item) => ({ ...item, fields: SOURCE_FIELDS.map(([key, label]) => sourceField(item, key, label)) }));
}

export function sourceTitle(item) {
  const provider = item?.fieldStates?.provider === 'known' && text(item.provider) ? PROVIDERS[item.provider] ?? item.provider : 'Source';
  return `${provider} · #${item?.id ?? ''}`;
}

// What the answer says about importing and connecting: a grant the account
// lacks, or an owner this device could not confirm (null).
export function permissionText(flag, what) {
  if (flag === true) return `You can ${what}.`;
  if (flag === false) return `This account may not ${what}.`;
  return `Quorvane decides whether you can ${what}: this device could not confirm you own the shop.`;
}

// Quorvane refuses an import of a source imported less than this long ago.
export const IMPORT_PAUSE_SECONDS = 300;

// Why a check or an import of a saved source would be refused before it is
// sent, or null. The revision the change carries must be a complete copy's.
export function sourceRefusal(action, item, view, now = Date.now()) {
  if (!view?.revision || view.complete !== true) return 'The saved copy is incomplete. Pull the review sources again first.';
  if (!PROVIDERS[item?.provider] || item?.fieldStates?.provider !== 'known') return 'Only Google and Facebook sources can be checked or imported.';
  if (action !== 'import') return null;
  if (view.canImport === false) return 'This account may not import reviews.';
  if (item.syncing !== false || item.fieldStates?.syncing !== 'known') {
    return item.syncing === true ? 'An import of this source is already running.' : 'The saved copy does not say whether an import is running.';
  }
  if (item.fieldStates?.syncedAt !== 'known') return 'The saved copy does not say when this source was last imported.';
  if (item.syncedAt === null) return null;
  const synced = Date.parse(item.syncedAt);
  if (!Number.isFinite(synced)) return 'The last import time of this source is not readable.';
  if (now - synced < IMPORT_PAUSE_SECONDS * 1000) {
    return `This source was imported less than 5 minutes ago. Quorvane accepts another import from ${formatDate(new Date(synced + IMPORT_PAUSE_SECONDS * 1000).toISOString(), { time: true })}.`;
  }
  return null;
}

// The check and the import name the source and the copy they were chosen
// from, so a copy changed meanwhile is refused instead of acted on.
export const SOURCE_WRITES = [
  { id: 'source-check', action: 'check', label: 'Check connection', operation: 'reviews.sources.check' },
  { id: 'source-import', action: 'import', label: 'Import reviews', operation: 'reviews.sources.import' },
];

export function sourceWriteParams(item, view) {
  return { source_id: item.id, cache_revision: view.revision };
}
