// The Incentives view's model: which stored kind each sub-section lists, how
// a stored incentive reads as a row and as facts, the overview's counts and
// usage, the changes each kind offers and how an editor is prefilled from
// the stored record. Kept apart from the components so it can be checked
// without a browser.
import { formatDate } from '../../frame/format.js';

export const FORBIDDEN_TEXT = 'This account cannot read one or more requested resources for the selected shop.';

const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);
const orDash = (value) => (value == null || value === '' ? '—' : String(value));
const yesNo = (flag) => (flag ? 'Yes' : 'No');
const when = (value) => formatDate(value, { time: true });

export function amount(value, currency) {
  if (value == null || value === '') return '—';
  return text(currency) ? `${value} ${currency.toUpperCase()}` : String(value);
}

export function percent(value) {
  return value == null || value === '' ? '—' : `${value} %`;
}

// "3 of 50", or the uses alone when no limit is stored (a zero maximum
// means no limit).
export function usage(used, max) {
  const u = used == null || used === '' ? '0' : String(used);
  return max == null || max === '' || max === '0' ? u : `${u} of ${max}`;
}

// A validity window of two stored times, either side may be open.
export function validity(startsAt, endsAt) {
  if (!startsAt && !endsAt) return 'Always';
  if (!endsAt) return `From ${formatDate(startsAt)}`;
  if (!startsAt) return `Until ${formatDate(endsAt)}`;
  return `${formatDate(startsAt)} – ${formatDate(endsAt)}`;
}

// A code is a secret of the shop: it is shown only once it is opened on
// this device, and says why when it is not.
export function codeText(row) {
  if (text(row.code)) return row.code;
  return row.hasRedeemableCode ? 'Not opened on this device' : 'No code';
}

const enabled = (r) => (r.isEnabled ? 'Enabled' : 'Off');
const enabledColumn = { key: 'state', label: 'Status', value: enabled, badge: (r) => (r.isEnabled ? 'success' : 'neutral') };
const common = (r) => [['Updated on Quorvane', when(r.remoteUpdatedAt)], ['Stored on this device', when(r.lastSyncedAt)]];
const titled = (noun) => (r) => text(r.title) ?? `${noun} ${r.id}`;

