import { describe, expect, it, vi } from 'vitest';
import { effectScope, reactive } from 'vue';
import { useVelmoraOrders } from '../../src/views/velmora/useVelmoraOrders.js';
import {
  HIDDEN_TEXT,
  bucketCounts,
  buyerName,
  filterOrders,
  orderBucket,
  ordersOf,
  parseDecimal,
  partyFacts,
  paymentMonth,
  paymentsByMonth,
  sumDecimals,
  uniqueOrders,
  ORDER_WRITES,
} from '../../src/views/velmora/velmoraModel.js';
import { demoVelmoraOrders } from '../../src/app/demo/velmora.js';

const order = (id, fields = {}) => ({ id: String(id), status: 'Open', reject: null, delivery_state: null, price: null, currency: 'EUR', pay_at: null, ...fields });

describe('Velmora order states', () => {
  it.each([
    ['a request nobody priced', { status: 'Open' }, 'requests'],
    ['an order without a status (stored as Open)', { status: null }, 'requests'],
    ['an invoice sent and not paid', { status: 'Reserved', price: '10' }, 'unpaid'],
    ['an invoice without a price yet', { status: 'Reserved', price: null }, 'requests'],
    ['a paid order whose delivery came back', { status: 'Payed', delivery_state: 'Returned' }, 'fulfilment'],
    ['a paid order not yet shipped', { status: 'Payed' }, 'fulfilment'],
    ['a paid order on its way', { status: 'Payed', delivery_state: 'SentOrder' }, 'fulfilment'],
    ['a paid order delivered', { status: 'Payed', delivery_state: 'ToCustomer' }, null],
    ['a paid order that was rejected', { status: 'Payed', reject: 'LackOfInventory' }, null],
    ['a cancelled order', { status: 'Canceled' }, null],
    ['an unknown status', { status: 'Archived' }, null],
  ])('puts %s in %s', (_, fields, bucket) => {
    expect(orderBucket(order(1, fields))).toBe(bucket);
  });

  it('counts and lists each bucket, and "all" lists every order', () => {
    const orders = [
      order(1), order(2, { status: 'Reserved', price: '5' }), order(3, { status: 'Payed' }),
      order(4, { status: 'Payed', delivery_state: 'ToCustomer' }), order(5),
    ];
    expect(bucketCounts(orders)).toEqual({ requests: 2, unpaid: 1, fulfilment: 1 });
    expect(ordersOf('requests', orders).map((o) => o.id)).toEqual(['1', '5']);
    expect(ordersOf('all', orders)).toHaveLength(5);
  });
});

describe('Velmora payments by month and currency', () => {
  it.each([
    ['12.50', { units: 1250n, scale: 2 }],
    [' 9 ', { units: 9n, scale: 0 }],
    ['1e3', { units: 1000n, scale: 0 }],
    ['1.5E-2', { units: 15n, scale: 3 }],
    ['-0.10', { units: -10n, scale: 2 }],
    ['.5', { units: 5n, scale: 1 }],
    [12.5, { units: 125n, scale: 1 }],
    ['abc', null],
    ['', null],
    ['1.2.3', null],
    [null, null],
  ])('reads %j as an exact decimal', (text, expected) => {
    expect(parseDecimal(text)).toEqual(expected);
  });

  it('sums exactly where floating point would not, keeping the widest scale', () => {
    expect(sumDecimals(['0.10', '0.20']).total).toBe('0.30');
    expect(sumDecimals(['144.10', '0.1', '0.2']).total).toBe('144.40');
    expect(sumDecimals(['12.50', '3']).total).toBe('15.50');
    expect(sumDecimals(['99999999999999999.99', '0.01']).total).toBe('100000000000000000.00');
    expect(sumDecimals(['-5', '2.25']).total).toBe('-2.75');
    expect(sumDecimals(['1e3', '1.5E-2']).total).toBe('1000.015');
    expect(sumDecimals([])).toEqual({ total: '0', skipped: 0, count: 0 });
    expect(sumDecimals(['1', 'n/a', null])).toEqual({ total: '1', skipped: 2, count: 1 });
  });

  it('takes the month as the time was written, not as this computer reads it', () => {
    expect(paymentMonth('2026-11-30T23:50:00+01:00')).toBe('2026-11');
    expect(paymentMonth('2026-12-01T00:30:00-05:00')).toBe('2026-12');
    expect(paymentMonth('yesterday')).toBe(null);
    expect(paymentMonth(null)).toBe(null);
  });

  it('groups paid orders by month and currency, newest month first', () => {
    const rows = paymentsByMonth([
      order(1, { status: 'Payed', price: '0.10', currency: 'EUR', pay_at: '2026-12-02T10:00:00Z' }),
      order(2, { status: 'Payed', price: '0.20', currency: 'eur', pay_at: '2026-12-20T10:00:00Z' }),
      order(3, { status: 'Payed', price: '66', currency: 'USD', pay_at: '2026-12-01T00:30:00-05:00' }),
      order(4, { status: 'Payed', price: '5.5', currency: 'EUR', pay_at: '2026-10-01T00:00:00Z' }),
      order(5, { status: 'Payed', price: 'free', currency: 'EUR', pay_at: '2026-10-03T00:00:00Z' }),
      order(6, { status: 'Payed', price: '1', currency: null, pay_at: null }),
      // Not paid: never summed, whatever their price.
      order(7, { status: 'Reserved', price: '100', pay_at: '2026-12-01T00:00:00Z' }),
      order(8, { status: 'Open', price: '100' }),
    ]);
    expect(rows).toEqual([
      { month: '2026-12', currency: 'EUR', total: '0.30', orders: 2, unreadable: 0 },
      { month: '2026-12', currency: 'USD', total: '66', orders: 1, unreadable: 0 },
      { month: '2026-10', currency: 'EUR', total: '5.5', orders: 2, unreadable: 1 },
      { month: null, currency: null, total: '1', orders: 1, unreadable: 0 },
    ]);
  });

  it('sums the demo shop to the cent', () => {
    const rows = paymentsByMonth(demoVelmoraOrders('910001').items);
    expect(rows.map((r) => [r.month, r.currency, r.total])).toEqual([
      ['2026-12', 'EUR', '144.40'],
      ['2026-12', 'USD', '66'],
      ['2026-11', 'EUR', '750.00'],
    ]);
  });
});

