// Built-in sample shops of the demo workspace. Every name, address and
// figure here is invented; the records only need the fields the views show.

export const DEMO_ACCOUNT = Object.freeze({
  id: 'demo',
  name: 'Demo Merchant',
  email: 'merchant@example.com',
});

export const DEMO_SHOPS = Object.freeze([
  { id: '910001', name: 'copperleaf', title: 'Copperleaf Tea House', domain: 'copperleaf-tea.example', currency: 'EUR', language: 'en' },
  { id: '910002', name: 'northwind', title: 'Northwind Ceramics', domain: 'northwind-ceramics.example', currency: 'GBP', language: 'en' },
  { id: '910003', name: 'atlas-cycles', title: 'Atlas Cycle Works', domain: 'atlas-cycles.example', currency: 'USD', language: 'en' },
]);

// Variant items as the product list carries them.
const variant = (id, options, sku, stockDecimal, priceDecimal = null, isEnabled = true) => ({
  id,
  name: options.map(([code, value]) => (code === 'pack' ? `Pack ${value}` : value)).join(' / ') || sku || `Variant #${id}`,
  options: options.map(([code, value]) => ({ code, value })),
  sku,
  stockDecimal,
  hasIndependentPricing: priceDecimal !== null,
  priceDecimal,
  currency: priceDecimal !== null ? 'EUR' : null,
  imageUrl: null,
  isEnabled,
});

const VARIANTS = {
  5101: [variant('51011', [['weight', '100 g']], 'TEA-DAR-100', '42'), variant('51012', [['weight', '250 g']], 'TEA-DAR-250', '3', '32')],
  5105: [variant('51051', [['color', 'Black']], 'WARE-POT-080-BLK', '5'), variant('51052', [['color', 'Red']], 'WARE-POT-080-RED', '0')],
  6201: [
    variant('62011', [['color', 'Speckled white']], 'MUG-SPK-01-W', '22'),
    variant('62012', [['color', 'Slate']], 'MUG-SPK-01-S', '8'),
    variant('62013', [['color', 'Olive']], 'MUG-SPK-01-O', '0', null, false),
  ],
};

// Product summaries as the local product list answers them.
const product = (shopId, id, title, sku, category, price, stock, state = 'active', productType = 'PHYSICAL') => {
  const variantItems = VARIANTS[id] ?? [];
  return {
    shopId, id, vendorId: null, sku, title, category, productType, state,
    price, compareAtPrice: null, currency: shopId === '910002' ? 'GBP' : 'EUR', stock,
    variants: variantItems.length, variantItems, variantItemsComplete: true, imageUrl: null,
    remoteUpdatedAt: '2026-12-16T18:00:00.000Z', lastSyncedAt: '2026-12-17 09:30:00',
  };
};

const PRODUCTS = [
  product('910001', '5101', 'First Flush Darjeeling, 100 g', 'TEA-DAR-100', '702', 14.5, 45),
  product('910001', '5102', 'Jasmine Pearl Green Tea, 50 g', 'TEA-JAS-050', '703', 11.9, 18),
  product('910001', '5103', 'Smoked Lapsang Souchong, 100 g', 'TEA-LAP-100', '702', 9.8, 0),
  product('910001', '5104', 'Hojicha Roasted Green Tea, 80 g', 'TEA-HOJ-080', '703', 12.4, 4),
  product('910001', '5105', 'Cast Iron Teapot, 0.8 l', 'WARE-POT-080', '705', 48, 5),
  product('910001', '5106', 'Glass Gongfu Set', 'WARE-GNG-001', '705', 36.5, 11),
  product('910001', '5107', 'Tasting Flight Subscription', 'SUB-FLT-001', '708', 22, 999, 'active', 'SUBSCRIPTION'),
  product('910001', '5108', 'Chamomile & Lemon Balm, 60 g', 'TEA-CHA-060', '704', 7.5, 64),
  product('910001', '5109', 'Bamboo Tea Scoop', 'ACC-SCP-001', '706', 4.2, 120),
  product('910001', '5110', 'Oolong Discovery Box', 'BOX-OOL-004', '707', 29.9, 3),
  product('910001', '5111', 'Brewing Guide (PDF)', 'DIG-GUIDE-01', '709', 5, 999, 'active', 'FILE'),
  product('910001', '5112', 'Winter Spice Rooibos, 100 g', 'TEA-ROO-100', '704', 8.9, 0, 'draft'),
  product('910002', '6201', 'Speckled Stoneware Mug', 'MUG-SPK-01', '802', 24, 30),
  product('910002', '6202', 'Ash Glaze Serving Bowl', 'BWL-ASH-02', '803', 58, 4),
  product('910002', '6203', 'Wheel-Thrown Bud Vase', 'VAS-BUD-01', '805', 32, 9),
  product('910002', '6204', 'Dinner Plate Set of Four', 'PLT-SET-04', '804', 96, 2),
  product('910002', '6205', 'Pottery Taster Workshop', 'SRV-WRK-01', '806', 75, 8, 'active', 'SERVICE'),
];