// The sub-sections that list one stored kind, by id. `kind` is both the
// `local_incentives` kind and the sync resource it mirrors.
export const INCENTIVE_LISTS = {
  'discount-codes': {
    kind: 'discount-codes', noun: 'discount code', plural: 'discount codes', title: titled('Discount code'),
    search: (r) => [r.title, r.code, r.description, r.currency, r.id],
    columns: [
      { key: 'title', label: 'Discount code', value: titled('Discount code') },
      { key: 'code', label: 'Code', value: codeText },
      { key: 'percent', label: 'Discount', numeric: true, value: (r) => percent(r.percentDecimal) },
      { key: 'used', label: 'Used', numeric: true, value: (r) => usage(r.usedCountDecimal, r.maxUsesDecimal) },
      { key: 'valid', label: 'Valid', value: (r) => validity(r.startsAt, r.endsAt) },
    ],
    facts: (r) => [
      ['ID', r.id], ['Title', orDash(r.title)], ['Code', codeText(r)], ['Description', orDash(r.description)],
      ['Discount', percent(r.percentDecimal)], ['Fixed discount', amount(r.amountDiscountDecimal, r.currency)],
      ['Limit', amount(r.limitDecimal, r.currency)], ['Used', usage(r.usedCountDecimal, r.maxUsesDecimal)],
      ['Valid', validity(r.startsAt, r.endsAt)], ...common(r),
    ],
    usage: (r) => r.usedCountDecimal,
  },
  coupons: {
    kind: 'coupons', noun: 'coupon', plural: 'coupons', title: titled('Coupon'),
    search: (r) => [r.title, r.code, r.description, r.currency, r.id],
    columns: [
      { key: 'title', label: 'Coupon', value: titled('Coupon') },
      { key: 'code', label: 'Code', value: codeText },
      enabledColumn,
      { key: 'percent', label: 'Discount', numeric: true, value: (r) => (r.percentDecimal && r.percentDecimal !== '0' ? percent(r.percentDecimal) : amount(r.chargeDecimal, r.currency)) },
      { key: 'used', label: 'Used', numeric: true, value: (r) => usage(r.usedCountDecimal, r.maxUsesDecimal) },
      { key: 'valid', label: 'Valid', value: (r) => validity(r.startsAt, r.endsAt) },
    ],
    facts: (r) => [
      ['ID', r.id], ['Title', orDash(r.title)], ['Code', codeText(r)], ['Description', orDash(r.description)], ['Enabled', yesNo(r.isEnabled)],
      ['Discount', percent(r.percentDecimal)], ['Fixed discount', amount(r.chargeDecimal, r.currency)], ['Limit', amount(r.limitDecimal, r.currency)],
      ['Minimum purchase', amount(r.minPurchaseDecimal, r.currency)], ['First purchase only', yesNo(r.onlyFirstBuy)],
      ['Used', usage(r.usedCountDecimal, r.maxUsesDecimal)], ['Valid', validity(r.startsAt, r.endsAt)], ['Colour', orDash(r.color)], ...common(r),
    ],
    usage: (r) => r.usedCountDecimal,
  },
  offers: {
    kind: 'offers', noun: 'offer', plural: 'offers', title: titled('Offer'),
    search: (r) => [r.title, r.description, r.currency, r.id],
    columns: [
      { key: 'title', label: 'Offer', value: titled('Offer') },
      enabledColumn,
      { key: 'percent', label: 'Discount', numeric: true, value: (r) => percent(r.percentDecimal) },
      { key: 'used', label: 'Used', numeric: true, value: (r) => usage(r.usedCountDecimal, r.maxUsesDecimal) },
      { key: 'returned', label: 'Discount given', numeric: true, value: (r) => amount(r.amountUsageDecimal, r.currency) },
      { key: 'valid', label: 'Valid', value: (r) => validity(r.startsAt, r.endsAt) },
    ],
    facts: (r) => [
      ['ID', r.id], ['Title', orDash(r.title)], ['Description', orDash(r.description)], ['Enabled', yesNo(r.isEnabled)],
      ['Discount', percent(r.percentDecimal)], ['Minimum quantity', orDash(r.minQuantityDecimal)],
      ['Minimum purchase', amount(r.minPurchaseDecimal, r.currency)],
      // An offer stored without a per-order limit has none.
      ['Per order', r.perOrderDecimal ? r.perOrderDecimal : 'No limit'],
      ['Used', usage(r.usedCountDecimal, r.maxUsesDecimal)], ['Discount given', amount(r.amountUsageDecimal, r.currency)],
      ['Products bought', orDash(r.buyProductsJson)], ['Products given', orDash(r.getProductsJson)],
      ['Valid', validity(r.startsAt, r.endsAt)], ...common(r),
    ],
    usage: (r) => r.usedCountDecimal,
  },
  'gift-card-types': {
    kind: 'gift-card-types', noun: 'gift card type', plural: 'gift card types', title: titled('Gift card type'),
    search: (r) => [r.title, r.currency, r.id],
    columns: [
      { key: 'title', label: 'Gift card', value: titled('Gift card type') },
      { key: 'amount', label: 'Value', numeric: true, value: (r) => amount(r.amountDecimal, r.currency) },
      { key: 'life', label: 'Valid for', value: (r) => lifeText(r.lifeMonthsDecimal) },
      { key: 'used', label: 'Used', numeric: true, value: (r) => usage(r.usedCountDecimal, r.countDecimal) },
      { key: 'paid', label: 'Paid', numeric: true, value: (r) => amount(r.amountPaidDecimal, r.currency) },
    ],
    facts: (r) => [
      ['ID', r.id], ['Title', orDash(r.title)], ['Value', amount(r.amountDecimal, r.currency)], ['Valid for', lifeText(r.lifeMonthsDecimal)],
      ['Issued', orDash(r.countDecimal)], ['Used', orDash(r.usedCountDecimal)], ['Paid', amount(r.amountPaidDecimal, r.currency)],
      ['Colour', orDash(r.color)], ['Background', orDash(r.backgroundReference)], ...common(r),
    ],
    usage: (r) => r.usedCountDecimal,
  },
  lotteries: {
    kind: 'lotteries', noun: 'lottery', plural: 'lotteries', title: titled('Lottery'),
    search: (r) => [r.title, r.description, r.currency, r.id],
    columns: [
      { key: 'title', label: 'Lottery', value: titled('Lottery') },
      enabledColumn,
      { key: 'chance', label: 'Chance', numeric: true, value: (r) => percent(r.chanceDecimal) },
      { key: 'wins', label: 'Won', numeric: true, value: (r) => usage(r.winCountDecimal, r.quantityDecimal) },
      { key: 'used', label: 'Played', numeric: true, value: (r) => orDash(r.usedCountDecimal) },
    ],
    facts: (r) => [
      ['ID', r.id], ['Title', orDash(r.title)], ['Description', orDash(r.description)], ['Enabled', yesNo(r.isEnabled)],
      ['Chance', percent(r.chanceDecimal)], ['Prizes', orDash(r.quantityDecimal)], ['Won', orDash(r.winCountDecimal)], ['Played', orDash(r.usedCountDecimal)],
      ['Prize amount', amount(r.amountDecimal, r.currency)], ['Prize discount', percent(r.discountDecimal)], ['Colour', orDash(r.color)],
      ['Image', orDash(r.imageReference)], ...common(r),
    ],
    usage: (r) => r.usedCountDecimal,
  },
  cashbacks: {
    kind: 'cashbacks', noun: 'cashback rule', plural: 'cashback rules', title: titled('Cashback'),
    search: (r) => [r.title, r.description, r.currency, r.id],
    columns: [
      { key: 'title', label: 'Cashback', value: titled('Cashback') },
      enabledColumn,
      { key: 'percent', label: 'Returned', numeric: true, value: (r) => percent(r.percentDecimal) },
      { key: 'limit', label: 'Limit', numeric: true, value: (r) => amount(r.limitDecimal, r.currency) },
      { key: 'total', label: 'Paid back', numeric: true, value: (r) => amount(r.totalCashbackDecimal, r.currency) },
      { key: 'valid', label: 'Valid', value: (r) => validity(r.startsAt, r.endsAt) },
    ],
    facts: (r) => [
      ['ID', r.id], ['Title', orDash(r.title)], ['Description', orDash(r.description)], ['Enabled', yesNo(r.isEnabled)],
      ['Returned', percent(r.percentDecimal)], ['Limit', amount(r.limitDecimal, r.currency)], ['Minimum purchase', amount(r.minPurchaseDecimal, r.currency)],
      ['First purchase only', yesNo(r.onlyFirstBuy)], ['Boosted', yesNo(r.isBoosted)], ['Paid back', amount(r.totalCashbackDecimal, r.currency)],
      ['Valid', validity(r.startsAt, r.endsAt)], ...common(r),
    ],
    usage: (r) => r.totalCashbackDecimal,
  },
};

