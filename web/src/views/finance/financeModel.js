// The Finance view's model: what each sub-section shows (stored lists read
// a page at a time, whole stored records, or only what Quorvane answers on
// request), how a stored record reads as a row and as facts, the report's
// sums, and which changes each sub-section offers with the sync resources
// a change refreshes. Kept apart from the components so it can be checked
// without a browser.
import { formatDate } from '../../frame/format.js';

export const FORBIDDEN_TEXT = 'This account cannot read one or more requested resources for the selected shop.';

const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);
const orDash = (value) => (value == null || value === '' ? '—' : String(value));
const yesNo = (flag) => (flag ? 'Yes' : 'No');
const when = (value) => formatDate(value, { time: true });
const common = (r) => [['Updated on Quorvane', when(r.remoteUpdatedAt)], ['Stored on this device', when(r.lastSyncedAt)]];
const updated = { key: 'updated', label: 'Updated', value: (r) => formatDate(r.remoteUpdatedAt) };

// The stored lists, by operations kind; `record` is the resource whose
// stored records hold what the row does not (read whole, by id).
export const FINANCE_LISTS = {
  bills: {
    kind: 'bills', record: 'bills', noun: 'bill', plural: 'bills',
    title: (r) => `Bill ${r.id}`,
    search: (r) => [r.billType, r.orderType, r.status, r.orderId, r.id],
    columns: [
      { key: 'id', label: 'Bill', value: (r) => `#${r.id}` },
      { key: 'type', label: 'Type', value: (r) => orDash(r.billType) },
      { key: 'status', label: 'Status', value: (r) => orDash(r.status), badge: (r) => (r.hasPayment ? 'success' : 'warning') },
      { key: 'order', label: 'Order', value: (r) => orDash(r.orderId) },
      { key: 'paid', label: 'Payment', value: (r) => (r.hasPayment ? 'Paid' : 'Not paid') },
      updated,
    ],
    facts: (r) => [
      ['ID', r.id], ['Type', orDash(r.billType)], ['Order type', orDash(r.orderType)], ['Status', orDash(r.status)],
      ['Order', orDash(r.orderId)], ['Payment recorded', yesNo(r.hasPayment)], ['Order issued', yesNo(r.hasIssuedOrder)], ...common(r),
    ],
  },
  'tax-profiles': {
    kind: 'tax-profiles', record: 'tax-profiles', noun: 'tax profile', plural: 'tax profiles',
    title: (r) => text(r.name) ?? `Tax profile ${r.id}`,
    search: (r) => [r.name, r.label, r.id],
    columns: [
      { key: 'name', label: 'Profile', value: (r) => text(r.name) ?? `Profile ${r.id}` },
      { key: 'state', label: 'Status', value: (r) => (r.isEnabled ? 'On' : 'Off'), badge: (r) => (r.isEnabled ? 'success' : 'neutral') },
      { key: 'included', label: 'Prices include tax', value: (r) => yesNo(r.pricesIncludeTax) },
      { key: 'shipping', label: 'Taxes shipping', value: (r) => yesNo(r.taxesShipping) },
      { key: 'fixed', label: 'Fixed rates', value: (r) => yesNo(r.usesFixedRates) },
    ],
    facts: (r) => [
      ['ID', r.id], ['Name', orDash(r.name)], ['Label', orDash(r.label)], ['Enabled', yesNo(r.isEnabled)],
      ['Prices include tax', yesNo(r.pricesIncludeTax)], ['Taxes shipping', yesNo(r.taxesShipping)], ['Fixed rates', yesNo(r.usesFixedRates)],
      ['Icon', orDash(r.iconReference)], ...common(r),
    ],
  },
  vats: {
    kind: 'vats', record: 'vats', noun: 'country override', plural: 'country overrides',
    title: (r) => text(r.label) ?? `Override ${r.id}`,
    search: (r) => [r.label, r.vatId, r.profileId, r.id],
    columns: [
      { key: 'label', label: 'Override', value: (r) => text(r.label) ?? `Override ${r.id}` },
      { key: 'vat', label: 'Country rule', value: (r) => orDash(r.vatId) },
      { key: 'profile', label: 'Tax profile', value: (r) => orDash(r.profileId) },
      updated,
    ],
    facts: (r) => [['ID', r.id], ['Label', orDash(r.label)], ['Country rule', orDash(r.vatId)], ['Tax profile', orDash(r.profileId)], ...common(r)],
  },
  valuations: {
    kind: 'valuations', record: 'valuations', noun: 'pricing form', plural: 'pricing forms',
    title: (r) => text(r.title) ?? `Pricing form ${r.id}`,
    search: (r) => [r.title, r.id],
    columns: [
      { key: 'title', label: 'Pricing form', value: (r) => text(r.title) ?? `Pricing form ${r.id}` },
      { key: 'id', label: 'ID', value: (r) => r.id },
      updated,
    ],
    facts: (r) => [['ID', r.id], ['Title', orDash(r.title)], ...common(r)],
  },
};

