// The shop's analytics rows of one window, and the figures the Today
// screen draws from them. One read answers at most 2,048 rows and cannot
// skip more than 2,048, so a longer window is read on from the newest
// instant the last page reached: the next page starts at that instant and
// skips the rows of it already received. Rows come ordered by observation
// time then id, which makes that skip exact.
export const PAGE_LIMIT = 2048;
export const MAX_WINDOW_DAYS = 732;
// Enough for two years of rows a minute apart; beyond it the window is
// shown as cut rather than held whole in memory.
export const MAX_PAGES = 600;
const DAY_MS = 86_400_000;

// The counters of a shop-data row, in the native read's member names.
const TYPES = ['Virtual', 'Physical', 'File', 'Service', 'Subscription'];
export const PRODUCT_TYPES = TYPES.map((type) => ({
  type: type.toLowerCase(),
  label: type,
  total: `totalProducts${type}`,
  sell: `sellProducts${type}`,
  send: `sendProducts${type}`,
  view: `viewProducts${type}`,
  added: `order${type}Added`,
  checkout: `order${type}Checkout`,
}));

// Counts of things that exist (products of a type) are levels: a window
// shows the newest one. Every other counter counts events of its period
// and is added up.
const LEVELS = new Set(PRODUCT_TYPES.map((t) => t.total));

export const COUNTERS = [
  ...PRODUCT_TYPES.flatMap((t) => [t.total, t.sell, t.send, t.view]),
  'viewVelmoras', 'requestVelmoras', 'sellVelmoras',
  'tavixViews', 'tavixNewCarts', 'tavixCheckouts', 'tavixPays', 'tavixRejects',
  'views', 'amp', 'likes', 'powers', 'favorites', 'comments', 'commentsApproved', 'ratings', 'wishlist', 'users', 'usersAdd',
  'productsAdd', 'productsRemove', 'categoriesAdd', 'categoriesRemove', 'customersAdd', 'customersRemove', 'pagesAdd', 'pagesRemove',
  'newVisitors', 'returningVisitors', 'pageViews',
  ...['Physical', 'Virtual', 'File', 'Service', 'Subscription'].flatMap((t) => [`order${t}Added`, `order${t}Checkout`]),
  'dsCount', 'dsPayments', 'dsConfirms', 'dsSends', 'dsDeliveries', 'dsCancels', 'dsRejects',
];

// The window of the last `days` days, ending at the start of the next UTC
// day so that today's rows are in it.
export function lastDays(days, now = Date.now()) {
  const count = Math.min(MAX_WINDOW_DAYS, Math.max(1, Math.floor(days)));
  const end = Math.floor(now / DAY_MS) * DAY_MS + DAY_MS;
  return { from: new Date(end - count * DAY_MS).toISOString(), to: new Date(end).toISOString() };
}

// Every row of the window. `readPage(range, offset)` answers one page as
// the native read does ({total, limit, offset, items}). The answer says
// whether the window was read to its end (`complete`); it is not when the
// page cap was reached or more than a page of rows share one instant.
export async function readShopDataWindow(readPage, { from, to }, { maxPages = MAX_PAGES } = {}) {
  const rows = [];
  const seen = new Set();
  let cursor = from;
  let skip = 0;
  let total = null;
  for (let page = 0; page < maxPages; page += 1) {
    const answer = await readPage({ from: cursor, to }, skip);
    total ??= answer.total;
    const items = Array.isArray(answer.items) ? answer.items : [];
    for (const item of items) {
      // A sync that committed between two pages can hand a row twice.
      if (seen.has(item.id)) continue;
      seen.add(item.id);
      rows.push(item);
    }
    if (items.length < PAGE_LIMIT) return { rows, total, complete: true, pages: page + 1 };
    const last = items.at(-1).observedAt;
    let atLast = 0;
    for (let i = items.length - 1; i >= 0 && items[i].observedAt === last; i -= 1) atLast += 1;
    if (last === cursor) {
      skip += atLast;
    } else {
      cursor = last;
      skip = atLast;
    }
    // The read cannot skip further: the rest of that instant is out of reach.
    if (skip > PAGE_LIMIT) return { rows, total, complete: false, pages: page + 1 };
  }
  return { rows, total, complete: false, pages: maxPages };
}

const count = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