// The overview's kinds in the order of the tabs; usage is counted in uses,
// except for cashback, which counts the money it paid back.
export const OVERVIEW_KINDS = ['discount-codes', 'coupons', 'offers', 'gift-card-types', 'lotteries', 'cashbacks'];

export function lifeText(months) {
  if (months == null || months === '') return 'No expiry';
  return months === '1' ? '1 month' : `${months} months`;
}

// The members each kind carries after "kind", in the order the native read
// writes them, by type. `editDetails` of lotteries is taken apart below.
const RECORD_MEMBERS = {
  'discount-codes': {
    text: ['title', 'description', 'code', 'percentDecimal', 'amountDiscountDecimal', 'limitDecimal', 'currency', 'maxUsesDecimal', 'usedCountDecimal', 'startsAt', 'endsAt', 'remoteUpdatedAt', 'lastSyncedAt'],
    flags: ['hasRedeemableCode'],
  },
  coupons: {
    text: ['title', 'description', 'code', 'percentDecimal', 'limitDecimal', 'chargeDecimal', 'currency', 'maxUsesDecimal', 'usedCountDecimal', 'minPurchaseDecimal', 'color', 'startsAt', 'endsAt', 'remoteUpdatedAt', 'lastSyncedAt'],
    flags: ['isEnabled', 'hasRedeemableCode', 'onlyFirstBuy'],
  },
  offers: {
    text: ['title', 'description', 'percentDecimal', 'minQuantityDecimal', 'minPurchaseDecimal', 'perOrderDecimal', 'currency', 'maxUsesDecimal', 'usedCountDecimal', 'amountUsageDecimal', 'buyProductsJson', 'getProductsJson', 'clusterId', 'startsAt', 'endsAt', 'remoteUpdatedAt', 'lastSyncedAt'],
    flags: ['isEnabled'],
  },
  cashbacks: {
    text: ['title', 'description', 'percentDecimal', 'limitDecimal', 'totalCashbackDecimal', 'minPurchaseDecimal', 'currency', 'startsAt', 'endsAt', 'remoteUpdatedAt', 'lastSyncedAt'],
    flags: ['isEnabled', 'onlyFirstBuy', 'isBoosted'],
  },
  lotteries: {
    text: ['title', 'description', 'imageReference', 'chanceDecimal', 'quantityDecimal', 'winCountDecimal', 'usedCountDecimal', 'amountDecimal', 'currency', 'discountDecimal', 'color', 'remoteUpdatedAt', 'lastSyncedAt'],
    flags: ['isEnabled'],
  },
  'gift-card-types': {
    text: ['title', 'color', 'backgroundReference', 'amountDecimal', 'currency', 'lifeMonthsDecimal', 'countDecimal', 'usedCountDecimal', 'amountPaidDecimal', 'remoteUpdatedAt', 'lastSyncedAt'],
    flags: [],
  },
  campaigns: {
    text: ['name', 'startsAt', 'endsAt', 'sessionsDecimal', 'productViewsDecimal', 'addCartsDecimal', 'buysDecimal', 'ordersDecimal', 'desktopDecimal', 'mobileDecimal', 'tabletDecimal', 'socialCountsJson', 'paymentDecimalJson', 'bannerJson', 'notificationJson', 'pageId', 'discountId', 'clusterId', 'remoteCreatedAt', 'remoteUpdatedAt', 'lastSyncedAt'],
    flags: ['isEnabled', 'isAutomatic'],
  },
};