// Orders in the shape of the stored order list's records, so the demo shows
// through the same components as the native workspace. Buyer e-mails are
// masked, as on a device that keeps buyer details masked.
const PAYMENT_OF = { open: 'pending', reserved: 'pending', paid: 'paid', canceled: 'canceled', cod: 'cash-on-delivery' };
const order = (shopId, id, reference, customerName, status, fulfillmentStatus, orderType, amount, placedAt, itemCount, more = {}) => ({
  id, shopId, reference, orderType, status, paymentStatus: PAYMENT_OF[status] ?? null, fulfillmentStatus,
  customerId: null, userId: null, customerName,
  customerEmail: `${customerName[0].toLowerCase()}•••@•••`, customerPhone: null, customerIdentityMasked: true,
  amount, amountDecimal: String(amount), discount: 0, deliveryPrice: orderType === 'physical' ? 4.9 : 0, tax: null,
  taxShipping: null, taxIncluded: true, customerWalletPaid: null, giftCardPaid: null, customerPayment: null,
  quorvaneFee: null, settlementComplete: null, currency: shopId === '910002' ? 'GBP' : 'EUR', channel: 'web', stack: 0,
  subscriptionId: orderType === 'subscription' ? '9001' : null, rejectReason: null, rejectedAt: null, withdrawn: false,
  withdrawnAt: null, deliveredAt: null, destination: null, destinationCountry: null, isPickup: orderType === 'physical' ? false : null,
  itemCount, paymentRail: status === 'cod' ? 'cod' : 'stripe', discountCodeId: null, discountCodeName: null, couponId: null,
  couponName: null, lotteryId: null, lotteryName: null, affiliateId: null, campaignLinkId: null, clubLevel: null,
  chatMessageCount: 0, chatAwaitingReply: false, chatLastAt: null, chatMessages: [], placedAt, remoteUpdatedAt: placedAt,
  lastSyncedAt: '2026-12-17T09:30:00Z', itemsComplete: true, items: [], bills: [], returns: [], delivery: null, card: null,
  ...more,
});
const line = (id, productId, title, quantity, unitAmount) => ({
  id, productId, title, quantity, unitAmount, imageUrl: null, offerAmount: null, unitDiscount: null, crossDiscount: null,
  vendorCost: null, vendorId: null, vendorName: null,
});
const delivery = (id, status, sentAt, deliveredAt, more = {}) => ({
  id, status, method: 'Parcel post', methodType: 'post', scheduledAt: null, sentAt, deliveredAt, returnedAt: null,
  paidAt: null, amountDecimal: '4.9', distanceDecimal: '0', currency: 'EUR', ...more,
});