// The members each stored kind carries after "kind", in the order the
// native read writes them; flags are booleans.
const RECORD_MEMBERS = {
  bills: { text: ['billType', 'orderType', 'status', 'orderId', 'remoteUpdatedAt', 'lastSyncedAt'], flags: ['hasPayment', 'hasIssuedOrder'] },
  'tax-profiles': {
    text: ['name', 'label', 'iconReference', 'remoteUpdatedAt', 'lastSyncedAt'],
    flags: ['isEnabled', 'pricesIncludeTax', 'taxesShipping', 'usesFixedRates'],
  },
  vats: { text: ['label', 'vatId', 'profileId', 'remoteUpdatedAt', 'lastSyncedAt'], flags: [] },
  valuations: { text: ['title', 'remoteUpdatedAt', 'lastSyncedAt'], flags: [] },
};

// Stored operations records of one kind as rows: a record of another
// kind or without an id is left out; a member of the wrong type reads as
// missing rather than as something else.
export function financeRows(kind, items) {
  const members = RECORD_MEMBERS[kind];
  if (!members || !Array.isArray(items)) return [];
  const rows = [];
  for (const item of items) {
    if (!item || typeof item !== 'object' || item.kind !== kind) continue;
    const id = typeof item.id === 'string' || typeof item.id === 'number' ? String(item.id) : null;
    if (!id) continue;
    const row = { kind, id };
    for (const key of members.text) {
      const value = item[key];
      row[key] = typeof value === 'string' || typeof value === 'number' ? String(value) : null;
    }
    for (const key of members.flags) row[key] = item[key] === true;
    rows.push(row);
  }
  return rows;
}

// ---------------------------------------------------------------- sections

// Each sub-section: `lists` are the stored lists it shows (the first is
// the default; more than one get a switch), `rates` shows the stored
// exchange rates, `report` the sums, and `actions` the requests and
// changes sent to Quorvane from the section itself.
export const FINANCE_SECTIONS = {
  report: { lists: [], report: true },
  bills: { lists: ['bills'] },
  gateways: { lists: [] },
  exchange: { lists: [], rates: true },
  tax: { lists: ['tax-profiles', 'vats'] },
  valuations: { lists: ['valuations'] },
  'customer-wallets': { lists: [] },
  ribbon: { lists: [] },
};

// What the sections without a stored list say about where their data is.
export const REMOTE_NOTES = {
  gateways: 'Payment gateways are not stored on this device. Ask Quorvane for them, or change one by its code.',
  'customer-wallets': 'Store credit is not stored on this device. Ask Quorvane for the wallets, or fund or expire one.',
  ribbon: 'Subscription plans are not stored on this device. Ask Quorvane for them.',
};

// ---------------------------------------------------------------- writes

// Changes and requests. `read` operations only ask Quorvane and show the
// answer; `resources` are the sync resources a change refreshes (none: the
// data is not mirrored, so the answer is shown instead). `list` changes
// belong to the section, the others to a selected row (`on` names the
// stored kind, or "rates" for an exchange rate).
const w = (id, label, operation, more = {}) => ({ id, label, operation, resources: [], ...more });

