// The product workbench's rules, kept apart from its components so they can
// be checked without a browser: its tabs, what each stored section says
// about itself (ready, empty, never synced, refused, failed, cut short),
// decimal and money texts from the mirror's canonical decimal strings, the
// analytics window and the chart series built from the statistics rows, and
// the changes each tab offers.

import { PRODUCT_WORKSPACE_LIMITS } from '../../clients/local-data.js';

export const WORKBENCH_TABS = Object.freeze([
  { id: 'overview', label: 'Overview' },
  { id: 'profile', label: 'Profile' },
  { id: 'content', label: 'Content' },
  { id: 'media', label: 'Media' },
  { id: 'inventory', label: 'Inventory' },
  { id: 'pricing', label: 'Pricing' },
  { id: 'vendors', label: 'Vendors' },
  { id: 'cross-sells', label: 'Cross-sells' },
  { id: 'rating', label: 'Rating' },
  { id: 'outputs', label: 'Outputs' },
  { id: 'buyer-form', label: 'Buyer form' },
  { id: 'analytics', label: 'Analytics' },
  { id: 'orders', label: 'Orders' },
]);

// The tab a key press in the tab list moves to. Arrow keys follow the
// reading direction, so in a right-to-left layout the left arrow moves on.
export function nextTab(current, key, { rtl = false, tabs = WORKBENCH_TABS } = {}) {
  const index = Math.max(0, tabs.findIndex((tab) => tab.id === current));
  const last = tabs.length - 1;
  const forward = rtl ? 'ArrowLeft' : 'ArrowRight';
  const back = rtl ? 'ArrowRight' : 'ArrowLeft';
  if (key === forward) return tabs[index === last ? 0 : index + 1].id;
  if (key === back) return tabs[index === 0 ? last : index - 1].id;
  if (key === 'Home') return tabs[0].id;
  if (key === 'End') return tabs[last].id;
  return null;
}

// Each stored section of the workspace answer, the dataset that fills it and
// how the merchant reads its name.
export const SECTIONS = Object.freeze({
  articles: { resource: 'product-articles', noun: 'articles' },
  extraPrices: { resource: 'product-extra-pricings', noun: 'quantity and vendor prices' },
  crossSells: { resource: 'product-cross-sells', noun: 'cross-sells' },
  virtualInventory: { resource: 'virtual-items', noun: 'virtual items' },
  subscriptionPrices: { resource: 'subscription-prices', noun: 'subscription prices' },
  membershipContents: { resource: 'product-contents', noun: 'delivered contents' },
  images: { resource: 'product-images', noun: 'images' },
  videos: { resource: 'product-videos', noun: 'videos' },
  ratings: { resource: 'product-ratings', noun: 'rating criteria' },
});

export const WORKBENCH_RESOURCES = Object.freeze(Object.values(SECTIONS).map((s) => s.resource));

const SECTION_STATES = ['ready', 'unsynced', 'forbidden', 'error'];

// What a section shows instead of, or above, its items:
//   status: 'ready' | 'empty' | 'unsynced' | 'forbidden' | 'error' | 'unavailable'
//   message: the sentence for anything but a filled section
//   note: for a section cut at its limit, how much is shown
//   syncedAt: the last successful sync of its dataset, when known
//   resource: the dataset a sync button should refresh (null when a sync
//     cannot help)
// What a sync code stored with a dataset's checkpoint says happened, in
// words a merchant can act on; the code itself is never shown.
const ATTEMPT_REASONS = {
  sync_completed_with_warnings: 'it skipped records it could not read',
  sync_network_error: 'Quorvane could not be reached',
  sync_timeout: 'it timed out',
  sync_rate_limited: 'Quorvane was limiting requests',
  sync_server_error: 'Quorvane could not complete it',
  sync_session_expired: 'the session had expired',
  not_authenticated: 'nobody was signed in',
  sync_cancelled: 'it was cancelled',
  sync_invalid_server_response: 'Quorvane sent an answer that could not be read',
  sync_response_too_large: 'an answer was over the size limit',
  sync_database_error: 'the local database could not store it',
};

export function attemptReason(code) {
  return ATTEMPT_REASONS[code] ?? 'it did not finish';
}