// The rows of a window as one entry per UTC day, oldest first, each with
// every counter (levels: the newest value of the day) and the social map
// added up. Days without rows are left in with zeros, so a chart's axis
// runs evenly.
export function dailyFigures(rows, { from, to } = {}) {
  const byDay = new Map();
  const sorted = [...rows].sort((a, b) => (a.observedAt < b.observedAt ? -1 : a.observedAt > b.observedAt ? 1 : 0));
  for (const row of sorted) {
    const day = String(row.observedAt).slice(0, 10);
    let entry = byDay.get(day);
    if (!entry) {
      entry = { day, rows: 0, social: {}, ...Object.fromEntries(COUNTERS.map((c) => [c, 0])) };
      byDay.set(day, entry);
    }
    entry.rows += 1;
    for (const counter of COUNTERS) {
      entry[counter] = LEVELS.has(counter) ? count(row[counter]) : entry[counter] + count(row[counter]);
    }
    if (row.social && typeof row.social === 'object') {
      for (const [key, value] of Object.entries(row.social)) entry.social[key] = (entry.social[key] ?? 0) + count(value);
    }
  }
  if (from && to) {
    const start = Date.parse(from);
    const end = Date.parse(to);
    if (Number.isFinite(start) && Number.isFinite(end) && end - start <= MAX_WINDOW_DAYS * DAY_MS) {
      for (let t = Math.floor(start / DAY_MS) * DAY_MS; t < end; t += DAY_MS) {
        const day = new Date(t).toISOString().slice(0, 10);
        if (!byDay.has(day)) byDay.set(day, { day, rows: 0, social: {}, ...Object.fromEntries(COUNTERS.map((c) => [c, 0])) });
      }
    }
  }
  return [...byDay.values()].sort((a, b) => (a.day < b.day ? -1 : 1));
}

// The window's figures: the sum of each event counter and the newest level.
export function windowTotals(days) {
  const totals = Object.fromEntries(COUNTERS.map((c) => [c, 0]));
  totals.social = {};
  const withRows = days.filter((d) => d.rows > 0);
  for (const day of withRows) {
    for (const counter of COUNTERS) if (!LEVELS.has(counter)) totals[counter] += day[counter];
    for (const [key, value] of Object.entries(day.social)) totals.social[key] = (totals.social[key] ?? 0) + value;
  }
  const newest = withRows.at(-1);
  for (const level of LEVELS) totals[level] = newest ? newest[level] : 0;
  totals.days = withRows.length;
  return totals;
}

export const orderCheckouts = (t) => PRODUCT_TYPES.reduce((sum, p) => sum + t[p.checkout], 0);
export const orderAdds = (t) => PRODUCT_TYPES.reduce((sum, p) => sum + t[p.added], 0);

// A share as a percentage text, or a dash when there is nothing to divide.
export function rate(part, whole) {
  if (!whole) return '—';
  return `${((part / whole) * 100).toFixed(1)}%`;
}

// The figures of each analytics section, as [label, value, detail?] rows.
export function keyFigures(t) {
  const visitors = t.newVisitors + t.returningVisitors;
  return [
    ['Views', t.views],
    ['Page views', t.pageViews],
    ['Visitors', visitors, `${t.newVisitors} new · ${t.returningVisitors} returning`],
    ['Orders placed', orderCheckouts(t), `${orderAdds(t)} carts started`],
    ['Conversion', rate(orderCheckouts(t), visitors), 'Orders per visitor'],
    ['New customers', t.customersAdd],
    ['New users', t.usersAdd],
    ['Likes and favourites', t.likes + t.favorites],
    ['Comments', t.comments, `${t.commentsApproved} approved`],
    ['Ratings', t.ratings],
  ];
}

export function productTypeRows(t) {
  return PRODUCT_TYPES.map((p) => ({
    type: p.type, label: p.label, total: t[p.total], views: t[p.view], sold: t[p.sell], sent: t[p.send],
    carts: t[p.added], orders: t[p.checkout],
  }));
}

export function acquisitionRows(t) {
  const social = Object.entries(t.social).sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
  return {
    visitors: [['New visitors', t.newVisitors], ['Returning visitors', t.returningVisitors], ['Accelerated page views', t.amp]],
    social,
  };
}

// Each journey is a chain of steps; every step shows its share of the first.
export function journeys(t) {
  const chain = (title, steps) => ({
    title,
    steps: steps.map(([label, value]) => ({ label, value, share: rate(value, steps[0][1]) })),
  });
  return [
    chain('Storefront', [['Views', t.views], ['Carts started', orderAdds(t)], ['Orders placed', orderCheckouts(t)]]),
    chain('Tavix', [['Views', t.tavixViews], ['New carts', t.tavixNewCarts], ['Checkouts', t.tavixCheckouts], ['Paid', t.tavixPays]]),
    chain('Velmora', [['Page views', t.viewVelmoras], ['Price requests', t.requestVelmoras], ['Sold', t.sellVelmoras]]),
  ];
}

export function operationRows(t) {
  return {
    orders: [
      ['Orders handled', t.dsCount], ['Paid', t.dsPayments], ['Confirmed', t.dsConfirms], ['Sent', t.dsSends],
      ['Delivered', t.dsDeliveries], ['Cancelled', t.dsCancels], ['Rejected', t.dsRejects], ['Tavix rejects', t.tavixRejects],
    ],
    catalog: [
      ['Products', t.productsAdd, t.productsRemove], ['Categories', t.categoriesAdd, t.categoriesRemove],
      ['Customers', t.customersAdd, t.customersRemove], ['Pages', t.pagesAdd, t.pagesRemove],
    ],
  };
}