export const FINANCE_WRITES = {
  report: [
    w('reseller-accounts', 'Reseller accounts', 'finance.reseller.accounts', { list: true, read: true }),
    w('reseller-receipts', 'Reseller receipts', 'finance.reseller.receipts', { list: true, read: true }),
    w('reseller-pay', 'Pay a reseller receipt', 'finance.reseller.receipt.pay', { list: true }),
  ],
  bills: [
    w('accounts', 'Linked wallets and accounts', 'finance.accounts.read', { list: true, read: true }),
    w('account-add', 'Link a bank account', 'finance.account.add', { list: true }),
    w('account-remove', 'Unlink a bank account', 'finance.account.remove', { list: true, danger: true }),
  ],
  gateways: [
    w('list', 'Gateways of the shop', 'finance.gateway.list', { list: true, read: true }),
    w('available', 'Available gateways', 'finance.gateway.available', { list: true, read: true }),
    w('info', 'Gateway details', 'finance.gateway.info', { list: true, read: true }),
    w('set', 'Set up a gateway', 'finance.gateway.set', { list: true, initial: () => ({ enable: true }) }),
    w('config', 'Gateway settings', 'finance.gateway.config', { list: true, initial: () => ({ config: {} }) }),
    w('auto-config', 'Configure automatically', 'finance.gateway.auto-config', { list: true }),
    w('theme', 'Gateway look', 'finance.gateway.theme', { list: true }),
    w('transactions', 'Gateway transactions', 'finance.gateway.transactions', { list: true, read: true }),
    w('check-payment', 'Check a payment', 'finance.gateway.check-payment', { list: true, read: true }),
    w('delete', 'Remove a gateway', 'finance.gateway.delete', { list: true, danger: true }),
  ],
  exchange: [
    w('currencies', 'Set currencies', 'finance.currencies.set', { list: true, resources: ['shop'], initial: (ctx) => ({ currencies: ctx.currencies ?? [] }) }),
    w('rate-new', 'New exchange rate', 'finance.exchange.set', { list: true, resources: ['shop-exchange-rates'] }),
    w('auto', 'Automatic rate', 'finance.exchange.auto', { list: true, resources: ['shop-exchange-rates'], initial: () => ({ enable: true }) }),
    w('rate-edit', 'Edit rate', 'finance.exchange.set', { on: 'rates', resources: ['shop-exchange-rates'], initial: (r) => rateInitial(r) }),
    w('rate-delete', 'Delete rate', 'finance.exchange.delete', { on: 'rates', resources: ['shop-exchange-rates'], danger: true, initial: (r) => ({ rate_id: r.id }) }),
  ],
  tax: [
    w('tax-read', 'Tax rule on Quorvane', 'finance.tax.read', { list: true, read: true }),
    w('tax-set', 'Set tax rule', 'finance.tax.set', { list: true, resources: ['shop'], initial: () => ({ enable: true }) }),
    w('profile-create', 'New tax profile', 'finance.tax.profile.create', { list: true, resources: ['tax-profiles'] }),
    w('providers', 'Tax providers', 'finance.tax.providers', { list: true, read: true }),
    w('codes', 'Provider tax codes', 'finance.tax.codes', { list: true, read: true }),
    w('candidates', 'Provider candidates', 'finance.tax.candidates', { list: true, read: true }),
    w('auto-create', 'Profile from a provider', 'finance.tax.profile.auto-create', { list: true, resources: ['tax-profiles'] }),
    w('statistic', 'Profile statistics', 'finance.tax.profile.statistic', { on: 'tax-profiles', read: true, initial: (r) => ({ profile_id: r.id }) }),
    w('profile-delete', 'Delete profile', 'finance.tax.profile.delete', { on: 'tax-profiles', resources: ['tax-profiles'], danger: true, initial: (r) => ({ profile_id: r.id }) }),
    w('override-set', 'Set override', 'finance.tax.override.set', { on: 'vats', resources: ['vats'], initial: (r) => ({ vat_id: r.vatId, profile_id: r.profileId }) }),
    w('override-delete', 'Remove override', 'finance.tax.override.delete', { on: 'vats', resources: ['vats'], danger: true, initial: (r) => ({ vat_id: r.vatId }) }),
  ],
  valuations: [
    w('create', 'New pricing form', 'finance.valuation.create', { list: true, resources: ['valuations'] }),
    w('update', 'Edit pricing form', 'finance.valuation.update', { on: 'valuations', resources: ['valuations'], initial: (r) => ({ valuation_id: r.id }) }),
    w('delete', 'Delete pricing form', 'finance.valuation.delete', { on: 'valuations', resources: ['valuations'], danger: true, initial: (r) => ({ valuation_id: r.id }) }),
  ],
  'customer-wallets': [
    w('wallets', 'Customer wallets', 'finance.wallets.list', { list: true, read: true }),
    w('transactions', 'Wallet transactions', 'finance.wallet.transactions', { list: true, read: true }),
    w('fund', 'Add store credit', 'finance.wallet.fund', { list: true }),
    w('expire', 'Expire store credit', 'finance.wallet.expire', { list: true, danger: true }),
  ],
  ribbon: [w('ribbons', 'Subscription plans', 'finance.ribbons.list', { list: true, read: true })],
};

