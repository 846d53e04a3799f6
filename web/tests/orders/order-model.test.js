import { describe, expect, it } from 'vitest';
import {
  COLUMNS,
  buyerDetailsMasked,
  clampOffset,
  countText,
  deliverySteps,
  flatFacts,
  handleBadge,
  moneyFlow,
  needsHandling,
  nextDeliveryState,
  ofType,
  withoutOpen,
  searchOrders,
  stageFlow,
  findWrite,
  returnOrderId,
  timelineEntries,
} from '../../src/views/orders/orderModel.js';
import { formFields, initialValues } from '../../src/operations/form.js';
import { checkValues } from '../../src/operations/checks.js';

// A stored order record with the members these rules read; the rest of the
// 60 are not needed by them.
const record = (over = {}) => ({
  id: '7001', reference: 'A-17', orderType: 'physical', status: 'paid', paymentStatus: 'paid', fulfillmentStatus: null,
  customerName: 'Kim Berg', customerEmail: 'k•••@•••', customerIdentityMasked: false, amount: 100, currency: 'EUR',
  discount: null, deliveryPrice: null, tax: null, taxShipping: null, taxIncluded: null, customerWalletPaid: null,
  giftCardPaid: null, customerPayment: null, quorvaneFee: null, settlementComplete: null, rejectReason: null,
  withdrawn: false, deliveredAt: null, itemCount: 3, placedAt: '2024-07-01T08:00:00.000Z', delivery: null,
  ...over,
});

const cells = (order) => Object.fromEntries(COLUMNS.map((c) => [c.key, String(c.value(order))]));

describe('a stored order as a table row', () => {
  it('reads the columns from the native record and falls back where members are null', () => {
    expect(cells(record())).toMatchObject({
      order: 'A-17', customer: 'Kim Berg', status: 'Paid', payment: 'Paid', fulfillment: '—', type: 'Physical', items: '3',
    });
    expect(cells(record())['amount']).toMatch(/100\.00/);
    const bare = cells(record({ reference: null, customerName: null, status: 'cod', paymentStatus: 'cash-on-delivery',
      fulfillmentStatus: 'preparing', orderType: null, itemCount: 0, amount: null }));
    expect(bare).toMatchObject({
      order: '#7001', customer: 'k•••@•••', status: 'Cash on delivery', payment: 'Paid on delivery', fulfillment: 'Preparing',
      type: '—', items: '0', amount: 'Unknown',
    });
  });

  it('keeps one type for a type section and finds orders by label, customer or stage words', () => {
    const orders = [record(), record({ id: '2', reference: 'B-2', orderType: 'file', customerName: 'Ola Nord' })];
    expect(ofType(orders, 'all').map((o) => o.id)).toEqual(['7001', '2']);
    expect(ofType(orders, 'file').map((o) => o.id)).toEqual(['2']);
    expect(ofType(orders, 'returns')).toEqual(orders);
    expect(searchOrders(orders, 'nord').map((o) => o.id)).toEqual(['2']);
    expect(searchOrders(orders, '  a-17 paid ').map((o) => o.id)).toEqual(['7001']);
    expect(searchOrders(orders, 'kim nord')).toEqual([]);
    const open = record({ id: '3', status: 'open' });
    expect(withoutOpen([...orders, open], false)).toEqual(orders);
    expect(withoutOpen([...orders, open], true)).toHaveLength(3);
  });
});