export function sectionView(key, section) {
  const spec = SECTIONS[key];
  const noun = spec?.noun ?? 'records';
  const resource = spec?.resource ?? null;
  if (section == null || typeof section !== 'object' || !SECTION_STATES.includes(section.state)) {
    return { status: 'unavailable', message: `Stored ${noun} are not available on this device.`, note: null, syncedAt: null, resource: null, items: [] };
  }
  const syncedAt = typeof section.latestSyncAt === 'string' ? section.latestSyncAt : null;
  const items = Array.isArray(section.items) ? section.items : [];
  if (section.state === 'forbidden') {
    return { status: 'forbidden', message: `This account cannot read the ${noun} of this shop.`, note: null, syncedAt: null, resource: null, items: [] };
  }
  if (section.state === 'unsynced') {
    const message = section.errorCode
      ? `The ${noun} have not been synced to this device yet (last attempt: ${attemptReason(section.errorCode)}).`
      : `The ${noun} have not been synced to this device yet.`;
    return { status: 'unsynced', message, note: null, syncedAt: null, resource, items: [] };
  }
  if (section.state === 'error') {
    let message;
    if (section.errorCode === 'sync_database_error') message = `The stored ${noun} could not be read.`;
    else if (section.errorCode === 'sync_completed_with_warnings') {
      message = `The last sync of the ${noun} skipped malformed records, so the stored ones are not shown until a sync completes without warnings.`;
    } else message = `The last sync of the ${noun} failed: ${attemptReason(section.errorCode)}.`;
    return { status: 'error', message, note: null, syncedAt, resource, items: [] };
  }
  if (items.length === 0) {
    return { status: 'empty', message: `This product has no ${noun}.`, note: null, syncedAt, resource, items };
  }
  const total = Number.isSafeInteger(section.total) ? section.total : items.length;
  const note = total > items.length ? `Showing the first ${items.length} of ${total} ${noun}.` : null;
  return { status: 'ready', message: null, note, syncedAt, resource, items };
}

export function sectionLimit(key) {
  return PRODUCT_WORKSPACE_LIMITS[key] ?? null;
}

// ---- Decimals and money ----------------------------------------------------

const DECIMAL = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?$/;

export function isDecimalText(value) {
  return typeof value === 'string' && DECIMAL.test(value);
}

// Canonical decimal text as the merchant reads it: grouped digits, the
// fraction kept exactly (a price of "12.50" stays 12.50, and a long decimal
// never passes through a float). Anything else shows as a dash.
export function formatDecimal(value, { locale = undefined, minimumFractionDigits = 0, maximumFractionDigits = 20 } = {}) {
  if (!isDecimalText(value)) return '—';
  return new Intl.NumberFormat(locale, { minimumFractionDigits, maximumFractionDigits }).format(value);
}

// A decimal amount in a currency. A currency code the browser does not know
// still shows the amount, followed by the code as stored.
export function formatDecimalMoney(value, currency, { locale = undefined } = {}) {
  if (!isDecimalText(value)) return '—';
  const code = typeof currency === 'string' ? currency.trim().toUpperCase() : '';
  if (/^[A-Z]{3}$/.test(code)) {
    try {
      return new Intl.NumberFormat(locale, { style: 'currency', currency: code, maximumFractionDigits: 20 }).format(value);
    } catch {
      // Falls through to the plain amount.
    }
  }
  const amount = formatDecimal(value, { locale });
  return code ? `${amount} ${code}` : amount;
}

export function formatPercent(value, { locale = undefined } = {}) {
  return isDecimalText(value) ? `${formatDecimal(value, { locale })}%` : '—';
}

// Zero is "no discount", not a discount of 0.
export function isZeroDecimal(value) {
  return isDecimalText(value) && /^-?0(\.0+)?$/.test(value);
}

// The mean score of one rating criterion, one decimal, or null before any score.
export function ratingAverage(rating) {
  const sum = rating?.valueSum;
  const count = rating?.scoreCount;
  if (!Number.isSafeInteger(sum) || !Number.isSafeInteger(count) || count <= 0) return null;
  return Math.round((sum / count) * 10) / 10;
}

export function formatBytes(bytes) {
  if (!Number.isSafeInteger(bytes) || bytes < 0) return '—';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

const PERIODS = { daily: 'per day', weekly: 'per week', monthly: 'per month', quarterly: 'per quarter', yearly: 'per year' };
export function periodText(code) {
  return PERIODS[String(code ?? '').toLowerCase()] ?? (code ? `per ${code}` : '');
}

// ---- Analytics -------------------------------------------------------------

export const ANALYTICS_RANGES = Object.freeze([
  { days: 7, label: '7 days' },
  { days: 30, label: '30 days' },
  { days: 90, label: '90 days' },
  { days: 120, label: '120 days' },
]);
export const MAX_ANALYTICS_DAYS = 120;
const DAY_MS = 86_400_000;

// Whole UTC days ending with today: the read takes a half-open window, so
// it runs to midnight after today, and never longer than the read allows.
export function analyticsWindow(days, now = new Date()) {
  const span = Math.min(Math.max(1, Math.floor(Number(days) || 1)), MAX_ANALYTICS_DAYS);
  const end = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate()) + DAY_MS;
  return { from: new Date(end - span * DAY_MS).toISOString(), to: new Date(end).toISOString() };
}

