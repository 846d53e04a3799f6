// The demo workspace's logistics records, in the shapes the native reads
// answer: operations records per kind and shop, and the stored records the
// inspector opens. Every name, address and figure is invented. The tea
// house has everything; the ceramics studio has a refused package list, a
// return list it never synced and a shipment read that fails above the rows
// it showed before; the cycle shop has never synced its logistics. The tea
// house's older shipments fill more than one page.

const SYNCED = '2026-12-17 09:30:00';
const at = (day, hour = 9, month = 12) =>
  `2026-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}T${String(hour).padStart(2, '0')}:00:00.000Z`;

const warehouse = (id, title, vendorId, day) => ({ kind: 'warehouses', id, title, vendorId, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED });
const method = (id, title, transportationType, isEnabled, currency, baseCostDecimal, free, supportsCod, eta, day) => ({
  kind: 'transportations', id, title, transportationType, isEnabled, currency, baseCostDecimal, hasFreeShipping: free !== null,
  freeShippingLimitDecimal: free, supportsCod, eta, logoReference: `logos/${transportationType.toLowerCase()}.svg`,
  remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});
const shipment = (id, status, basketId, transportationId, amountDecimal, scheduled, sent, delivered, month = 12) => ({
  kind: 'transportation-orders', id, status, basketId, transportationId, amountDecimal, currency: 'EUR',
  scheduledAt: scheduled ? at(scheduled, 9, month) : null, sentAt: sent ? at(sent, 14, month) : null,
  deliveredAt: delivered ? at(delivered, 16, month) : null, remoteUpdatedAt: at(delivered ?? sent ?? scheduled ?? 1, 9, month), lastSyncedAt: SYNCED,
});

// Forty older shipments of October and November, newest first: most
// delivered, every ninth returned, every thirteenth cancelled.
const OLDER = Array.from({ length: 40 }, (_, i) => {
  const n = 40 - i;
  const month = n > 20 ? 11 : 10;
  const day = ((n - 1) % 20) + 5;
  const status = n % 13 === 0 ? 'CANCELED' : n % 9 === 0 ? 'RETURNED' : 'DELIVERED';
  const method = n % 2 ? '3102' : '3101';
  return {
    id: String(7000 + n), status, basketId: String(880000 + n), transportationId: method, amountDecimal: method === '3101' ? '6.90' : '4.90',
    day, month, track: status === 'CANCELED' ? null : `DE 4402 10${String(n).padStart(2, '0')} 7`,
  };
});

const orderLine = (id, orderId, productId, title, quantity, unit) => ({
  id, order_id: orderId, product_id: productId, title, quantity_decimal: quantity, unit_amount_decimal: unit,
  line_amount_decimal: (Number(unit) * quantity).toFixed(2), currency: 'EUR', image_url: null, variant_id: null,
  remote_updated_at: at(16),
});
const profile = (id, profileType, day) => ({ kind: 'logistic-profiles', id, profileType, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED });
const box = (id, name, l, w, h, weight, day) => ({
  kind: 'boxes', id, name, lengthDecimal: l, widthDecimal: w, heightDecimal: h, weightDecimal: weight, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});
const itemReturn = (id, state, itemId, media, day) => ({
  kind: 'basket-item-returns', id, state, itemId, hasImage: media.includes('image'), hasVideo: media.includes('video'),
  hasVoice: media.includes('voice'), remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});

const TEA = {
  warehouses: [warehouse('4101', 'Riverside workshop', null, 3), warehouse('4102', 'Hamburg port store', '61', 9)],
  transportations: [
    method('3101', 'Courier, same day', 'Motorbike', true, 'eur', '6.90', null, true, 'same-day', 4),
    method('3102', 'Parcel post', 'Post', true, 'eur', '4.90', '49.00', false, 'weekday-timeframe', 4),
    method('3103', 'Pallet freight', 'Truck', false, 'eur', '89.00', null, false, null, 2),
  ],
  'transportation-orders': [
    shipment('7105', 'PENDING', '880105', '3101', '6.90', 18, null, null),
    shipment('7104', 'PENDING', '880104', '3102', '4.90', 17, 17, null),
    shipment('7103', 'DELIVERED', '880103', '3102', '0.00', 12, 12, 14),
    shipment('7102', 'RETURNED', '880102', '3102', '4.90', 9, 9, null),
    shipment('7101', 'CANCELED', '880101', '3101', '6.90', null, null, null),
    ...OLDER.map((o) =>
      shipment(o.id, o.status, o.basketId, o.transportationId, o.amountDecimal, o.day, o.status === 'CANCELED' ? null : o.day,
        o.status === 'DELIVERED' ? o.day + 2 : null, o.month),
    ),
  ],
  'logistic-profiles': [profile('5101', 'GUIDE', 2), profile('5102', 'RETURN_POLICY', 5), profile('5103', 'SHIPPING', 5), profile('5104', 'WARRANTY', 1)],
  boxes: [box('9101', 'Gift tin box', '22', '16', '10', '0.35', 3), box('9102', 'Teapot carton', '30', '30', '25', '0.80', 3), box('9103', 'Large shipper', '60', '40', '40', '2.10', 6)],
  'basket-item-returns': [itemReturn('6102', 'REQUESTED', '990214', ['image'], 16), itemReturn('6101', 'ACCEPTED', '990188', ['image', 'video'], 11)],
};