describe('stage flow', () => {
  // [what, record changes, [order, payment, fulfillment] states]
  const CASES = [
    ['paid, not started', {}, ['done', 'done', 'waiting']],
    ['paid and shipped', { fulfillmentStatus: 'shipped' }, ['done', 'done', 'current']],
    ['awaiting payment', { status: 'open', paymentStatus: 'pending' }, ['done', 'current', 'waiting']],
    ['cash on delivery, on its way', { status: 'cod', paymentStatus: 'cash-on-delivery', fulfillmentStatus: 'shipped' }, ['done', 'current', 'current']],
    ['cash on delivery, delivered', { status: 'cod', paymentStatus: 'cash-on-delivery', fulfillmentStatus: 'delivered' }, ['done', 'done', 'done']],
    ['rejected while unpaid', { status: 'open', paymentStatus: 'pending', rejectReason: 'lack-of-inventory' }, ['stopped', 'stopped', 'stopped']],
    ['canceled', { status: 'canceled', paymentStatus: 'canceled' }, ['stopped', 'stopped', 'stopped']],
    ['withdrawn after payment', { withdrawn: true, fulfillmentStatus: 'preparing' }, ['stopped', 'done', 'stopped']],
    ['a status the page does not know', { status: null, paymentStatus: null }, ['unknown', 'unknown', 'unknown']],
  ];
  it.each(CASES)('%s', (_what, changes, states) => {
    expect(stageFlow(record(changes)).map((s) => s.state)).toEqual(states);
  });

  it('names the rejection in the order stage', () => {
    expect(stageFlow(record({ rejectReason: 'payment-fraud' }))[0].value).toBe('Rejected: Payment fraud');
  });
});

describe('delivery stepper', () => {
  const states = (order) => deliverySteps(order).steps.map((s) => s.state[0]).join('');
  // [what, record changes, d(one) c(urrent) t(odo) per step]
  const CASES = [
    ['not started', {}, 'ttttt'],
    ['in the queue', { fulfillmentStatus: 'check-queue' }, 'ctttt'],
    ['preparing', { fulfillmentStatus: 'preparing' }, 'ddctt'],
    ['delivered', { fulfillmentStatus: 'delivered' }, 'ddddd'],
    ['a parcel sent while the state lags', { fulfillmentStatus: 'order-confirmed', delivery: { sentAt: '2026-01-02T00:00:00Z' } }, 'dddct'],
    ['delivered by the delivery record', { fulfillmentStatus: 'preparing', delivery: { sentAt: 'x', deliveredAt: '2026-01-03T00:00:00Z' } }, 'ddddd'],
    ['delivered by the order alone', { deliveredAt: '2026-01-03T00:00:00Z' }, 'ddddd'],
  ];
  it.each(CASES)('%s', (_what, changes, expected) => {
    expect(states(record(changes))).toBe(expected);
  });

  it('gives the step times and a returned parcel', () => {
    const shown = deliverySteps(record({ fulfillmentStatus: 'shipped', delivery: { sentAt: '2026-01-02T00:00:00Z', returnedAt: '2026-01-05T00:00:00Z', method: 'Post' } }));
    expect(shown.steps.find((s) => s.key === 'shipped').at).toBe('2026-01-02T00:00:00Z');
    expect(shown.returnedAt).toBe('2026-01-05T00:00:00Z');
    expect(shown.method).toBe('Post');
  });

  it('offers the next state in the server form, staying at the last one', () => {
    expect([null, 'check-queue', 'shipped', 'delivered'].map((f) => nextDeliveryState(record({ fulfillmentStatus: f }))))
      .toEqual(['CheckQueue', 'OrderConfirm', 'ToCustomer', 'ToCustomer']);
  });
});

describe('money flow', () => {
  const flow = (order) => Object.fromEntries(moneyFlow(order));

  it('shows what the mirror does not hold as unknown, never as 0', () => {
    const shown = flow(record({ amount: null }));
    for (const label of ['Amount', 'Discount', 'Delivery', 'Tax', 'Paid from customer wallet', 'Paid by gift card', 'Customer payment', 'Quorvane fee', 'Settlement', 'Tax included']) {
      expect(shown[label], label).toBe('Unknown');
    }
    expect(flow(record({ amount: Number.NaN })).Amount).toBe('Unknown');
  });

  it('shows zero and settled values as they are', () => {
    const shown = flow(record({ discount: 0, giftCardPaid: 0, quorvaneFee: 1.5, settlementComplete: true, taxIncluded: false }));
    expect(shown.Discount).toMatch(/0\.00/);
    expect(shown['Paid by gift card']).toMatch(/0\.00/);
    expect(shown['Quorvane fee']).toMatch(/1\.50/);
    expect(shown.Settlement).toBe('Complete');
    expect(shown['Tax included']).toBe('No');
  });
});