export const REFRESH_TEXTS = {
  syncing: 'Sent. Syncing the change to this device…',
  done: 'Change synced to this device.',
  failed: 'The change was sent, but syncing it to this device failed.',
};
export const SENT_TEXT = 'Quorvane accepted the change.';

// ---------------------------------------------------------------- exchange rates

const pick = (doc, keys) => {
  for (const key of keys) {
    const value = doc?.[key];
    if (typeof value === 'string' && value.trim() !== '') return value;
    if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  }
  return null;
};

// A stored exchange rate as a row. Stored records are the platform's own,
// so the currency pair is looked for under the names it uses.
export function rateRow(doc) {
  if (!doc || typeof doc !== 'object' || doc.id == null) return null;
  return {
    id: String(doc.id),
    from: pick(doc, ['from', 'from_currency', 'base']),
    to: pick(doc, ['to', 'to_currency', 'currency']),
    rate: pick(doc, ['rate', 'value']),
    auto: doc.auto === true,
    fee: pick(doc, ['fee']),
    updatedAt: pick(doc, ['updated_at']),
  };
}

export function rateInitial(r) {
  const out = { from: r.from?.toUpperCase() ?? null, to: r.to?.toUpperCase() ?? null, rate: r.rate, auto: r.auto };
  if (r.fee !== null && Number.isFinite(Number(r.fee))) out.fee = Number(r.fee);
  return out;
}

export const RATE_COLUMNS = [
  { key: 'pair', label: 'Currencies', value: (r) => `${r.from ?? '?'} → ${r.to ?? '?'}` },
  { key: 'rate', label: 'Rate', numeric: true, value: (r) => orDash(r.rate) },
  { key: 'auto', label: 'Automatic', value: (r) => yesNo(r.auto) },
  { key: 'fee', label: 'Fee', numeric: true, value: (r) => orDash(r.fee) },
  { key: 'updated', label: 'Updated', value: (r) => formatDate(r.updatedAt) },
];

// The shop's currencies, primary first, from the stored shop record.
export function shopCurrencies(shopDoc) {
  const list = Array.isArray(shopDoc?.currencies) ? shopDoc.currencies : [];
  return list.map((c) => (typeof c === 'string' ? c : c?.code)).filter((c) => typeof c === 'string' && c !== '');
}

// ---------------------------------------------------------------- report

// A decimal as a number only when it is a plain decimal; "12.50" and 12.5
// count, anything else is left out of the sums rather than guessed.
function amountOf(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && /^-?[0-9]+(\.[0-9]+)?$/.test(value.trim())) return Number(value);
  return null;
}

