// The demo workspace's incentives, in the shape `local_incentives` answers:
// one kind per list, every key written. Every name, code and figure is
// invented. The tea house has every kind, its discount codes fill more than
// one page and one code was not opened on this device; the ceramics studio
// has a refused coupon list and lotteries it never synced; the cycle shop
// has never synced its incentives.

const SYNCED = '2026-12-17 09:30:00';
const at = (day, month = 12) => `2026-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}T09:00:00.000Z`;

const discountCode = (id, title, code, percentDecimal, used, max, day, { starts = null, ends = null, opened = true } = {}) => ({
  kind: 'discount-codes', id, title, description: null, hasRedeemableCode: true, code: opened ? code : null,
  percentDecimal, amountDiscountDecimal: '0', limitDecimal: '20', currency: 'EUR', maxUsesDecimal: max, usedCountDecimal: used,
  startsAt: starts, endsAt: ends, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});

// Twenty numbered spring codes after the five named ones.
const SPRING = Array.from({ length: 20 }, (_, i) =>
  discountCode(String(2120 + i), `Spring sampler ${i + 1}`, `SPRING${String(i + 1).padStart(2, '0')}`, '5', String(i % 4), '10', 1, {
    starts: at(1, 3), ends: at(31, 5),
  }),
);

const coupon = (id, title, code, isEnabled, percentDecimal, chargeDecimal, used, max, onlyFirstBuy, day) => ({
  kind: 'coupons', id, title, description: onlyFirstBuy ? 'For a first order only.' : null, isEnabled, hasRedeemableCode: code !== null, code,
  percentDecimal, limitDecimal: '15', chargeDecimal, currency: 'EUR', maxUsesDecimal: max, usedCountDecimal: used, minPurchaseDecimal: '25',
  onlyFirstBuy, color: '#2f6f4e', startsAt: at(1), endsAt: null, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});

const offer = (id, title, isEnabled, percentDecimal, perOrderDecimal, used, amountUsage, day) => ({
  kind: 'offers', id, title, description: null, isEnabled, percentDecimal, minQuantityDecimal: '2', minPurchaseDecimal: '0', perOrderDecimal,
  currency: 'EUR', maxUsesDecimal: '0', usedCountDecimal: used, amountUsageDecimal: amountUsage, buyProductsJson: '{"5101":null}',
  getProductsJson: null, clusterId: null, startsAt: at(1, 11), endsAt: at(31), remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});

const cashback = (id, title, isEnabled, percentDecimal, total, isBoosted, day) => ({
  kind: 'cashbacks', id, title, description: null, isEnabled, percentDecimal, limitDecimal: '10', totalCashbackDecimal: total,
  minPurchaseDecimal: '30', currency: 'EUR', onlyFirstBuy: false, isBoosted, startsAt: at(1, 10), endsAt: null, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});

const clubs = (levels) => Object.fromEntries(['none', 'bronze', 'silver', 'gold', 'platinum', 'diamond'].map((c) => [c, levels.includes(c)]));
const lottery = (id, title, isEnabled, editDetails, wins, used, day) => ({
  kind: 'lotteries', id, title, description: editDetails?.description ?? null, isEnabled, imageReference: null,
  chanceDecimal: editDetails?.chance != null ? String(editDetails.chance) : '0', quantityDecimal: String(editDetails?.quantity ?? 0),
  winCountDecimal: wins, usedCountDecimal: used, amountDecimal: editDetails?.amountDecimal ?? '0', currency: 'EUR',
  discountDecimal: editDetails?.discount != null ? String(editDetails.discount) : '0', color: editDetails?.color ?? null,
  remoteUpdatedAt: at(day), lastSyncedAt: SYNCED, editDetails,
});

const giftCardType = (id, title, amountDecimal, lifeMonthsDecimal, count, used, paid, day) => ({
  kind: 'gift-card-types', id, title, color: '#8a5a2b', backgroundReference: null, amountDecimal, currency: 'EUR', lifeMonthsDecimal,
  countDecimal: count, usedCountDecimal: used, amountPaidDecimal: paid, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});

