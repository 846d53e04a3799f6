// The Velmora view's model: which state an invoice or price request is in,
// the payments summed by month and currency (exact decimal sums, never
// floating point), how an order reads as a row and as facts, and which
// changes the merchant can send. Kept apart from the components so it can be checked without a
// browser.
import { formatDate } from '../../frame/format.js';

export const BUCKETS = ['requests', 'unpaid', 'fulfilment'];
export const BUCKET_LABELS = {
  requests: 'Awaiting price',
  unpaid: 'Awaiting payment',
  fulfilment: 'To fulfil',
};

// A delivery that reached the customer needs nothing more from the shop.
const DELIVERED = 'ToCustomer';

const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null);

// The order's state as the sub-sections group it: a request the customer
// sent and nobody priced yet (an invoice without a price cannot be paid, so
// it waits for its price too), an invoice sent and not paid, a paid order
// not yet delivered (and not rejected); anything else is in no bucket.
export function orderBucket(order) {
  const status = text(order?.status) ?? 'Open';
  if (status === 'Open') return 'requests';
  if (status === 'Reserved') return text(order.price) ? 'unpaid' : 'requests';
  if (status === 'Payed') {
    if (text(order.reject)) return null;
    return order.delivery_state === DELIVERED ? null : 'fulfilment';
  }
  return null;
}

export function bucketCounts(orders) {
  const counts = { requests: 0, unpaid: 0, fulfilment: 0 };
  for (const order of orders) {
    const bucket = orderBucket(order);
    if (bucket) counts[bucket] += 1;
  }
  return counts;
}

// The orders a sub-section lists: "all" and "overview" list every order.
export function ordersOf(subId, orders) {
  if (!BUCKETS.includes(subId)) return orders;
  return orders.filter((order) => orderBucket(order) === subId);
}

// ---------------------------------------------------------------- decimals

const DECIMAL = /^([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d{1,4}))?$/;

// A decimal text as an exact integer and the number of digits after the
// point: "12.50" is {units: 1250n, scale: 2}. Numbers written with an
// exponent ("1e3", "1.5E-2") are read exactly too. Anything else is null.
export function parseDecimal(value) {
  if (typeof value !== 'string' && typeof value !== 'number') return null;
  const source = String(value).trim();
  const match = DECIMAL.exec(source);
  if (!match) return null;
  const [, sign, whole = '', fraction = '', exponentText] = match;
  if (whole === '' && fraction === '') return null;
  let digits = `${whole}${fraction}`.replace(/^0+(?=\d)/, '') || '0';
  let scale = fraction.length - (exponentText ? Number(exponentText) : 0);
  if (scale < 0) {
    digits += '0'.repeat(-scale);
    scale = 0;
  }
  const units = BigInt(digits);
  return { units: sign === '-' ? -units : units, scale };
}

function rescale(decimal, scale) {
  return decimal.units * 10n ** BigInt(scale - decimal.scale);
}

export function formatDecimal({ units, scale }) {
  const negative = units < 0n;
  const digits = (negative ? -units : units).toString().padStart(scale + 1, '0');
  const whole = digits.slice(0, digits.length - scale);
  const fraction = scale > 0 ? `.${digits.slice(digits.length - scale)}` : '';
  return `${negative && units !== 0n ? '-' : ''}${whole}${fraction}`;
}

// Exact sum of decimal texts, written with as many fraction digits as the
// most precise of them ("12.50" + "3" gives "15.50"). Texts that are not
// decimals are left out and counted.
export function sumDecimals(values) {
  const read = [];
  let skipped = 0;
  for (const value of values) {
    const decimal = parseDecimal(value);
    if (decimal) read.push(decimal);
    else skipped += 1;
  }
  const scale = read.reduce((max, d) => Math.max(max, d.scale), 0);
  const units = read.reduce((sum, d) => sum + rescale(d, scale), 0n);
  return { total: formatDecimal({ units, scale }), skipped, count: read.length };
}

// ---------------------------------------------------------------- payments

const MONTH = /^(\d{4})-(\d{2})/;