const ORDERS = [
  order('910001', '70231', 'CT-1048', 'Maren Holt', 'paid', 'check-queue', 'physical', 63.0, '2026-12-17T09:12:00Z', 3, {
    destination: 'Bergen, Vestland', destinationCountry: 'NO', discount: 3.0, tax: 12.6, customerWalletPaid: 10.0,
    giftCardPaid: 0, customerPayment: 53.0, quorvaneFee: 1.26, settlementComplete: false,
    chatMessageCount: 2, chatAwaitingReply: true, chatLastAt: '2026-12-17T09:20:00Z',
    chatMessages: [
      { body: 'Could the Sencha be gift-wrapped?', author: 'Maren', at: '2026-12-17T09:15:00Z', fromMerchant: false },
      { body: 'Is it possible to ship before Friday?', author: 'Maren', at: '2026-12-17T09:20:00Z', fromMerchant: false },
    ],
    items: [line('81001', '5101', 'First Flush Darjeeling, 50 g', 2, 18.5), line('81002', '5104', 'Sencha Kabuse, 100 g', 1, 26.0)],
    bills: [{ id: '91001', billType: 'bill', status: 'Open', hasPayment: false, hasIssuedOrder: false, createdAt: '2026-12-17T09:25:00Z' }],
    card: { brand: 'Visa', tail: '•••• 4242', country: 'NO', bank: null, network: 'visa', blockchain: false, method: 'card' },
  }),
  order('910001', '70230', 'CT-1047', 'Idris Calloway', 'paid', 'preparing', 'physical', 48.0, '2026-12-17T07:40:00Z', 1, {
    destination: 'Leeds, West Yorkshire', destinationCountry: 'GB',
    items: [line('81003', '5102', 'Assam Breakfast, 250 g', 1, 43.1)],
    delivery: delivery('95001', 'preparing', null, null),
  }),
  order('910001', '70229', 'CT-1046', 'Sunniva Brandt', 'paid', null, 'subscription', 22.0, '2026-12-16T18:03:00Z', 1),
  order('910001', '70228', 'CT-1045', 'Teodor Lindqvist', 'paid', 'shipped', 'physical', 41.3, '2026-12-16T11:27:00Z', 4, {
    destination: 'Uppsala', destinationCountry: 'SE', delivery: delivery('95002', 'sent', '2026-12-17T08:00:00Z', null),
  }),
  order('910001', '70227', 'CT-1044', 'Priya Anand', 'paid', 'delivered', 'physical', 14.5, '2026-12-15T15:55:00Z', 1, {
    destination: 'Pune, Maharashtra', destinationCountry: 'IN', deliveredAt: '2026-12-17T06:10:00Z',
    delivery: delivery('95003', 'delivered', '2026-12-16T09:00:00Z', '2026-12-17T06:10:00Z'),
    returns: [{ id: '97001', itemId: '81010', itemTitle: 'Glass Teapot, 600 ml', state: 'Requested', hasEvidence: true, createdAt: '2026-12-17T08:30:00Z' }],
  }),
  order('910001', '70226', 'CT-1043', 'Maren Holt', 'paid', 'delivered', 'file', 5.0, '2026-12-15T08:19:00Z', 1),
  order('910001', '70225', 'CT-1042', 'Oskar Vidal', 'open', null, 'physical', 36.5, '2026-12-14T20:44:00Z', 1),
  order('910001', '70224', 'CT-1041', 'Leona Marsh', 'canceled', null, 'physical', 29.9, '2026-12-14T10:02:00Z', 1, {
    rejectReason: 'lack-of-inventory', rejectedAt: '2026-12-14T12:00:00Z',
  }),
  order('910001', '70223', 'CT-1040', 'Priya Anand', 'cod', 'order-confirmed', 'physical', 57.2, '2026-12-13T13:36:00Z', 5, {
    destination: 'Pune, Maharashtra', destinationCountry: 'IN',
  }),
  order('910001', '70222', 'CT-1039', 'Felix Amadi', 'paid', 'delivered', 'virtual', 22.0, '2026-12-12T09:48:00Z', 1),
  order('910001', '70221', 'CT-1038', 'Sunniva Brandt', 'canceled', null, 'physical', 9.8, '2026-12-11T16:21:00Z', 1, { amount: null, amountDecimal: '' }),
  order('910001', '70220', 'CT-1037', 'Idris Calloway', 'paid', 'delivered', 'physical', 120.4, '2026-12-10T12:00:00Z', 6),
  order('910002', '80114', 'NC-314', 'Harriet Quill', 'paid', 'check-queue', 'physical', 58.0, '2026-12-17T10:30:00Z', 1),
  order('910002', '80113', 'NC-313', 'Bram Okafor', 'paid', 'preparing', 'service', 75.0, '2026-12-16T14:10:00Z', 1),
  order('910002', '80112', 'NC-312', 'Harriet Quill', 'paid', 'delivered', 'physical', 48.0, '2026-12-12T09:05:00Z', 2),
];