const CLUB_LEVELS = ['none', 'bronze', 'silver', 'gold', 'platinum', 'diamond'];

// A lottery's editable settings as the editor may use them: the whole
// object or nothing, as the native side builds it; one of another shape is
// not guessed at.
export function lotteryDetails(value) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const isText = (v) => typeof v === 'string';
  const textOrNull = (v) => v === null || isText(v);
  const numberOrNull = (v) => v === null || (typeof v === 'number' && Number.isFinite(v));
  const clubs = value.clubs;
  const ok =
    isText(value.title) && textOrNull(value.description) && typeof value.enabled === 'boolean' &&
    Number.isSafeInteger(value.quantity) && value.quantity >= 0 && numberOrNull(value.chance) && isText(value.color) &&
    typeof value.freeForFirst === 'boolean' && clubs && typeof clubs === 'object' && CLUB_LEVELS.every((c) => typeof clubs[c] === 'boolean') &&
    isText(value.amountDecimal) && isText(value.currency) && numberOrNull(value.discount) && isText(value.discountLimitDecimal) &&
    textOrNull(value.productId) && textOrNull(value.variantId) && textOrNull(value.cardTypeId);
  return ok ? structuredClone(value) : null;
}

// The stored records of one kind as rows: a record of another kind, or one
// without an id, cannot be shown as this list's row and is left out; a
// member of the wrong type reads as missing rather than as something else.
export function incentiveRows(kind, items) {
  const members = RECORD_MEMBERS[kind];
  if (!members || !Array.isArray(items)) return [];
  const rows = [];
  for (const item of items) {
    if (!item || typeof item !== 'object' || item.kind !== kind) continue;
    const id = typeof item.id === 'string' && item.id !== '' ? item.id : null;
    if (!id) continue;
    const row = { kind, id };
    for (const key of members.text) row[key] = typeof item[key] === 'string' ? item[key] : null;
    for (const key of members.flags) row[key] = item[key] === true;
    if (kind === 'lotteries') row.editDetails = lotteryDetails(item.editDetails);
    rows.push(row);
  }
  return rows;
}

