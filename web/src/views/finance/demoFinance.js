// The demo workspace's finance records, in the shapes the native reads
// answer: operations rows per kind and the stored records behind them.
// Every figure is invented. The tea house has bills in two currencies (more
// than one page of them), tax profiles with country overrides, pricing
// forms and exchange rates; the ceramics studio's bills are refused and its
// rates never synced; the cycle shop has never synced its finance records.

const SYNCED = '2026-12-17 09:30:00';
const at = (day, month = 12) => `2026-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}T09:00:00.000Z`;

const BILL_TYPES = ['ORDER', 'ORDER', 'SHIPPING', 'SUBSCRIPTION'];
// Thirty bills, newest first: every third unpaid, every seventh in GBP.
const TEA_BILLS = Array.from({ length: 30 }, (_, i) => {
  const n = 30 - i;
  const paid = n % 3 !== 0;
  return {
    id: String(8100 + n), type: BILL_TYPES[n % BILL_TYPES.length], orderType: n % 4 === 3 ? 'subscription' : 'physical',
    status: paid ? 'Paid' : 'Open', orderId: String(70200 + n), paid, issued: paid && n % 2 === 0,
    price: (9.5 + n * 1.25).toFixed(2), currency: n % 7 === 0 ? 'GBP' : 'EUR', day: Math.max(1, Math.min(28, n)), month: n > 15 ? 12 : 11,
  };
});

const bill = (b) => ({
  kind: 'bills', id: b.id, billType: b.type, orderType: b.orderType, status: b.status, orderId: b.orderId,
  hasPayment: b.paid, hasIssuedOrder: b.issued, remoteUpdatedAt: at(b.day, b.month), lastSyncedAt: SYNCED,
});
const billDoc = (b) => ({
  id: Number(b.id), shop_id: 910001, type: b.type, order_type: b.orderType, status: b.status, order_id: Number(b.orderId),
  price: b.price, currency: b.currency, label: `Order ${b.orderId}`, payment_type: b.paid ? 'card' : null,
  payment_id: b.paid ? 5500 + Number(b.id) : null, issued_id: b.issued ? 6600 + Number(b.id) : null,
  created_at: at(b.day, b.month), updated_at: at(b.day, b.month),
});

const profile = (id, name, label, isEnabled, included, shipping, fixed, day) => ({
  kind: 'tax-profiles', id, name, label, isEnabled, pricesIncludeTax: included, taxesShipping: shipping, usesFixedRates: fixed,
  iconReference: null, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});
const override = (id, label, vatId, profileId, day) => ({ kind: 'vats', id, label, vatId, profileId, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED });
const valuation = (id, title, day) => ({ kind: 'valuations', id, title, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED });

const TEA = {
  lists: {
    bills: TEA_BILLS.map(bill),
    'tax-profiles': [
      profile('1201', 'Reduced rate', 'Food and tea', true, true, false, false, 4),
      profile('1202', 'Standard rate', 'Teaware', true, true, true, false, 4),
    ],
    vats: [override('1301', 'Austria, tea', '40', '1201', 6), override('1302', 'Netherlands, tea', '528', '1201', 6)],
    valuations: [valuation('1401', 'Loose tea by weight', 3), valuation('1402', 'Gift box bundle', 9)],
  },
  documents: {
    bills: TEA_BILLS.map(billDoc),
    'tax-profiles': [
      { id: '1201', name: 'Reduced rate', label: 'Food and tea', enable: true, included: true, shipping: false, fix: false, fix_vat: '7', pos_vat: '7' },
      { id: '1202', name: 'Standard rate', label: 'Teaware', enable: true, included: true, shipping: true, fix: false, fix_vat: '19', pos_vat: '19' },
    ],
    vats: [
      { id: '1301', vat_id: 40, profile_id: '1201', label: 'Austria, tea', tax: '10', cvat: 0, bvat: 0, shipping: 0 },
      { id: '1302', vat_id: 528, profile_id: '1201', label: 'Netherlands, tea', tax: '9', cvat: 0, bvat: 0, shipping: 0 },
    ],
    valuations: [
      { id: 1401, title: 'Loose tea by weight', structure: [{ name: 'grams', type: 'number' }] },
      { id: 1402, title: 'Gift box bundle', structure: [{ name: 'tins', type: 'number' }, { name: 'card', type: 'text' }] },
    ],
    'shop-exchange-rates': [
      { id: 1501, from: 'EUR', to: 'GBP', rate: '0.8520', auto: true, fee: 1.5, updated_at: at(17) },
      { id: 1502, from: 'EUR', to: 'USD', rate: '1.0710', auto: false, fee: 0, updated_at: at(12) },
    ],
    shop: [{ id: 910001, name: 'copperleaf', title: 'Copperleaf Tea House', currencies: ['EUR', 'GBP', 'USD'] }],
  },
};

const CERAMICS = {
  lists: {
    bills: { forbidden: true, error: 'This account cannot read one or more requested resources for the selected shop.' },
    'tax-profiles': [profile('2201', 'UK standard', 'Everything', true, true, true, false, 2)],
    vats: [],
    valuations: { unsynced: true },
  },
  documents: {
    'tax-profiles': [{ id: '2201', name: 'UK standard', enable: true, fix_vat: '20' }],
    'shop-exchange-rates': { unsynced: true },
    bills: { forbidden: true, error: 'This account cannot read one or more requested resources for the selected shop.' },
    shop: [{ id: 910002, name: 'northwind', title: 'Northwind Ceramics', currencies: ['GBP'] }],
  },
};

const SHOPS = { 910001: TEA, 910002: CERAMICS };

export function demoFinanceList(shopId, kind, { limit = 20, offset = 0 } = {}) {
  const list = SHOPS[shopId]?.lists?.[kind];
  if (Array.isArray(list)) return { items: structuredClone(list.slice(offset, offset + limit)), total: list.length };
  return { items: [], total: 0, ...(list ?? { unsynced: true }) };
}

export function demoFinanceDocuments(shopId, resource) {
  const list = SHOPS[shopId]?.documents?.[resource];
  if (Array.isArray(list)) return { items: structuredClone(list), total: list.length, unopened: 0 };
  return { items: [], total: 0, unopened: 0, ...(list ?? { unsynced: true }) };
}