describe('buyer details masked', () => {
  // [what, preferences, orders' masked flags, masked]
  const CASES = [
    ['the device keeps them masked', { sensitiveMirrorEnabled: false }, [false], true],
    ['full details kept, every order opened', { sensitiveMirrorEnabled: true }, [false, false], false],
    ['full details kept, one order came back masked', { sensitiveMirrorEnabled: true }, [false, true], true],
    ['preferences unread, nothing masked', null, [false], true],
    ['preferences without the setting', { syncOnLaunch: true }, [false], true],
    ['preferences unread, an order masked', null, [true], true],
    ['the device keeps them masked, no order shown', { sensitiveMirrorEnabled: false }, [], true],
  ];
  it.each(CASES)('%s', (_what, preferences, flags, masked) => {
    expect(buyerDetailsMasked({ preferences, orders: flags.map((m) => record({ customerIdentityMasked: m })) })).toBe(masked);
  });
});

describe('orders to handle and the rail badge', () => {
  // [what, record changes, counted]
  const CASES = [
    ['paid, not started', {}, true],
    ['paid, preparing', { fulfillmentStatus: 'preparing' }, true],
    ['accepted for cash on delivery', { status: 'cod', paymentStatus: 'cash-on-delivery', fulfillmentStatus: 'order-confirmed' }, true],
    ['paid and shipped', { fulfillmentStatus: 'shipped' }, false],
    ['paid and delivered', { fulfillmentStatus: 'delivered' }, false],
    ['open', { status: 'open', paymentStatus: 'pending' }, false],
    ['paid but rejected', { rejectReason: 'shop-owner-fault' }, false],
    ['paid but withdrawn', { withdrawn: true }, false],
  ];
  it.each(CASES)('%s', (_what, changes, counted) => {
    expect(needsHandling(record(changes))).toBe(counted);
  });

  it('counts the held orders and marks a count over only the newest orders', () => {
    const orders = [record(), record({ id: '2' }), record({ id: '3', status: 'open', paymentStatus: 'pending' })];
    expect(handleBadge(orders, 3)).toBe('2');
    expect(handleBadge(orders, 500)).toBe('2+');
    expect(handleBadge([orders[2]], 1)).toBeNull();
    expect(handleBadge(Array.from({ length: 120 }, (_, i) => record({ id: String(i) })), 120)).toBe('99+');
  });
});

describe('paging of the order list', () => {
  it('moves back to the last page when the total shrank', () => {
    expect(clampOffset(60, 20, 61)).toBe(60);
    expect(clampOffset(60, 20, 60)).toBe(40);
    expect(clampOffset(60, 20, 0)).toBe(0);
  });

  // [what, arguments, text]
  const COUNTS = [
    ['every order', { subId: 'all', shown: 143, total: 143 }, '143 orders'],
    ['one order', { subId: 'all', shown: 1, total: 1 }, '1 order'],
    ['a search', { subId: 'all', shown: 3, total: 1430 }, '3 of 1430 orders'],
    ['a type section', { subId: 'file', shown: 2, total: 1430 }, '2 file orders of 1430 stored'],
    ['a type section with one match', { subId: 'service', shown: 1, total: 5 }, '1 service order of 5 stored'],
    ['nothing stored', { subId: 'physical', shown: 0, total: 0 }, '0 orders'],
  ];
  it.each(COUNTS)('%s', (_what, args, text) => {
    expect(countText(args)).toBe(text);
  });
});

