import { describe, expect, it } from 'vitest';
import {
  FINANCE_WRITES,
  answerTable,
  billReport,
  countText,
  financeRows,
  orderReport,
  rateInitial,
  rateRow,
  shopCurrencies,
} from '../../src/views/finance/financeModel.js';
import { findOperation } from '../../src/operations/catalogue.js';

describe('stored finance records as rows', () => {
  it('keeps the members of its kind, turns flags into booleans and drops what cannot be a row', () => {
    const rows = financeRows('bills', [
      { kind: 'bills', id: '1', billType: 'ORDER', status: 'Paid', orderId: 7, hasPayment: true, hasIssuedOrder: 1, remoteUpdatedAt: 'a', lastSyncedAt: 'b' },
      { kind: 'vats', id: '2' },
      { kind: 'bills', id: { x: 1 } },
      { kind: 'bills', id: '3', status: { html: '<b>' } },
      null,
    ]);
    expect(rows.map((r) => [r.id, r.orderId, r.hasPayment, r.hasIssuedOrder, r.status])).toEqual([['1', '7', true, false, 'Paid'], ['3', null, false, false, null]]);
    expect(financeRows('boxes', [{ kind: 'boxes', id: '1' }])).toEqual([]);
  });

  it('counts a page searched down apart from the stored total', () => {
    expect(countText('vats', { shown: 2, pageRows: 2, total: 2 })).toBe('2 country overrides');
    expect(countText('bills', { shown: 1, pageRows: 20, total: 1 })).toBe('1 of 20 on this page · 1 bill');
    expect(countText('rates', { shown: 1, pageRows: 1, total: 1 })).toBe('1 exchange rate');
  });
});

describe('the report', () => {
  it('sums bills per currency, the paid part apart, and leaves out what it cannot read', () => {
    const report = billReport([
      { price: '10.50', currency: 'eur', payment_id: 9 },
      { price: 4, currency: 'EUR' },
      { price: '2.25', currency: 'GBP', payment_id: 1 },
      { price: '1e3', currency: 'EUR' },
      { price: '5', currency: '' },
      { price: '7', currency: 'EUR', deleted_at: '2026-01-01' },
    ]);
    expect(report).toEqual({
      rows: [{ currency: 'EUR', bills: 2, total: 14.5, paid: 10.5, paidCount: 1 }, { currency: 'GBP', bills: 1, total: 2.25, paid: 2.25, paidCount: 1 }],
      skipped: 2,
    });
  });

  it('sums orders per currency without cancelled or rejected ones', () => {
    const orders = [
      { amount: 10, currency: 'EUR', customerWalletPaid: 2, settlementComplete: true },
      { amount: 5, currency: 'EUR', giftCardPaid: 1 },
      { amount: 99, currency: 'EUR', status: 'canceled' },
      { amount: 99, currency: 'EUR', rejectReason: 'fraud' },
      { amount: 3, currency: 'GBP' },
      { amount: null, currency: 'GBP' },
    ];
    expect(orderReport(orders)).toEqual([
      { currency: 'EUR', orders: 2, value: 15, wallet: 2, giftCards: 1, settled: 1 },
      { currency: 'GBP', orders: 1, value: 3, wallet: 0, giftCards: 0, settled: 0 },
    ]);
  });
});

describe('exchange rates and currencies', () => {
  it('reads a stored rate under the names the platform uses, and starts its edit from it', () => {
    const row = rateRow({ id: 5, base: 'eur', currency: 'gbp', value: 0.85, fee: 1.5, auto: true });
    expect(row).toEqual({ id: '5', from: 'eur', to: 'gbp', rate: '0.85', auto: true, fee: '1.5', updatedAt: null });
    expect(rateInitial(row)).toEqual({ from: 'EUR', to: 'GBP', rate: '0.85', auto: true, fee: 1.5 });
    expect(rateRow({ from: 'EUR' })).toBeNull();
  });

  it('lists the shop currencies as texts or codes', () => {
    expect(shopCurrencies({ currencies: ['EUR', { code: 'GBP' }, 7, ''] })).toEqual(['EUR', 'GBP']);
    expect(shopCurrencies(null)).toEqual([]);
  });
});

describe('answers and changes', () => {
  it.each([
    ['a list', [{ code: 'card', enable: true, config: { key: 1 } }, { code: 'cash', title: null }], { columns: ['code', 'enable', 'title'], rows: [['card', 'Yes', '—'], ['cash', '—', '—']], more: 0 }],
    ['an object with one list', { gateways: [{ code: 'card' }], total: 1 }, { columns: ['code'], rows: [['card']], more: 0 }],
    ['two lists', { a: [{ x: 1 }], b: [] }, null],
    ['a list of texts', ['a'], null],
    ['a single record', { code: 'card' }, null],
  ])('shows %s as a table or as text', (_label, result, table) => {
    expect(answerTable(result)).toEqual(table);
  });

  it('offers only operations of the catalogue, each once per section', () => {
    for (const [section, writes] of Object.entries(FINANCE_WRITES)) {
      for (const write of writes) expect(findOperation(write.operation), `${section}: ${write.operation}`).toBeTruthy();
      expect(new Set(writes.map((w) => w.id)).size, section).toBe(writes.length);
    }
  });
});