export const METRICS = Object.freeze([
  { key: 'views', label: 'Views' },
  { key: 'sell', label: 'Sold' },
  { key: 'send', label: 'Sent' },
  { key: 'likes', label: 'Likes' },
  { key: 'favorites', label: 'Favourites' },
  { key: 'wishlist', label: 'Wish lists' },
  { key: 'comments', label: 'Comments' },
  { key: 'ratings', label: 'Ratings' },
]);

// One point per UTC day of the window, each metric summed over the
// statistics records observed that day. Records outside the window (or with
// an unreadable time) are left out rather than moved to an edge.
export function buildSeries(items, window, metrics = METRICS) {
  const start = Date.parse(window?.from);
  const end = Date.parse(window?.to);
  if (!Number.isFinite(start) || !Number.isFinite(end) || end <= start) return { days: [], series: [], totals: {} };
  const first = Math.floor(start / DAY_MS);
  const count = Math.ceil(end / DAY_MS) - first;
  const days = Array.from({ length: count }, (_, i) => new Date((first + i) * DAY_MS).toISOString().slice(0, 10));
  const series = metrics.map((m) => ({ key: m.key, label: m.label, data: new Array(count).fill(0) }));
  const totals = Object.fromEntries(metrics.map((m) => [m.key, 0]));
  for (const item of Array.isArray(items) ? items : []) {
    const at = Date.parse(item?.observedAt);
    if (!Number.isFinite(at) || at < start || at >= end) continue;
    const day = Math.floor(at / DAY_MS) - first;
    for (const line of series) {
      const value = item[line.key];
      if (!Number.isFinite(value)) continue;
      line.data[day] += value;
      totals[line.key] += value;
    }
  }
  return { days, series, totals };
}

// The chart's option object for ECharts; `labels` mirror the days.
export function chartOption({ days, series }, { rtl = false, keys = ['views', 'sell'] } = {}) {
  const shown = series.filter((line) => keys.includes(line.key));
  return {
    animation: false,
    grid: { left: 40, right: 16, top: 32, bottom: 28 },
    legend: { top: 0, data: shown.map((line) => line.label) },
    tooltip: { trigger: 'axis' },
    xAxis: { type: 'category', data: days, inverse: rtl, axisLabel: { hideOverlap: true } },
    yAxis: { type: 'value', minInterval: 1, position: rtl ? 'right' : 'left' },
    series: shown.map((line) => ({ name: line.label, type: 'line', smooth: false, showSymbol: days.length <= 31, data: line.data })),
  };
}

// ---- Vendor offers ---------------------------------------------------------

// The shop-wide offer list narrowed to one product, grouped by vendor in the
// order the read gave them.
export function productOffers(items, productId) {
  const groups = new Map();
  for (const offer of Array.isArray(items) ? items : []) {
    if (String(offer?.productId) !== String(productId)) continue;
    const key = String(offer.vendorId);
    if (!groups.has(key)) groups.set(key, { vendorId: key, offers: [] });
    groups.get(key).offers.push(offer);
  }
  return [...groups.values()];
}

// ---- Changes ---------------------------------------------------------------

const idOf = (summary) => String(summary.id);
const firstVariant = (detail) => (Array.isArray(detail?.variants) && detail.variants[0] ? detail.variants[0].id : null);

