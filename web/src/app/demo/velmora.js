// The demo workspace's Velmora orders and page settings, in the shape the
// native Velmora read answers. Every name and figure is invented. The tea
// house shows every state and two currencies, with full buyer details; the
// ceramics studio keeps buyer details masked and has two orders that do not
// open on this device; the cycle shop has never pulled its orders.

const order = (id, fields) => ({
  id: String(id), label: `VL-${id}`, hash: null, shop_id: null, seller_id: null, buyer_id: null, customer_id: null,
  status: 'Open', reject: null, reject_at: null, title: null, message: null, progress: 0, price: null, currency: 'EUR',
  discount: null, delivery: true, delivery_price: null, tax: null, tax_included: true, payment_type: null, payment_id: null,
  reserved_at: null, pay_at: null, delivery_state: null, delivery_at: null, channel: 'velmora', receiver_info: null,
  items: [], buyer: null, created_at: null, updated_at: null,
  ...fields,
});

const buyer = (id, name, email, phone) => ({ id, name, email, phone });
const receiver = (name, phone, city, country, address) => ({ name, phone, city, country, address });
const item = (id, title, quantity, price, status) => ({ id: String(id), title, quantity, price, status });

const TEA = [
  order(70112, {
    title: 'Wedding favours, 120 tins', status: 'Open', buyer_id: '3301', customer_id: '3301',
    message: 'Could you engrave our initials on the lids?',
    buyer: buyer('3301', 'Imke Vos', 'imke.vos@example.com', '+31 6 1234 5678'),
    receiver_info: receiver('Imke Vos', '+31 6 1234 5678', 'Utrecht', 'NL', 'Oudegracht 12'),
    items: [item(1, 'Engraved tin, small', 120, null, 'Open'), item(2, 'First Flush Darjeeling refill', 120, null, 'Open')],
    created_at: '2026-12-16T10:12:00.000Z', updated_at: '2026-12-16T10:12:00.000Z',
  }),
  order(70111, {
    title: 'Office tasting box', status: 'Open', buyer_id: '3302',
    buyer: buyer('3302', 'Tomasz Lis', 'tomasz@example.com', '+48 600 100 200'),
    items: [item(3, 'Tasting flight, 12 teas', 4, null, 'Open')],
    created_at: '2026-12-15T15:40:00.000Z', updated_at: '2026-12-15T15:40:00.000Z',
  }),
  order(70110, {
    title: 'Restaurant blend, 5 kg', status: 'Reserved', price: '212.40', discount: '10.00', tax: '33.91', progress: 20,
    buyer_id: '3303', buyer: buyer('3303', 'Chez Amélie', 'orders@chez-amelie.example', '+33 1 23 45 67 89'),
    receiver_info: receiver('Amélie Roux', '+33 1 23 45 67 89', 'Lyon', 'FR', 'Rue Mercière 4'),
    items: [item(4, 'House blend, 1 kg bag', 5, '44.48', 'Reserved')], reserved_at: '2026-12-14T09:00:00.000Z',
    created_at: '2026-12-13T11:00:00.000Z', updated_at: '2026-12-14T09:00:00.000Z',
  }),
  order(70109, {
    title: 'Gift hampers for staff', status: 'Reserved', price: '389.00', currency: 'USD', progress: 10,
    buyer_id: '3304', buyer: buyer('3304', 'Dana Whitfield', 'dana@example.org', '+1 555 0100'),
    items: [item(5, 'Gift hamper', 10, '38.90', 'Reserved')], reserved_at: '2026-12-12T16:00:00.000Z',
    created_at: '2026-12-11T08:30:00.000Z', updated_at: '2026-12-12T16:00:00.000Z',
  }),
  order(70108, {
    title: 'Cast iron teapots, custom glaze', status: 'Payed', price: '144.10', tax: '23.01', progress: 60, payment_type: 'card',
    payment_id: 'pay_81723', pay_at: '2026-12-10T18:22:00+01:00', delivery_state: 'PreparingOrder', buyer_id: '3305',
    buyer: buyer('3305', 'Leon Hartmann', 'leon.h@example.de', '+49 30 555 0101'),
    receiver_info: receiver('Leon Hartmann', '+49 30 555 0101', 'Berlin', 'DE', 'Kastanienallee 9'),
    items: [item(6, 'Cast Iron Teapot, 0.8 l, celadon', 3, '48.03', 'Payed')], reserved_at: '2026-12-09T10:00:00.000Z',
    created_at: '2026-12-08T12:00:00.000Z', updated_at: '2026-12-10T18:22:00.000Z',
  }),
  order(70107, {
    title: 'Matcha for a café opening', status: 'Payed', price: '0.10', progress: 40, payment_type: 'transfer',
    pay_at: '2026-12-03T09:00:00+01:00', delivery_state: 'OrderConfirm', buyer_id: '3306',
    buyer: buyer('3306', 'Sofia Marino', 'sofia@example.it', '+39 02 555 0102'),
    items: [item(7, 'Matcha sample', 1, '0.10', 'Payed')],
    created_at: '2026-12-01T12:00:00.000Z', updated_at: '2026-12-03T09:00:00.000Z',
  }),
  order(70106, {
    title: 'Glass gongfu sets', status: 'Payed', price: '0.20', progress: 100, pay_at: '2026-12-02T20:00:00+01:00',
    delivery_state: 'ToCustomer', delivery_at: '2026-12-06T11:00:00.000Z', buyer_id: '3307',
    buyer: buyer('3307', 'Ana Pereira', 'ana@example.pt', '+351 21 555 0103'),
    items: [item(8, 'Glass Gongfu Set', 1, '0.20', 'Payed')],
    created_at: '2026-11-29T12:00:00.000Z', updated_at: '2026-12-06T11:00:00.000Z',
  }),
  order(70105, {
    title: 'Winter blend subscription gift', status: 'Payed', price: '66', currency: 'USD', pay_at: '2026-12-01T00:30:00-05:00',
    delivery_state: 'SentOrder', buyer_id: '3308', buyer: buyer('3308', 'Mark Ellis', 'mark@example.com', '+1 555 0104'),
    items: [item(9, 'Winter blend, 3 months', 1, '66', 'Payed')],
    created_at: '2026-11-28T12:00:00.000Z', updated_at: '2026-12-01T05:30:00.000Z',
  }),
  order(70104, {
    title: 'Hotel breakfast teas', status: 'Payed', price: '412.75', pay_at: '2026-11-30T23:50:00+01:00',
    delivery_state: 'ToCustomer', buyer_id: '3309', buyer: buyer('3309', 'Hotel Zur Linde', 'einkauf@linde.example', null),
    items: [item(10, 'Breakfast selection, 500 bags', 1, '412.75', 'Payed')],
    created_at: '2026-11-20T12:00:00.000Z', updated_at: '2026-12-04T12:00:00.000Z',
  }),
  order(70103, {
    title: 'Oolong collection', status: 'Payed', price: '87.25', pay_at: '2026-11-14T14:00:00+01:00',
    delivery_state: 'ToCustomer', buyer_id: '3310', buyer: buyer('3310', 'Jonas Berg', 'jonas@example.se', '+46 8 555 0105'),
    items: [item(11, 'Oolong collection', 1, '87.25', 'Payed')],
    created_at: '2026-11-10T12:00:00.000Z', updated_at: '2026-11-18T12:00:00.000Z',
  }),
  order(70102, {
    title: 'Corporate gifts, out of stock', status: 'Payed', price: '250.00', pay_at: '2026-11-05T10:00:00+01:00',
    reject: 'LackOfInventory', reject_at: '2026-11-07T10:00:00.000Z', delivery_state: 'CheckQueue', buyer_id: '3311',
    buyer: buyer('3311', 'Nordlicht GmbH', 'office@nordlicht.example', '+49 40 555 0106'),
    items: [item(12, 'Corporate gift box', 10, '25.00', 'Payed')],
    created_at: '2026-11-02T12:00:00.000Z', updated_at: '2026-11-07T10:00:00.000Z',
  }),
  order(70101, {
    title: 'Cancelled sampler', status: 'Canceled', price: '19.90', buyer_id: '3312',
    buyer: buyer('3312', 'Priya Nair', 'priya@example.in', '+91 22 555 0107'),
    items: [item(13, 'Sampler', 1, '19.90', 'Canceled')],
    created_at: '2026-10-20T12:00:00.000Z', updated_at: '2026-10-21T12:00:00.000Z',
  }),
];