const campaign = (id, name, isEnabled, isAutomatic, pageId, [sessions, views, carts, buys, orders], day) => ({
  kind: 'campaigns', id, name, isEnabled, isAutomatic, startsAt: at(1), endsAt: at(31), sessionsDecimal: sessions, productViewsDecimal: views,
  addCartsDecimal: carts, buysDecimal: buys, ordersDecimal: orders, desktopDecimal: String(Math.round(sessions * 0.4)),
  mobileDecimal: String(Math.round(sessions * 0.55)), tabletDecimal: String(sessions - Math.round(sessions * 0.4) - Math.round(sessions * 0.55)),
  socialCountsJson: '{"instagram":120}', paymentDecimalJson: null, bannerJson: '{"title":"Spring"}', notificationJson: null, pageId,
  discountId: null, clusterId: null, remoteCreatedAt: at(1), remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});

const TEA = {
  'discount-codes': [
    discountCode('2101', 'Welcome tea', 'WELCOME10', '10', '41', '0', 12),
    discountCode('2102', 'Newsletter friends', 'LEAFLETTER', '15', '7', '100', 11, { ends: at(31) }),
    discountCode('2103', 'Staff', 'STAFF-2026', '30', '3', '0', 10),
    discountCode('2104', 'Market stall', 'MARKET', '5', '0', '50', 9, { opened: false }),
    discountCode('2105', null, 'X7Q-PLAIN', '12', '1', '1', 8),
    ...SPRING,
  ],
  coupons: [
    coupon('2201', 'First pot', 'FIRSTPOT', true, '0', '5', '18', '0', true, 12),
    coupon('2202', 'Loyal drinker', 'LOYAL20', true, '20', '0', '64', '500', false, 11),
    coupon('2203', 'Winter sale', null, false, '25', '0', '230', '0', false, 2),
  ],
  offers: [
    offer('2301', 'Two tins, ten off', true, '10', '', '88', '412.40', 12),
    offer('2302', 'Teapot with cups', true, '15', '1', '12', '97.20', 10),
  ],
  cashbacks: [cashback('2401', 'Five back', true, '5', '318.75', false, 12), cashback('2402', 'Double weekend', false, '10', '42.10', true, 7)],
  lotteries: [
    lottery('2501', 'Advent calendar', true, {
      title: 'Advent calendar', description: 'One door a day until the 24th.', enabled: true, quantity: 24, chance: 12.5, color: '#b33a3a',
      freeForFirst: true, clubs: clubs(['none', 'gold']), amountDecimal: '0', currency: 'EUR', discount: 20, discountLimitDecimal: '15',
      productId: null, variantId: null, cardTypeId: null,
    }, '9', '311', 12),
    lottery('2502', 'Teapot draw', true, {
      title: 'Teapot draw', description: null, enabled: true, quantity: 1, chance: 0.5, color: '#2f6f4e', freeForFirst: false,
      clubs: clubs(['none']), amountDecimal: '0', currency: 'EUR', discount: null, discountLimitDecimal: '0', productId: '5120',
      variantId: null, cardTypeId: null,
    }, '0', '57', 9),
    // The stored record of this lottery could not be read: its editor
    // starts from the list's own fields.
    lottery('2503', 'Summer scratch card', false, null, '4', '120', 3),
  ],
  'gift-card-types': [
    giftCardType('2601', 'Tea lover 25', '25', '12', '40', '31', '775', 12),
    giftCardType('2602', null, '50', '', '10', '2', '100', 6),
  ],
  campaigns: [
    campaign('2701', 'Spring harvest', true, false, '5101', ['4210', '2630', '512', '96', '88'], 14),
    campaign('2702', 'Tea club launch', false, true, '5102', ['930', '410', '66', '12', '11'], 6),
  ],
};

const CERAMICS = {
  'discount-codes': [discountCode('3101', 'Open studio', 'CLAY15', '15', '5', '0', 11)],
  coupons: { forbidden: true, error: 'This account cannot read one or more requested resources for the selected shop.' },
  offers: [],
  cashbacks: [],
  lotteries: { unsynced: true },
  'gift-card-types': [giftCardType('3601', 'Studio voucher', '40', '24', '6', '1', '40', 4)],
  campaigns: [],
};

const SHOPS = { 910001: TEA, 910002: CERAMICS };

// One page of a kind's stored list, as the native read answers it: the
// records from `offset`, at most `limit` of them, and how many there are
// (plus the states the demo shows: forbidden or unsynced).
export function demoIncentiveList(shopId, kind, { limit = 20, offset = 0 } = {}) {
  const shop = SHOPS[shopId];
  if (!shop) return { items: [], total: 0, unsynced: true };
  const list = shop[kind];
  if (Array.isArray(list)) return { items: structuredClone(list.slice(offset, offset + limit)), total: list.length };
  return { items: [], total: 0, ...(list ?? { unsynced: true }) };
}