// The changes the workbench offers, by tab. Each names its operation, the
// datasets a sync must bring back to show the change, and the form's
// starting values (from the product, its stored detail and the item the
// change is about, when there is one).
export const WORKBENCH_WRITES = Object.freeze([
  { id: 'attributes-public', tab: 'profile', label: 'Public attributes', operation: 'product.attributes.public.save', resources: ['products'], initial: (s) => ({ product_id: idOf(s) }) },
  { id: 'attributes-private', tab: 'profile', label: 'Private attributes', operation: 'product.attributes.private.save', resources: ['products'], initial: (s) => ({ product_id: idOf(s) }) },
  { id: 'spec', tab: 'profile', label: 'Specification', operation: 'product.spec.save', resources: ['products'], initial: (s) => ({ product_id: idOf(s) }) },
  { id: 'pros', tab: 'profile', label: 'Add a pro', operation: 'product.pros.add', resources: ['products'], initial: (s) => ({ product_id: idOf(s) }) },
  { id: 'cons', tab: 'profile', label: 'Add a con', operation: 'product.cons.add', resources: ['products'], initial: (s) => ({ product_id: idOf(s) }) },
  { id: 'image-alt', tab: 'media', label: 'Image text', operation: 'product.image.alt', resources: ['product-images'], item: true, initial: (s, _d, image) => ({ product_id: idOf(s), image_id: image?.id ?? null, alt: image?.alt ?? image?.altText ?? '' }) },
  { id: 'image-order', tab: 'media', label: 'Image order', operation: 'product.image.order', resources: ['product-images'], initial: (s) => ({ product_id: idOf(s) }) },
  { id: 'image-delete', tab: 'media', label: 'Remove image', operation: 'product.image.delete', resources: ['product-images'], item: true, initial: (s, _d, image) => ({ product_id: idOf(s), image_id: image?.id ?? null }) },
  { id: 'video-delete', tab: 'media', label: 'Remove video', operation: 'product.video.delete', resources: ['product-videos'], item: true, initial: (s, _d, video) => ({ product_id: idOf(s), video_id: video?.id ?? null }) },
  { id: 'variant-add', tab: 'inventory', label: 'Add variant', operation: 'product.variant.add', resources: ['products', 'product-variants'], initial: (s) => ({ product_id: idOf(s) }) },
  { id: 'variant-edit', tab: 'inventory', label: 'Edit variant', operation: 'product.variant.edit', resources: ['products', 'product-variants'], item: true, initial: (s, _d, v) => ({ product_id: idOf(s), variant_id: v?.id ?? null }) },
  { id: 'variant-quantity', tab: 'inventory', label: 'Set variant quantity', operation: 'product.variant.quantity.set', resources: ['products', 'product-variants'], item: true, initial: (s, _d, v) => ({ product_id: idOf(s), variant_id: v?.id ?? null }) },
  { id: 'subscription-price', tab: 'pricing', label: 'Add subscription price', operation: 'product.subscription-price.create', resources: ['subscription-prices'], initial: (s, d) => ({ product_id: idOf(s), variant_id: firstVariant(d), currency: d?.currency ?? s.currency ?? null, enable: true }) },
  { id: 'subscription-price-edit', tab: 'pricing', label: 'Edit subscription price', operation: 'product.subscription-price.update', resources: ['subscription-prices'], item: true, initial: (s, d, p) => ({ product_id: idOf(s), variant_id: firstVariant(d), price_id: p?.id ?? null, title: p?.title ?? null, currency: p?.currency ?? null, price: p?.priceDecimal ?? null, enable: p?.isEnabled ?? true, period: p?.periodCode ?? null, gateway_code: p?.gatewayCode ?? null, description: p?.description ?? null }) },
  { id: 'cross-sell', tab: 'cross-sells', label: 'Add cross-sell', operation: 'product.cross-sell.add', resources: ['product-cross-sells'], initial: (s) => ({ product_id: idOf(s) }) },
  { id: 'cross-sell-edit', tab: 'cross-sells', label: 'Edit cross-sell', operation: 'product.cross-sell.edit', resources: ['product-cross-sells'], item: true, initial: (s, _d, c) => ({ product_id: idOf(s), cross_sell_id: c?.id ?? null, discount: c?.discountPercentDecimal ?? null, description: c?.message ?? null }) },
  { id: 'cross-sell-delete', tab: 'cross-sells', label: 'Remove cross-sell', operation: 'product.cross-sell.delete', resources: ['product-cross-sells'], item: true, initial: (s, _d, c) => ({ product_id: idOf(s), cross_sell_id: c?.id ?? null }) },
  { id: 'rating', tab: 'rating', label: 'Add rating', operation: 'product.rating.add', resources: ['product-ratings', 'products'], initial: (s) => ({ product_id: idOf(s) }) },
  { id: 'outputs-virtual', tab: 'outputs', label: 'Virtual outputs', operation: 'product.outputs.virtual.save', resources: ['products', 'product-contents', 'virtual-items'], initial: (s) => ({ product_id: idOf(s) }) },
  { id: 'outputs-service', tab: 'outputs', label: 'Service outputs', operation: 'product.outputs.service.save', resources: ['products'], initial: (s) => ({ product_id: idOf(s) }) },
  { id: 'buyer-form', tab: 'buyer-form', label: 'Edit buyer form', operation: 'product.buyer-form.save', resources: ['products'], initial: (s) => ({ product_id: idOf(s) }) },
]);

export function tabWrites(tab) {
  return WORKBENCH_WRITES.filter((write) => write.tab === tab && !write.item);
}

export function findWorkbenchWrite(id) {
  return WORKBENCH_WRITES.find((write) => write.id === id) ?? null;
}

// ---- Orders ----------------------------------------------------------------

// Whether a stored order names the product among its lines. Orders whose
// lines are not kept in the list cannot be attributed and are left out.
export function orderHasProduct(order, productId) {
  const lines = Array.isArray(order?.items) ? order.items : Array.isArray(order?.lines) ? order.lines : null;
  if (!lines) return false;
  const id = String(productId);
  return lines.some((line) => String(line?.productId ?? line?.product_id ?? '') === id);
}

// ---- Media -----------------------------------------------------------------

export { mediaAddress } from '../shared/useCachedImage.js';