// Bills by currency: how many, their sum, and the part with a payment.
// Deleted bills and bills without a readable price or currency are counted
// apart, so the sums never take them in silently.
export function billReport(docs) {
  const byCurrency = new Map();
  let skipped = 0;
  for (const doc of Array.isArray(docs) ? docs : []) {
    if (!doc || typeof doc !== 'object' || doc.deleted_at) continue;
    const price = amountOf(doc.price);
    const currency = typeof doc.currency === 'string' && doc.currency.trim() !== '' ? doc.currency.trim().toUpperCase() : null;
    if (price === null || currency === null) {
      skipped += 1;
      continue;
    }
    const entry = byCurrency.get(currency) ?? { currency, bills: 0, total: 0, paid: 0, paidCount: 0 };
    entry.bills += 1;
    entry.total += price;
    if (doc.payment_id != null) {
      entry.paid += price;
      entry.paidCount += 1;
    }
    byCurrency.set(currency, entry);
  }
  const rows = [...byCurrency.values()].sort((a, b) => (a.currency < b.currency ? -1 : 1));
  return { rows, skipped };
}

// Orders held on this device by currency: their value, what customers paid
// from store credit and gift cards, and how many are fully settled.
export function orderReport(orders) {
  const byCurrency = new Map();
  for (const order of Array.isArray(orders) ? orders : []) {
    if (!order || order.status === 'canceled' || order.rejectReason || !Number.isFinite(order.amount)) continue;
    const currency = typeof order.currency === 'string' && order.currency ? order.currency.toUpperCase() : '—';
    const entry = byCurrency.get(currency) ?? { currency, orders: 0, value: 0, wallet: 0, giftCards: 0, settled: 0 };
    entry.orders += 1;
    entry.value += order.amount;
    if (Number.isFinite(order.customerWalletPaid)) entry.wallet += order.customerWalletPaid;
    if (Number.isFinite(order.giftCardPaid)) entry.giftCards += order.giftCardPaid;
    if (order.settlementComplete === true) entry.settled += 1;
    byCurrency.set(currency, entry);
  }
  return [...byCurrency.values()].sort((a, b) => (a.currency < b.currency ? -1 : 1));
}

// Money with two decimals and its currency code, without rounding the sum
// through a locale's currency rules.
export const money = (value, currency) => `${value.toFixed(2)} ${currency}`;

// ---------------------------------------------------------------- shared

export function filterRows(kind, rows, search) {
  const words = String(search ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return rows;
  const list = FINANCE_LISTS[kind];
  const searchOf = list ? list.search : (r) => [r.from, r.to, r.rate, r.id];
  return rows.filter((row) => {
    const hay = searchOf(row).filter((v) => v != null).map(String).join('\n').toLowerCase();
    return words.every((word) => hay.includes(word));
  });
}

export function countText(kind, { shown, pageRows, total }) {
  const list = FINANCE_LISTS[kind] ?? { noun: 'exchange rate', plural: 'exchange rates' };
  const stored = `${total} ${total === 1 ? list.noun : list.plural}`;
  return shown === pageRows ? stored : `${shown} of ${pageRows} on this page · ${stored}`;
}

// An answer's records as a table when it carries a list of records: the
// result itself, or its one list member. Otherwise null (shown as text).
export function answerTable(result, { maxRows = 200, maxColumns = 8 } = {}) {
  let list = Array.isArray(result) ? result : null;
  if (!list && result && typeof result === 'object') {
    const lists = Object.values(result).filter(Array.isArray);
    if (lists.length === 1) list = lists[0];
  }
  if (!list || list.length === 0 || !list.every((item) => item && typeof item === 'object' && !Array.isArray(item))) return null;
  const columns = [];
  for (const item of list) {
    for (const [key, value] of Object.entries(item)) {
      if (columns.length >= maxColumns) break;
      if (!columns.includes(key) && (value === null || typeof value !== 'object')) columns.push(key);
    }
  }
  const cell = (value) => (value == null ? '—' : typeof value === 'boolean' ? yesNo(value) : String(value));
  return {
    columns,
    rows: list.slice(0, maxRows).map((item) => columns.map((key) => cell(item[key]))),
    more: Math.max(0, list.length - maxRows),
  };
}