// Return requests in the shape of the stored operations list.
const RETURNS = [
  { shopId: '910001', kind: 'basket-item-returns', id: '97001', state: 'Requested', itemId: '81010', hasImage: true, hasVideo: false,
    hasVoice: false, remoteUpdatedAt: '2026-12-17T08:30:00Z', lastSyncedAt: '2026-12-17T09:30:00Z' },
  { shopId: '910001', kind: 'basket-item-returns', id: '97000', state: 'Accepted', itemId: '80990', hasImage: false, hasVideo: false,
    hasVoice: true, remoteUpdatedAt: '2026-12-12T10:02:00Z', lastSyncedAt: '2026-12-17T09:30:00Z' },
];

export function demoOrderReturns(shopId) {
  return RETURNS.filter((r) => r.shopId === shopId).map(({ shopId: _shop, ...record }) => record);
}

const customer = (shopId, id, name, email, city, orders, spent, joined) =>
  ({ id, shopId, name, email, city, orders, spent, joined });

const CUSTOMERS = [
  customer('910001', '3301', 'Maren Holt', 'm•••@example.com', 'Bergen', 2, 68.0, '2025-03-02'),
  customer('910001', '3302', 'Idris Calloway', 'i•••@example.com', 'Leeds', 2, 168.4, '2024-11-19'),
  customer('910001', '3303', 'Sunniva Brandt', 's•••@example.com', 'Aarhus', 2, 31.8, '2025-08-27'),
  customer('910001', '3304', 'Teodor Lindqvist', 't•••@example.com', 'Uppsala', 1, 41.3, '2026-01-14'),
  customer('910001', '3305', 'Priya Anand', 'p•••@example.com', 'Pune', 2, 71.7, '2025-05-09'),
  customer('910001', '3306', 'Oskar Vidal', 'o•••@example.com', 'Valencia', 1, 36.5, '2026-12-14'),
  customer('910001', '3307', 'Leona Marsh', 'l•••@example.com', 'Cork', 1, 0, '2026-06-30'),
  customer('910001', '3308', 'Felix Amadi', 'f•••@example.com', 'Lagos', 1, 22.0, '2026-10-02'),
  customer('910002', '4401', 'Harriet Quill', 'h•••@example.com', 'Bath', 2, 106.0, '2025-09-12'),
  customer('910002', '4402', 'Bram Okafor', 'b•••@example.com', 'Ghent', 1, 75.0, '2026-12-16'),
];

const staff = (shopId, id, name, role, email, lastActive) => ({ id, shopId, name, role, email, lastActive });

const STAFF = [
  staff('910001', '21', 'Demo Merchant', 'Owner', 'merchant@example.com', '2026-12-17T09:30:00Z'),
  staff('910001', '22', 'Ana Ferreira', 'Fulfilment', 'ana@example.com', '2026-12-17T08:05:00Z'),
  staff('910001', '23', 'Jonas Weber', 'Customer care', 'jonas@example.com', '2026-12-16T17:48:00Z'),
  staff('910001', '24', 'Mei Tanaka', 'Content editor', 'mei@example.com', '2026-12-12T11:20:00Z'),
  staff('910002', '31', 'Demo Merchant', 'Owner', 'merchant@example.com', '2026-12-17T10:00:00Z'),
  staff('910003', '41', 'Demo Merchant', 'Owner', 'merchant@example.com', '2026-12-01T15:00:00Z'),
];

const approval = (shopId, id, agent, request, requestedAt) => ({ id, shopId, agent, request, requestedAt });

// Assistant requests waiting for the merchant's approval.
const APPROVALS = [
  approval('910001', '601', 'Catalog assistant', 'Lower the price of "Oolong Discovery Box" to €26.90', '2026-12-17T08:41:00Z'),
  approval('910001', '602', 'Support assistant', 'Refund order CT-1038 in full', '2026-12-17T07:15:00Z'),
];

function ofShop(list, shopId) {
  return list.filter((record) => record.shopId === shopId).map((record) => ({ ...record }));
}

export function demoRecords(shopId) {
  return {
    products: ofShop(PRODUCTS, shopId),
    orders: ofShop(ORDERS, shopId),
    customers: ofShop(CUSTOMERS, shopId),
    staff: ofShop(STAFF, shopId),
    approvals: ofShop(APPROVALS, shopId),
  };
}