// The month a payment belongs to, as the time was written ("2026-11"): the
// platform writes the shop's own time, and shifting it to this computer's
// zone could move a payment made late on the last day into the next month.
export function paymentMonth(payAt) {
  const match = typeof payAt === 'string' ? MONTH.exec(payAt.trim()) : null;
  return match ? `${match[1]}-${match[2]}` : null;
}

export function monthLabel(month) {
  if (!month) return 'No payment date';
  const [year, number] = month.split('-').map(Number);
  const date = new Date(Date.UTC(year, number - 1, 1));
  return date.toLocaleDateString(undefined, { year: 'numeric', month: 'long', timeZone: 'UTC' });
}

export const isPaid = (order) => text(order?.status) === 'Payed';

// Paid orders summed per month of payment and currency, newest month first,
// then by currency. Each row: {month, currency, total, orders, unreadable}.
export function paymentsByMonth(orders) {
  const groups = new Map();
  for (const order of orders) {
    if (!isPaid(order)) continue;
    const month = paymentMonth(order.pay_at);
    const currency = text(order.currency)?.toUpperCase() ?? null;
    const key = `${month ?? ''}|${currency ?? ''}`;
    if (!groups.has(key)) groups.set(key, { month, currency, prices: [] });
    groups.get(key).prices.push(order.price);
  }
  const rows = [...groups.values()].map(({ month, currency, prices }) => {
    const sum = sumDecimals(prices);
    return { month, currency, total: sum.total, orders: prices.length, unreadable: sum.skipped };
  });
  return rows.sort((a, b) => {
    if (a.month !== b.month) {
      if (a.month === null) return 1;
      if (b.month === null) return -1;
      return a.month < b.month ? 1 : -1;
    }
    return String(a.currency ?? '').localeCompare(String(b.currency ?? ''));
  });
}

// ---------------------------------------------------------------- buyers

// The members of a buyer or receiver that name a person or reach them.
const IDENTITY_KEYS = /^(name|first_?name|last_?name|full_?name|family|email|e_?mail|phone|mobile|tel|telephone|cell)$/i;
export const HIDDEN_TEXT = 'Hidden on this device';

// A buyer's or receiver's details as [label, text] pairs. With `masked`
// the person's name, e-mail and phone are replaced by a note. Nested
// values are shown as compact JSON text.
export function partyFacts(value, { masked = false } = {}) {
  if (value == null) return [];
  if (Array.isArray(value)) {
    return value.flatMap((entry, index) => partyFacts(entry, { masked }).map(([label, shown]) => [`${index + 1}. ${label}`, shown]));
  }
  if (typeof value !== 'object') return [['Value', String(value)]];
  return Object.entries(value)
    .filter(([, member]) => member !== null && member !== '' && member !== undefined)
    .map(([key, member]) => {
      const label = key.replace(/[_-]+/g, ' ').replace(/^\w/, (c) => c.toUpperCase());
      if (masked && IDENTITY_KEYS.test(key)) return [label, HIDDEN_TEXT];
      return [label, typeof member === 'object' ? JSON.stringify(member) : String(member)];
    });
}

// The person shown in the list: the buyer's name, else e-mail, else phone.
export function buyerName(order, { masked = false } = {}) {
  const buyer = order?.buyer;
  if (masked) return order?.buyer_id || order?.customer_id ? `Customer ${order.buyer_id ?? order.customer_id}` : '—';
  if (buyer && typeof buyer === 'object' && !Array.isArray(buyer)) {
    const name = text(buyer.name) ?? text([buyer.first_name, buyer.last_name].filter(Boolean).join(' '));
    return name ?? text(buyer.email) ?? text(buyer.phone) ?? (order.buyer_id ? `Customer ${order.buyer_id}` : '—');
  }
  return order?.buyer_id ? `Customer ${order.buyer_id}` : '—';
}

// ---------------------------------------------------------------- rows

export const STATUS_LABELS = { Open: 'Awaiting price', Reserved: 'Awaiting payment', Payed: 'Paid', Canceled: 'Canceled' };
const STATUS_TONES = { Open: 'warning', Reserved: 'accent', Payed: 'success', Canceled: 'neutral' };
export const DELIVERY_LABELS = {
  CheckQueue: 'In the queue', OrderConfirm: 'Confirmed', PreparingOrder: 'Preparing', SentOrder: 'Sent', ToCustomer: 'Delivered',
};