describe('buyer details', () => {
  const buyer = { name: 'Imke Vos', email: 'imke@example.com', phone: '+31 6', city: 'Utrecht', first_name: 'Imke' };

  it('hides the name, e-mail and phone when the device keeps them masked', () => {
    const facts = Object.fromEntries(partyFacts(buyer, { masked: true }));
    expect(facts).toEqual({ Name: HIDDEN_TEXT, Email: HIDDEN_TEXT, Phone: HIDDEN_TEXT, City: 'Utrecht', 'First name': HIDDEN_TEXT });
    expect(Object.fromEntries(partyFacts(buyer)).Email).toBe('imke@example.com');
  });

  it('names the buyer in the list only when details are kept, and never searches hidden ones', () => {
    const o = order(1, { buyer, buyer_id: '33' });
    expect(buyerName(o)).toBe('Imke Vos');
    expect(buyerName(o, { masked: true })).toBe('Customer 33');
    expect(filterOrders([o], 'imke')).toHaveLength(1);
    expect(filterOrders([o], 'imke', { masked: true })).toHaveLength(0);
  });

  it('does not prefill a masked buyer\'s contact into the edit form', () => {
    const update = ORDER_WRITES.find((w) => w.id === 'update');
    const o = order(7, { title: 'T', buyer });
    expect(update.initial(o, { masked: false })).toMatchObject({ velmora_id: '7', email: 'imke@example.com' });
    expect(update.initial(o, { masked: true })).not.toHaveProperty('email');
  });
});

it('shows an order read twice across pages once', () => {
  expect(uniqueOrders([order(1), order(2), order(1), { id: null }]).map((o) => o.id)).toEqual(['1', '2']);
});

describe('pulling the stored copy', () => {
  const NOW = Date.parse('2026-12-18T12:00:00Z');

  // A native app whose stored copy was last pulled at `refreshedAt` (null:
  // never); the pull stores a fresh copy, or fails when `failPull` is set.
  function nativeApp({ refreshedAt, failPull = false }) {
    const calls = { reads: 0, pulls: 0 };
    let stored = refreshedAt;
    const app = reactive({
      source: 'native', accountId: '42', shopId: '101',
      clients: {
        localData: {
          async velmoraOrders() {
            calls.reads += 1;
            return { total: 1, unopened: 0, refreshedAt: stored, items: [{ id: '1', status: 'Open' }] };
          },
          async refreshVelmoraOrders() {
            calls.pulls += 1;
            if (failPull) throw Object.assign(new Error('The Velmora orders could not be pulled from Quorvane.'), { code: 'api_network_error' });
            stored = new Date(NOW).toISOString();
            return { refreshedAt: stored, total: 1 };
          },
        },
      },
    });
    return { app, calls };
  }

  async function open(app) {
    const scope = effectScope();
    const orders = scope.run(() => useVelmoraOrders(app));
    await vi.waitFor(() => expect(orders.loaded.value).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 0));
    return { orders, scope };
  }

  it.each([
    ['never pulled', null],
    ['pulled long ago', '2026-11-01T08:00:00Z'],
    ['pulled a minute ago', '2026-12-18T11:59:00Z'],
  ])('only reads the copy on opening when it was %s', async (_, refreshedAt) => {
    const { app, calls } = nativeApp({ refreshedAt });
    const { orders, scope } = await open(app);
    expect(calls).toEqual({ reads: 1, pulls: 0 });
    expect(orders.refreshedAt.value).toBe(refreshedAt);
    expect(orders.refreshing.value).toBe(false);
    scope.stop();
  });

  it('pulls when asked and reads the new copy', async () => {
    const { app, calls } = nativeApp({ refreshedAt: null });
    const { orders, scope } = await open(app);
    expect(await orders.refresh()).toBe(true);
    expect(calls).toEqual({ reads: 2, pulls: 1 });
    expect(orders.refreshedAt.value).toBe(new Date(NOW).toISOString());
    scope.stop();
  });

  it('keeps the rows over a failed pull and says why', async () => {
    const { app, calls } = nativeApp({ refreshedAt: '2026-12-18T11:00:00Z', failPull: true });
    const { orders, scope } = await open(app);
    expect(await orders.refresh()).toBe(false);
    expect(calls.pulls).toBe(1);
    expect(orders.items.value).toHaveLength(1);
    expect(orders.refreshError.value).toMatch(/could not be pulled/);
    scope.stop();
  });
});