const CERAMICS = [
  order(80203, {
    title: 'Dinner set for twelve', status: 'Open', currency: 'GBP', buyer_id: '4401', customer_id: '4401',
    buyer: buyer('4401', 'Eleanor Shaw', 'eleanor@example.co.uk', '+44 20 7946 0001'),
    receiver_info: receiver('Eleanor Shaw', '+44 20 7946 0001', 'Bath', 'GB', '3 Royal Crescent'),
    items: [item(21, 'Dinner plate, speckled', 12, null, 'Open'), item(22, 'Side plate, speckled', 12, null, 'Open')],
    created_at: '2026-12-15T12:00:00.000Z', updated_at: '2026-12-15T12:00:00.000Z',
  }),
  order(80202, {
    title: 'Café mugs', status: 'Payed', currency: 'GBP', price: '180.00', pay_at: '2026-12-11T10:00:00Z',
    delivery_state: 'SentOrder', buyer_id: '4402', buyer: buyer('4402', 'Bean There Ltd', 'hello@beanthere.example', '+44 161 555 0002'),
    items: [item(23, 'Speckled mug', 24, '7.50', 'Payed')],
    created_at: '2026-12-09T12:00:00.000Z', updated_at: '2026-12-12T12:00:00.000Z',
  }),
];

const SHOPS = {
  910001: { refreshedAt: '2026-12-17T09:30:00.000Z', unopened: 0, items: TEA, masked: false },
  910002: { refreshedAt: '2026-12-17T08:05:00.000Z', unopened: 2, items: CERAMICS, masked: true },
  910003: { refreshedAt: null, unopened: 0, items: [], masked: false },
};

// One whole page of the stored copy, as the native read answers it.
export function demoVelmoraOrders(shopId) {
  const shop = SHOPS[shopId] ?? { refreshedAt: null, unopened: 0, items: [] };
  const items = structuredClone(shop.items);
  return { total: items.length + shop.unopened, limit: 200, offset: 0, unopened: shop.unopened, refreshedAt: shop.refreshedAt, items };
}

// Whether the sample shop keeps buyer details masked on this device.
export function demoBuyerDetailsMasked(shopId) {
  return SHOPS[shopId]?.masked === true;
}

const SETTINGS = {
  910001: {
    enable: true, title: 'Ask for a quote', description: 'Tell us what you need and we send you an invoice within a day.',
    auto_reserve: false, require_login: false, show_prices: true, mode: 'request',
  },
  910002: { enable: true, title: 'Commissions', description: 'Custom pieces made to order.', auto_reserve: true, require_login: true, show_prices: false, mode: 'invoice' },
  910003: { enable: false, title: null, description: null, auto_reserve: false, require_login: false, show_prices: true, mode: 'invoice' },
};

export function demoVelmoraSettings(shopId) {
  return structuredClone(SETTINGS[shopId] ?? {});
}