export function statusLabel(order) {
  const status = text(order?.status) ?? 'Open';
  return STATUS_LABELS[status] ?? status;
}
export const statusTone = (order) => (text(order?.reject) ? 'danger' : STATUS_TONES[text(order?.status) ?? 'Open'] ?? 'neutral');

export function orderTitle(order) {
  return text(order?.title) ?? text(order?.label) ?? `Order ${order?.id}`;
}

// The amount of an order as written, with its currency: "12.50 EUR".
export function amountText(price, currency) {
  const amount = text(price);
  if (!amount) return '—';
  const code = text(currency);
  return code ? `${amount} ${code.toUpperCase()}` : amount;
}

export function orderItems(order) {
  const items = order?.items;
  if (Array.isArray(items)) return items.filter((item) => item && typeof item === 'object');
  if (items && typeof items === 'object') return Object.values(items).filter((item) => item && typeof item === 'object');
  return [];
}

export function itemTitle(item, index) {
  return text(item.title) ?? text(item.name) ?? text(item.product_title) ?? `Item ${index + 1}`;
}

// Every searched word must be somewhere in the order's shown texts. Buyer
// details are searched only when they are shown.
export function filterOrders(orders, search, { masked = false } = {}) {
  const words = String(search ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return orders;
  return orders.filter((order) => {
    const hay = [
      order.id, order.label, order.title, order.message, order.status, statusLabel(order), order.currency, order.price,
      order.delivery_state, buyerName(order, { masked }), ...orderItems(order).map((item, i) => itemTitle(item, i)),
    ].filter((v) => v != null).map(String).join('\n').toLowerCase();
    return words.every((word) => hay.includes(word));
  });
}

export function orderColumns({ masked }) {
  return [
    { key: 'order', label: 'Order', value: (o) => orderTitle(o) },
    { key: 'buyer', label: 'Buyer', value: (o) => buyerName(o, { masked }) },
    { key: 'status', label: 'State', value: (o) => (text(o.reject) ? `Rejected: ${o.reject}` : statusLabel(o)), badge: statusTone },
    { key: 'delivery', label: 'Delivery', value: (o) => DELIVERY_LABELS[o.delivery_state] ?? o.delivery_state ?? '—' },
    { key: 'amount', label: 'Amount', numeric: true, value: (o) => amountText(o.price, o.currency) },
    { key: 'created', label: 'Created', value: (o) => formatDate(o.created_at) },
  ];
}

const orDash = (value) => (value == null || value === '' ? '—' : String(value));
const yesNo = (flag) => (flag ? 'Yes' : 'No');

export function orderFacts(order) {
  return [
    ['ID', order.id], ['Label', orDash(order.label)], ['State', statusLabel(order)],
    ['Amount', amountText(order.price, order.currency)], ['Discount', orDash(order.discount)],
    ['Tax', order.tax ? `${order.tax}${order.tax_included ? ' (included)' : ''}` : '—'],
    ['Channel', orDash(order.channel)], ['Created', formatDate(order.created_at, { time: true })],
    ['Updated', formatDate(order.updated_at, { time: true })],
  ];
}

export function paymentFacts(order) {
  return [
    ['Paid', isPaid(order) ? 'Yes' : 'No'], ['Payment type', orDash(order.payment_type)], ['Payment ID', orDash(order.payment_id)],
    ['Reserved', formatDate(order.reserved_at, { time: true })], ['Paid at', formatDate(order.pay_at, { time: true })],
  ];
}

export function deliveryFacts(order) {
  return [
    ['Shipped', yesNo(order.delivery)], ['State', DELIVERY_LABELS[order.delivery_state] ?? orDash(order.delivery_state)],
    ['Delivery price', amountText(order.delivery_price, order.currency)], ['Updated', formatDate(order.delivery_at, { time: true })],
    ['Rejected', order.reject ? `${order.reject} (${formatDate(order.reject_at, { time: true })})` : 'No'],
  ];
}

// ---------------------------------------------------------------- writes

// Changes of one order. `initial(order)` fills the form; `when(order)`
// says whether the change is offered for it; `query` is sent with the
// operation as it is.
export const ORDER_WRITES = [
  {
    id: 'update', label: 'Edit order', operation: 'velmora.order.update',
    initial: (o, { masked }) => ({
      velmora_id: o.id, title: o.title, currency: o.currency, customer_id: o.customer_id,
      ...(masked ? {} : { email: o.buyer?.email, phone: o.buyer?.phone }),
    }),
  },
  { id: 'progress', label: 'Set progress', operation: 'velmora.order.progress', initial: (o) => ({ velmora_id: o.id, progress: o.progress }) },
  {
    id: 'state', label: 'Set delivery state', operation: 'velmora.order.state.set',
    initial: (o) => ({ velmora_id: o.id, state: DELIVERY_LABELS[o.delivery_state] ? o.delivery_state : null }),
  },
  { id: 'returned', label: 'Mark delivery returned', operation: 'velmora.order.delivery.returned', initial: (o) => ({ velmora_id: o.id }), when: (o) => Boolean(o.delivery_state) },
  { id: 'reject', label: 'Reject order', operation: 'velmora.order.reject.set', initial: (o) => ({ velmora_id: o.id }), when: (o) => !text(o.reject) },
  { id: 'reject-clear', label: 'Clear rejection', operation: 'velmora.order.reject.clear', initial: (o) => ({ velmora_id: o.id }), when: (o) => Boolean(text(o.reject)) },
  // The native side sends this delete only with exactly the query
  // progress=0 and refuses it otherwise.
  {
    id: 'delete', label: 'Delete order', operation: 'velmora.order.delete', danger: true, query: { progress: '0' },
    initial: (o) => ({ velmora_id: o.id }),
  },
];

// Changes of one line of an order.
export const ITEM_WRITES = [
  { id: 'price', label: 'Set price', operation: 'velmora.item.price', initial: (o, item) => ({ velmora_id: o.id, item_id: item.id, price: item.price }) },
  {
    id: 'status', label: 'Set status', operation: 'velmora.item.status',
    initial: (o, item) => ({ velmora_id: o.id, item_id: item.id, status: item.status }),
  },
];

export const CREATE_WRITE = {
  id: 'create', label: 'New invoice', operation: 'velmora.order.create',
  initial: () => ({ send_email: false, send_sms: false, items: [] }),
};

export const SETTINGS_WRITE = { id: 'settings', label: 'Edit settings', operation: 'velmora.settings.set' };

export const SETTINGS_LABELS = {
  enable: 'Page enabled', title: 'Title', description: 'Description', auto_reserve: 'Reserve automatically',
  require_login: 'Sign-in required', show_prices: 'Prices shown', mode: 'Mode',
};

// The page's settings as [label, text] pairs, known members first.
export function settingsFacts(settings) {
  if (!settings || typeof settings !== 'object' || Array.isArray(settings)) return [];
  const known = Object.keys(SETTINGS_LABELS).filter((key) => key in settings);
  const rest = Object.keys(settings).filter((key) => !(key in SETTINGS_LABELS));
  return [...known, ...rest].map((key) => {
    const value = settings[key];
    const label = SETTINGS_LABELS[key] ?? key.replace(/[_-]+/g, ' ').replace(/^\w/, (c) => c.toUpperCase());
    if (typeof value === 'boolean') return [label, yesNo(value)];
    if (value == null || value === '') return [label, '—'];
    return [label, typeof value === 'object' ? JSON.stringify(value) : String(value)];
  });
}

export function settingsInitial(settings) {
  if (!settings || typeof settings !== 'object') return {};
  return Object.fromEntries(Object.keys(SETTINGS_LABELS).filter((key) => key in settings).map((key) => [key, settings[key]]));
}

export const REFRESH_TEXTS = {
  syncing: 'Sent. Pulling the Velmora orders again…',
  done: 'Change pulled to this device.',
  failed: 'The change was sent, but pulling the Velmora orders again failed.',
};

// Orders of a page read by id once: the stored list can hold an order twice
// when rows move between the pages of a read.
export function uniqueOrders(orders) {
  const seen = new Set();
  return orders.filter((order) => {
    const id = String(order?.id ?? '');
    if (!id || seen.has(id)) return false;
    seen.add(id);
    return true;
  });
}
