// The tables the screens export through `export_table`: each names its file
// and sheet and turns its records into rows of texts, and each result is told
// as one sentence with the written path. The native side cleans the file
// name, so the names here are only what the merchant would call the table.

export const EXPORT_FAILED = 'The file could not be written.';

const text = (value) => (typeof value === 'string' ? value : typeof value === 'number' && Number.isFinite(value) ? String(value) : '');
const count = (value) => (Number.isSafeInteger(value) && value >= 0 ? value : null);
const writtenPath = (answer) => (typeof answer?.path === 'string' && answer.path !== '' ? answer.path : null);

// "<n> <things> written to <path>", for the exports without a sentence of
// their own.
export function writtenSentence(answer, one, many, fallback) {
  const n = count(answer?.rowCount);
  const path = writtenPath(answer);
  if (n === null || path === null) return fallback;
  return `${n} ${n === 1 ? one : many} written to ${path}`;
}

export const GIFT_CARD_HEADERS = [
  'Card number', 'Security code', 'Balance', 'Locked', 'Spent', 'Currency', 'State', 'Issued', 'Expires', 'Created', 'Note',
];

// Cards as the issued-cards read answers them; see giftCardRows.
export function giftCardExportRequest(typeTitle, cards, format) {
  const title = typeof typeTitle === 'string' && typeTitle.trim() !== '' ? typeTitle.trim() : 'gift cards';
  return {
    fileName: `${title} cards`,
    sheetName: 'Gift cards',
    headers: GIFT_CARD_HEADERS,
    rows: cards.map((c) => [
      c.number ?? '', c.securityCode ?? '', c.balance ?? '', c.locked ?? '', c.spent ?? '', c.currency ?? '',
      c.enabled ? 'Active' : 'Locked', c.issuedAt ?? '', c.expiresAt ?? '', c.createdAt ?? '', c.note ?? '',
    ]),
    format: format === 'csv' ? 'csv' : 'xlsx',
  };
}

export const AUDIENCE_HEADERS = ['ID', 'User ID', 'Name', 'E-mail', 'Phone', 'Joined'];

// `filter` is the search the list is narrowed by, or null for everyone.
export function audienceExportRequest(shopId, people, filter) {
  return {
    fileName: filter ? `shop-${shopId}-audience-${filter}` : `shop-${shopId}-audience`,
    sheetName: 'Audience',
    headers: AUDIENCE_HEADERS,
    rows: people.map((p) => [text(p.id), text(p.uid), text(p.name), text(p.email), text(p.phone), text(p.created_at)]),
    format: 'xlsx',
  };
}

export function audienceSentence(answer, { total, filter }) {
  const n = count(answer?.rowCount);
  const path = writtenPath(answer);
  if (n === null || path === null) return 'The audience was written.';
  if (filter) return `${n} of ${total} people (${filter}) written to ${path}`;
  return `${n} ${n === 1 ? 'person' : 'people'} written to ${path}`;
}

export const COMMISSION_HEADERS = ['Order', 'Status', 'Amount', 'Commission', 'Currency', 'Created'];

// An affiliate's orders as the orders read answers them: a list under
// `orders`, `data` or the result itself, with an optional `total` that says
// whether the page held the whole range.
export function commissionOrders(answer) {
  const result = answer?.result;
  const list = Array.isArray(result) ? result : Array.isArray(result?.orders) ? result.orders : Array.isArray(result?.data) ? result.data : [];
  const orders = list.filter((o) => o && typeof o === 'object' && !Array.isArray(o));
  const total = count(result?.total);
  return { orders, cutShort: total !== null && total > orders.length, total };
}

export function commissionExportRequest(partnerName, orders) {
  const name = typeof partnerName === 'string' && partnerName.trim() !== '' ? partnerName.trim() : 'affiliate';
  return {
    fileName: `${name} commissions`,
    sheetName: 'Commissions',
    headers: COMMISSION_HEADERS,
    rows: orders.map((o) => [
      text(o.basket_id ?? o.order_id ?? o.id), text(o.status), text(o.amount ?? o.price), text(o.commission ?? o.wage),
      text(o.currency), text(o.created_at),
    ]),
    format: 'xlsx',
  };
}

export function commissionSentence(answer, { cutShort = false, total = null } = {}) {
  const n = count(answer?.rowCount);
  const path = writtenPath(answer);
  if (n === null || path === null) return 'The commissions were written.';
  const sentence = `${n} ${n === 1 ? 'commission' : 'commissions'} written to ${path}`;
  return cutShort ? `${sentence} (only the first ${n} of ${total}; the rest of the range was not read)` : sentence;
}

export const FUNNEL_HEADERS = [
  'Name', 'Email', 'Phone', 'Level', 'Subscribed', 'Currency', 'Last login', 'Last purchase', 'Chips', 'Country', 'Registered', 'ID',
];

// The customers a funnel count answers as left after its rules: a list under
// `customers`, `users` or `data`; a count without the people has nothing to
// export.
export function funnelCustomers(answer) {
  const result = answer?.result;
  const list = [result?.customers, result?.users, result?.data].find(Array.isArray) ?? [];
  return list.filter((c) => c && typeof c === 'object' && !Array.isArray(c));
}

const yesNo = (value) => (value === true ? 'Yes' : value === false ? 'No' : text(value));

export function funnelExportRequest(shopName, customers, format = 'xlsx') {
  const name = typeof shopName === 'string' && shopName.trim() !== '' ? shopName.trim() : 'shop';
  return {
    fileName: `customer-funnel-${name}`,
    sheetName: 'Funnel',
    headers: FUNNEL_HEADERS,
    rows: customers.map((c) => [
      text(c.name), text(c.email), text(c.phone ?? c.mobile), text(c.level), yesNo(c.subscribed), text(c.currency),
      text(c.last_login_at), text(c.last_purchase_at), text(c.chips), text(c.country), text(c.created_at), text(c.id),
    ]),
    format: format === 'csv' ? 'csv' : 'xlsx',
  };
}