const CERAMICS = {
  warehouses: [warehouse('4201', 'Studio, Stoke', null, 8)],
  transportations: [method('3201', 'Royal parcel', 'Post', true, 'gbp', '5.50', '60.00', false, null, 7)],
  'transportation-orders': [shipment('7201', 'PENDING', '880201', '3201', '5.50', 15, null, null)],
  'logistic-profiles': [profile('5201', 'WARRANTY', 4)],
  boxes: { forbidden: true, error: 'This account cannot read one or more requested resources for the selected shop.' },
  'basket-item-returns': { unsynced: true },
};

const SHOPS = { 910001: TEA, 910002: CERAMICS };

// One page of a kind's stored list, as the native read answers it: the
// records from `offset`, at most `limit` of them, and how many there are
// (plus the states the demo shows: forbidden, unsynced or a failed read).
export function demoLogisticsList(shopId, kind, { limit = 20, offset = 0 } = {}) {
  const shop = SHOPS[shopId];
  if (!shop) return { items: [], total: 0, unsynced: true };
  const list = shop[kind];
  if (Array.isArray(list)) {
    // The ceramics studio's shipment read fails above the rows it showed.
    const error = shopId === '910002' && kind === 'transportation-orders' ? 'Local records could not be loaded.' : null;
    return { items: structuredClone(list.slice(offset, offset + limit)), total: list.length, error };
  }
  return { items: [], total: 0, ...(list ?? { unsynced: true }) };
}

// Stored records, whole, by resource.
const DOCUMENTS = {
  910001: {
    warehouses: [
      {
        id: 4101, title: 'Riverside workshop', country: 'DE', state: 'Berlin', city: 'Berlin', address: 'Uferstraße 8\nCourtyard',
        postal: '13357', name: 'Mara Köhler', phone: '+49 30 555 0190', message: 'Deliveries before noon, ring the workshop bell.',
        info: { hours: ['08-12', '13-17'] },
      },
      { id: 4102, title: 'Hamburg port store', country: 'DE', city: 'Hamburg', address: 'Am Sandtorkai 4', postal: '20457', vendor_id: 61 },
    ],
    'logistic-profiles': [
      { id: 5101, type: 'GUIDE', name: 'Brewing guide', info: { text: 'Steep green teas at 80 °C for two minutes.\n<b>Never</b> use boiling water.' } },
      { id: 5102, type: 'RETURN_POLICY', name: 'Returns', info: { text: 'Unopened tins may be returned within 30 days.' } },
      { id: 5103, type: 'SHIPPING', name: 'Shipping times', info: { text: 'We ship on weekdays; parcels arrive in two to four days.' } },
      { id: 5104, type: 'WARRANTY', name: 'Teaware warranty', info: { text: 'Cast iron teapots carry a two-year warranty.' } },
    ],
    'basket-item-returns': [
      { id: 6102, state: 'REQUESTED', item_id: 990214, reason: 'The tin arrived dented.', images: ['returns/6102/1.jpg'] },
      { id: 6101, state: 'ACCEPTED', item_id: 990188, reason: 'Wrong tea sent.', images: ['returns/6101/1.jpg'], videos: ['returns/6101/1.mp4'] },
    ],
    'transportation-orders': [
      { id: 7105, status: 'PENDING', basket_id: 880105, transportation_id: 3101, track: null, amount: '6.90', currency: 'EUR', person_id: 104 },
      { id: 7104, status: 'PENDING', basket_id: 880104, transportation_id: 3102, track: 'DE 4402 1187 9', amount: '4.90', currency: 'EUR', label: 'labels/7104.pdf' },
      { id: 7103, status: 'DELIVERED', basket_id: 880103, transportation_id: 3102, track: 'DE 4402 1120 4', amount: '0.00', currency: 'EUR' },
      { id: 7102, status: 'RETURNED', basket_id: 880102, transportation_id: 3102, track: 'DE 4402 1099 1', amount: '4.90', currency: 'EUR' },
      { id: 7101, status: 'CANCELED', basket_id: 880101, transportation_id: 3101, amount: '6.90', currency: 'EUR' },
      ...OLDER.map((o) => ({
        id: Number(o.id), status: o.status, basket_id: Number(o.basketId), transportation_id: Number(o.transportationId), track: o.track,
        amount: o.amountDecimal, currency: 'EUR',
      })),
    ],
    // Order lines in the stored record's shape; 81010 is the line of the
    // return the Orders demo lists.
    'basket-items': [
      orderLine(990214, 880110, '5102', 'Jasmine Pearl Green Tea, 50 g', 2, '11.90'),
      orderLine(990188, 880098, '5101', 'First Flush Darjeeling, 100 g', 1, '14.50'),
      orderLine(81010, 70227, '5120', 'Glass Teapot, 600 ml', 1, '14.50'),
    ],
  },
};

export function demoLogisticsDocuments(shopId, resource) {
  const list = DOCUMENTS[shopId]?.[resource] ?? [];
  return { items: structuredClone(list), total: list.length, unopened: 0 };
}

export function demoLogisticsDocument(shopId, resource, id) {
  const found = (DOCUMENTS[shopId]?.[resource] ?? []).find((doc) => String(doc.id) === String(id));
  return found ? { state: 'ready', document: structuredClone(found) } : { state: 'missing', document: null };
}