// Rows whose searchable texts hold every word of the search, ignoring case.
// Only the page on the screen is searched; the stored list is not.
export function filterRows(lists, subId, rows, search) {
  const words = String(search ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return rows;
  const list = lists[subId];
  return rows.filter((row) => {
    const hay = list.search(row).filter((v) => v != null).map(String).join('\n').toLowerCase();
    return words.every((word) => hay.includes(word));
  });
}

export function countText(list, { shown, pageRows, total }) {
  const stored = `${total} ${total === 1 ? list?.noun ?? 'record' : list?.plural ?? 'records'}`;
  return shown === pageRows ? stored : `${shown} of ${pageRows} on this page · ${stored}`;
}

// The state of one list: rows to show, or why there are none. A refused
// dataset is empty with its reason; a failed read keeps the rows it had.
export function listState(read, { resource, syncedResources = null, native = true }) {
  const items = Array.isArray(read?.items) ? read.items : [];
  if (read?.forbidden) return 'forbidden';
  if (items.length > 0) return 'rows';
  if (read?.error) return 'error';
  if (!read?.loaded) return 'loading';
  if (native && Array.isArray(syncedResources) && !syncedResources.includes(resource)) return 'unsynced';
  return 'empty';
}

export function syncedIn(snapshot) {
  const rows = Array.isArray(snapshot?.resources) ? snapshot.resources : null;
  if (!rows) return null;
  return rows.filter((r) => r?.phase === 'complete').map((r) => r.resource);
}

// ---------------------------------------------------------------- overview

// The sum of stored decimal texts, exactly: counts can exceed what a
// floating-point number holds, and money must not pick up binary noise.
// Texts that are not plain decimals are left out.
export function sumDecimals(values) {
  let scale = 0;
  const parts = [];
  for (const value of values) {
    const match = typeof value === 'string' ? /^(-?)(\d+)(?:\.(\d+))?$/.exec(value) : null;
    if (!match) continue;
    parts.push(match);
    scale = Math.max(scale, match[3]?.length ?? 0);
  }
  let total = 0n;
  for (const [, sign, whole, fraction = ''] of parts) {
    const digits = BigInt(whole + fraction.padEnd(scale, '0'));
    total += sign ? -digits : digits;
  }
  const negative = total < 0n;
  const digits = (negative ? -total : total).toString().padStart(scale + 1, '0');
  const whole = digits.slice(0, digits.length - scale);
  let fraction = scale ? digits.slice(-scale).replace(/0+$/, '') : '';
  return `${negative ? '-' : ''}${whole}${fraction ? `.${fraction}` : ''}`;
}

// One overview line per kind from the first page read of it: the stored
// count, and what the records of that page returned. When the kind holds
// more than the page, the usage says it covers only the page.
export function overviewLine(kind, read) {
  const list = INCENTIVE_LISTS[kind];
  if (read?.unsynced) return { kind, label: list.plural, count: null, usage: null, state: 'unsynced', error: null };
  if (!read || read.error || read.forbidden) {
    return { kind, label: list.plural, count: null, usage: null, state: read?.forbidden ? 'forbidden' : read?.error ? 'error' : 'loading', error: read?.error ?? null };
  }
  const rows = Array.isArray(read.items) ? read.items : [];
  const total = Number.isSafeInteger(read.total) ? read.total : rows.length;
  const sum = sumDecimals(rows.map(list.usage));
  const currencies = [...new Set(rows.map((r) => r.currency).filter((c) => text(c)).map((c) => c.toUpperCase()))];
  const figure = kind === 'cashbacks' ? (currencies.length === 1 ? `${sum} ${currencies[0]} paid back` : `${sum} paid back`) : `${sum} ${sum === '1' ? 'use' : 'uses'}`;
  const partial = rows.length < total;
  return {
    kind, label: list.plural, count: total, state: 'ready', error: null,
    usage: total === 0 ? '—' : partial ? `${figure} (first ${rows.length})` : figure,
  };
}

// ---------------------------------------------------------------- writes

// A lottery's stored settings as the lottery editor's fields. The prize
// mode follows from which prize the stored lottery names, and only that
// mode's own members are filled in: Quorvane refuses a lottery body that
// carries the members of another mode.
const PRIZE_MEMBERS = {
  gift_card: ['card_type_id'],
  product: ['product_id', 'variant_id'],
  discount: ['discount', 'discount_limit'],
  amount: ['amount'],
};
export function prizeMode(d) {
  if (d.cardTypeId) return 'gift_card';
  if (d.productId) return 'product';
  if (d.discount !== null && d.discount > 0) return 'discount';
  if (d.amountDecimal && !/^0*(\.0*)?$/.test(d.amountDecimal)) return 'amount';
  return null;
}
export function lotteryInitial(row) {
  const d = row.editDetails;
  const initial = { lottery_id: row.id };
  if (!d) return { ...initial, title: row.title ?? null, description: row.description ?? null, color: row.color ?? null };
  Object.assign(initial, {
    title: d.title || null, description: d.description || null, color: d.color || null, quantity: d.quantity, chance: d.chance,
    currency: d.currency || null,
  });
  const mode = prizeMode(d);
  if (!mode) return initial;
  const members = {
    amount: d.amountDecimal || null, discount: d.discount, discount_limit: d.discountLimitDecimal || null,
    product_id: d.productId, variant_id: d.variantId, card_type_id: d.cardTypeId,
  };
  initial.prize_mode = mode;
  for (const name of PRIZE_MEMBERS[mode]) if (members[name] != null) initial[name] = members[name];
  return initial;
}

const whole = (decimal) => (typeof decimal === 'string' && /^\d+$/.test(decimal) ? Number(decimal) : null);
const nonEmpty = (value) => (value === '' ? null : value);

// Changes per sub-section. `list` changes make a new record and are
// offered above the list; the others act on the selected row. `read`
// operations only ask Quorvane and show the answer, so nothing is synced
// after them. `targets` changes first let the merchant pick the products
// they apply to. `resource` is the sync resource a change refreshes.
export const INCENTIVE_WRITES = {
  'discount-codes': [
    { id: 'create', label: 'New discount code', operation: 'incentive.discount-code.create', list: true, resource: 'discount-codes', initial: () => ({}) },
    {
      id: 'update', label: 'Edit discount code', operation: 'incentive.discount-code.update', resource: 'discount-codes',
      initial: (r) => ({
        discount_code_id: r.id, title: r.title, description: r.description, code: r.code, percent: whole(r.percentDecimal),
        max: whole(r.maxUsesDecimal) || null, limit: nonEmpty(r.limitDecimal), currency: r.currency?.toUpperCase() ?? null, dis_start: r.startsAt, dis_end: r.endsAt,
      }),
    },
    { id: 'restore', label: 'Restore', operation: 'incentive.discount-code.restore', resource: 'discount-codes', initial: (r) => ({ discount_code_id: r.id }) },
    { id: 'delete', label: 'Delete discount code', operation: 'incentive.discount-code.delete', resource: 'discount-codes', danger: true, initial: (r) => ({ discount_code_id: r.id }) },
  ],
  coupons: [
    { id: 'create', label: 'New coupon', operation: 'incentive.coupon.create', list: true, targets: true, resource: 'coupons', initial: () => ({}) },
    {
      id: 'update', label: 'Edit coupon', operation: 'incentive.coupon.update', targets: true, resource: 'coupons',
      initial: (r) => ({
        coupon_id: r.id, title: r.title, description: r.description, code: r.code, enable: r.isEnabled, percent: whole(r.percentDecimal),
        charge: nonEmpty(r.chargeDecimal), limit: nonEmpty(r.limitDecimal), max: whole(r.maxUsesDecimal), currency: r.currency?.toUpperCase() ?? null,
        start: r.startsAt, end: r.endsAt,
      }),
    },
    { id: 'detail', label: 'Read from Quorvane', operation: 'incentive.coupon.detail', read: true, initial: (r) => ({ coupon_id: r.id }) },
    { id: 'restore', label: 'Restore', operation: 'incentive.coupon.restore', resource: 'coupons', initial: (r) => ({ coupon_id: r.id }) },
    { id: 'delete', label: 'Delete coupon', operation: 'incentive.coupon.delete', resource: 'coupons', danger: true, initial: (r) => ({ coupon_id: r.id }) },
  ],
  offers: [
    { id: 'create', label: 'New offer', operation: 'incentive.offer.create', list: true, targets: true, resource: 'offers', initial: () => ({ enable: true, sticky: false }) },
    {
      id: 'update', label: 'Edit offer', operation: 'incentive.offer.update', targets: true, resource: 'offers',
      initial: (r) => ({
        offer_id: r.id, title: r.title, description: r.description, enable: r.isEnabled, percent: whole(r.percentDecimal),
        max: whole(r.maxUsesDecimal), currency: r.currency?.toUpperCase() ?? null, start: r.startsAt, end: r.endsAt,
      }),
    },
    { id: 'orders', label: 'Orders with this offer', operation: 'incentive.offer.orders', read: true, initial: (r) => ({ offer_id: r.id }) },
    { id: 'restore', label: 'Restore', operation: 'incentive.offer.restore', resource: 'offers', initial: (r) => ({ offer_id: r.id }) },
    { id: 'delete', label: 'Delete offer', operation: 'incentive.offer.delete', resource: 'offers', danger: true, initial: (r) => ({ offer_id: r.id }) },
  ],
  'gift-card-types': [
    { id: 'create', label: 'New gift card type', operation: 'incentive.gift-card-type.create', list: true, resource: 'gift-card-types', initial: () => ({ enable: true, transferable: false }) },
    {
      id: 'update', label: 'Edit gift card type', operation: 'incentive.gift-card-type.update', resource: 'gift-card-types',
      initial: (r) => ({
        gift_card_type_id: r.id, title: r.title, amount: nonEmpty(r.amountDecimal), currency: r.currency?.toUpperCase() ?? null,
        life: whole(r.lifeMonthsDecimal), color: r.color,
      }),
    },
    { id: 'cards', label: 'Issued cards', operation: 'incentive.gift-card.list', read: true, cards: true, group: 'Issued cards', query: { limit: '50', offset: '0' }, initial: (r) => ({ gift_card_type_id: r.id }) },
    { id: 'generate', label: 'Issue cards', operation: 'incentive.gift-card.generate', resource: 'gift-card-types', group: 'Issued cards', initial: (r) => ({ gift_card_type_id: r.id }) },
    { id: 'card-update', label: 'Edit a card', operation: 'incentive.gift-card.update', resource: 'gift-card-types', group: 'Issued cards', initial: (r) => ({ gift_card_type_id: r.id }) },
    { id: 'card-delete', label: 'Remove a card', operation: 'incentive.gift-card.delete', resource: 'gift-card-types', group: 'Issued cards', danger: true, initial: (r) => ({ gift_card_type_id: r.id }) },
    { id: 'orders', label: 'Orders of this type', operation: 'incentive.gift-card-type.orders', read: true, initial: (r) => ({ gift_card_type_id: r.id }) },
    { id: 'delete', label: 'Delete gift card type', operation: 'incentive.gift-card-type.delete', resource: 'gift-card-types', danger: true, initial: (r) => ({ gift_card_type_id: r.id }) },
  ],
  lotteries: [
    { id: 'create', label: 'New lottery', operation: 'incentive.lottery.create', list: true, resource: 'lotteries', initial: () => ({}) },
    { id: 'update', label: 'Edit lottery', operation: 'incentive.lottery.update', resource: 'lotteries', initial: lotteryInitial },
    { id: 'delete', label: 'Delete lottery', operation: 'incentive.lottery.delete', resource: 'lotteries', danger: true, initial: (r) => ({ lottery_id: r.id }) },
  ],
  cashbacks: [
    { id: 'create', label: 'New cashback rule', operation: 'incentive.cashback.create', list: true, resource: 'cashbacks', initial: () => ({}) },
    {
      id: 'update', label: 'Edit cashback rule', operation: 'incentive.cashback.update', resource: 'cashbacks',
      initial: (r) => ({
        cashback_id: r.id, title: r.title, description: r.description, enable: r.isEnabled, percent: whole(r.percentDecimal),
        limit: nonEmpty(r.limitDecimal), min_purchase: nonEmpty(r.minPurchaseDecimal), currency: r.currency?.toUpperCase() ?? null, start: r.startsAt, end: r.endsAt,
      }),
    },
    { id: 'orders', label: 'Orders with cashback', operation: 'incentive.cashback.orders', read: true, initial: (r) => ({ cashback_id: r.id }) },
    { id: 'restore', label: 'Restore', operation: 'incentive.cashback.restore', resource: 'cashbacks', initial: (r) => ({ cashback_id: r.id }) },
    { id: 'delete', label: 'Delete cashback rule', operation: 'incentive.cashback.delete', resource: 'cashbacks', danger: true, initial: (r) => ({ cashback_id: r.id }) },
  ],
};

export const REFRESH_TEXTS = {
  syncing: 'Sent. Syncing the change to this device…',
  done: 'Change synced to this device.',
  failed: 'The change was sent, but syncing it to this device failed.',
};

// Products chosen in the picker as the targets a coupon or offer takes:
// each product as a whole (no variant list).
export function productTargets(ids) {
  const out = {};
  for (const id of ids) if (typeof id === 'string' && /^\d{1,18}$/.test(id)) out[id] = null;
  return out;
}

// Gift cards answered by Quorvane as rows for the issued-cards table;
// cards whose members are of other types read as missing.
export function giftCardRows(answer) {
  const list = Array.isArray(answer?.result?.gift_cards) ? answer.result.gift_cards : [];
  const textOf = (v) => (typeof v === 'string' || typeof v === 'number' ? String(v) : null);
  return list
    .filter((card) => card && typeof card === 'object' && textOf(card.id))
    .map((card) => ({
      id: textOf(card.id), number: textOf(card.card_number ?? card.number), balance: textOf(card.balance), currency: textOf(card.currency),
      enabled: card.enable !== false, expiresAt: textOf(card.expire_at), note: textOf(card.note),
      securityCode: textOf(card.security_code ?? card.cvv), locked: textOf(card.locked_balance ?? card.locked),
      spent: textOf(card.spent ?? card.used_amount), issuedAt: textOf(card.issued_at), createdAt: textOf(card.created_at),
    }));
}

export function answerText(answer, max = 20000) {
  const result = answer?.result;
  if (result === undefined || result === null) return 'Quorvane answered with no content.';
  const full = JSON.stringify(result, null, 2);
  return full.length > max ? `${full.slice(0, max)}\n… (${full.length - max} more characters)` : full;
}