describe('platform answers shown as text', () => {
  it('flattens nested members and lists without reading them as markup', () => {
    expect(flatFacts({ name: '<b>Kim</b>', location: { lat: 1, lng: 2 }, tags: [1, 2], note: null })).toEqual([
      ['name', '<b>Kim</b>'], ['location.lat', '1'], ['location.lng', '2'], ['tags', '2 entries'], ['note', '—'],
    ]);
    expect(flatFacts({ a: { b: { c: { d: 1 } } } })).toEqual([['a.b.c', '…']]);
    expect(flatFacts(Object.fromEntries(Array.from({ length: 50 }, (_, i) => [`k${i}`, i])), { max: 3 })).toHaveLength(3);
  });

  it('reads timeline entries and skips what is not an entry', () => {
    const entries = timelineEntries([{ id: 2, type: 'delivery', created_at: 't2', by: { name: 'Shop' }, data: { message: 'Sent' } }, 'junk', { type: 5 }]);
    expect(entries).toEqual([
      { key: '2', id: '2', at: 't2', type: 'delivery', by: 'Shop', message: 'Sent', pinned: false, isNote: false, canResend: false },
      { key: 'at-1', id: null, at: null, type: 'entry', by: null, message: null, pinned: false, isNote: false, canResend: false },
    ]);
    expect(timelineEntries({ not: 'a list' })).toEqual([]);
  });

  // [what, entry, isNote, canResend]
  const ENTRY_ACTIONS = [
    ['a note', { id: 9, type: 'note', data: { message: 'Call first' } }, true, false],
    ['an e-mail that can be sent again', { id: '10', type: 'email', data: { can_resend: true } }, false, true],
    ['an e-mail that cannot', { id: 11, type: 'email', data: { can_resend: false } }, false, false],
    ['a note without an id', { type: 'note' }, false, false],
    ['a resend with an id that is no record id', { id: '0x1', type: 'email', data: { can_resend: true } }, false, false],
    ['a resend flag that is text', { id: 12, type: 'email', data: { can_resend: 'true' } }, false, false],
  ];
  it.each(ENTRY_ACTIONS)('%s: note %s, resend %s', (_what, entry, isNote, canResend) => {
    expect(timelineEntries([entry])[0]).toMatchObject({ isNote, canResend });
  });
});

describe('order writes as they are sent', () => {
  const order = record({ id: '7001', orderType: 'service', fulfillmentStatus: 'preparing', items: [
    { id: '81', vendorId: '12' }, { id: '82', vendorId: '12' }, { id: '83', vendorId: '40' }, { id: '84', vendorId: null },
  ] });
  const note = timelineEntries([{ id: 55, type: 'note', pin: true, data: { message: 'Gift wrap' } }])[0];
  // [write, extra, path parameters, body]
  const CASES = [
    ['note-edit', note, { basket_id: '7001', order_type: 'service', timeline_id: '55' }, { message: 'Gift wrap', pin: true }],
    ['note-delete', note, { basket_id: '7001', order_type: 'service', timeline_id: '55' }, {}],
    ['email-resend', { id: '56' }, { timeline_id: '56' }, {}],
    ['chat-delete', { index: 0 }, { basket_id: '7001', message_index: '0' }, {}],
    ['bills-sync', null, { basket_id: '7001' }, {}],
    ['vendor-state', null, { basket_id: '7001' }, { state: 'SentOrder', list: [12, 40] }],
    ['service-tasks', { id: 83, service_data: { tasks: [{ title: 'Fit', done: false }] } }, { basket_id: '7001', item_id: '83' },
      { tasks: [{ title: 'Fit', done: false }] }],
  ];
  it.each(CASES)('%s is sent with what the order and the entry say', (id, extra, params, body) => {
    const write = findWrite(id);
    const fields = formFields(write.operation, { shopId: '7' });
    const checked = checkValues(write.operation, initialValues(fields, write.initial(order, extra), { shopId: '7' }));
    expect(checked.errors).toEqual({});
    expect(checked.params).toEqual({ shop_id: '7', ...params });
    expect(checked.body).toEqual(body);
  });

  it('leaves what is not known for the merchant to enter', () => {
    const unknown = record({ id: '7001', items: [{ id: '81', vendorId: null }] });
    const vendor = findWrite('vendor-state');
    expect(vendor.initial(unknown)).not.toHaveProperty('list');
    expect(findWrite('service-tasks').initial(unknown, { id: '81' })).not.toHaveProperty('tasks');
  });

  it.each([
    ['a numeric order id', { id: 990214, order_id: 70227 }, '70227'],
    ['an order id as text', { order_id: '70227' }, '70227'],
    ['no order id', { id: 990214 }, null],
    ['an order id that is no record id', { order_id: '07' }, null],
    ['no stored line', null, null],
  ])('the order of a return line with %s is %p', (_what, line, id) => {
    expect(returnOrderId(line)).toBe(id);
  });
});
