import { describe, expect, it } from 'vitest';
import {
  INCENTIVE_LISTS,
  INCENTIVE_WRITES,
  codeText,
  countText,
  filterRows,
  incentiveRows,
  listState,
  lotteryDetails,
  lotteryInitial,
  overviewLine,
  productTargets,
  sumDecimals,
  usage,
} from '../../src/views/incentives/incentiveModel.js';
import { demoIncentiveList } from '../../src/views/incentives/demoIncentives.js';
import { INCENTIVE_KINDS } from '../../src/clients/local-data.js';
import { findOperation } from '../../src/operations/catalogue.js';
import { formFields } from '../../src/operations/form.js';

const clubs = { none: true, bronze: false, silver: false, gold: true, platinum: false, diamond: false };
const details = (over = {}) => ({
  title: 'Draw', description: null, enabled: true, quantity: 3, chance: 10, color: '#fff', freeForFirst: false, clubs,
  amountDecimal: '0', currency: 'EUR', discount: null, discountLimitDecimal: '0', productId: null, variantId: null, cardTypeId: null, ...over,
});

describe('stored incentives as rows', () => {
  it('reads every listed kind the native read knows, from the demo records', () => {
    for (const [subId, list] of Object.entries(INCENTIVE_LISTS)) {
      expect(INCENTIVE_KINDS).toContain(list.kind);
      const rows = incentiveRows(list.kind, demoIncentiveList('910001', list.kind, { limit: 200 }).items);
      expect(rows.length, subId).toBeGreaterThan(0);
      // Every column and fact can be shown for every demo row.
      for (const row of rows) {
        for (const column of list.columns) expect(typeof (column.value ? column.value(row) : row[column.key]), `${subId} ${column.key}`).toBe('string');
        for (const [label, value] of list.facts(row)) expect(value, `${subId} ${label}`).not.toBeUndefined();
      }
    }
  });

  it('leaves out records of another kind or without an id, and never takes a wrong type', () => {
    const rows = incentiveRows('coupons', [
      { kind: 'offers', id: '1' },
      { kind: 'coupons', id: '' },
      { kind: 'coupons', id: 7 },
      { kind: 'coupons', id: '2', title: 5, code: { secret: 'x' }, isEnabled: 1, hasRedeemableCode: 'true', percentDecimal: '10' },
      null,
    ]);
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ id: '2', title: null, code: null, isEnabled: false, hasRedeemableCode: false, percentDecimal: '10' });
  });

  it.each([
    ['whole settings', details(), true],
    ['a missing club flag', details({ clubs: { ...clubs, diamond: undefined } }), false],
    ['a chance that is not a number', details({ chance: '10' }), false],
    ['a negative quantity', details({ quantity: -1 }), false],
    ['no settings', null, false],
    ['a list', [], false],
  ])('takes lottery settings only whole: %s', (_, value, kept) => {
    const [row] = incentiveRows('lotteries', [{ kind: 'lotteries', id: '9', editDetails: value }]);
    expect(row.editDetails !== null).toBe(kept);
    expect(lotteryDetails(value) !== null).toBe(kept);
  });

  it.each([
    [{ code: 'WELCOME', hasRedeemableCode: true }, 'WELCOME'],
    [{ code: null, hasRedeemableCode: true }, 'Not opened on this device'],
    [{ code: '  ', hasRedeemableCode: true }, 'Not opened on this device'],
    [{ code: null, hasRedeemableCode: false }, 'No code'],
  ])('shows a code only once it is opened: %o', (row, shown) => {
    expect(codeText(row)).toBe(shown);
  });

  it.each([
    ['3', '0', '3'],
    ['3', '', '3'],
    ['3', '50', '3 of 50'],
    [null, '10', '0 of 10'],
  ])('words uses %s of %s as "%s"', (used, max, shown) => expect(usage(used, max)).toBe(shown));

  it('searches the page by every word and counts what is shown', () => {
    const rows = incentiveRows('discount-codes', demoIncentiveList('910001', 'discount-codes').items);
    expect(filterRows(INCENTIVE_LISTS, 'discount-codes', rows, 'welcome10').map((r) => r.id)).toEqual(['2101']);
    expect(filterRows(INCENTIVE_LISTS, 'discount-codes', rows, 'spring12').map((r) => r.id)).toEqual(['2131']);
    expect(countText(INCENTIVE_LISTS.coupons, { shown: 1, pageRows: 1, total: 1 })).toBe('1 coupon');
    expect(countText(INCENTIVE_LISTS.coupons, { shown: 1, pageRows: 3, total: 3 })).toBe('1 of 3 on this page · 3 coupons');
  });

  it.each([
    [{ forbidden: true, items: [{}] }, 'forbidden'],
    [{ items: [{}], error: 'x' }, 'rows'],
    [{ items: [], error: 'x' }, 'error'],
    [{ items: [], loaded: false }, 'loading'],
    [{ items: [], loaded: true }, 'empty'],
  ])('gives a list the state %o → %s', (read, state) => expect(listState(read, { resource: 'coupons' })).toBe(state));

  it('says a list is not stored when the snapshot never completed its resource', () => {
    expect(listState({ items: [], loaded: true }, { resource: 'coupons', syncedResources: ['offers'] })).toBe('unsynced');
  });
});

describe('the overview', () => {
  it.each([
    [['1', '2', '3'], '6'],
    [['1.5', '2.25'], '3.75'],
    [['0.10', '0.20'], '0.3'],
    [['-1', '0.5'], '-0.5'],
    [['9007199254740993', '1'], '9007199254740994'],
    [['1e3', null, '', 'abc', '2'], '2'],
    [[], '0'],
  ])('sums decimal texts %j exactly as %s', (values, sum) => expect(sumDecimals(values)).toBe(sum));

  it('says when usage covers only the first page of a kind', () => {
    const rows = [{ usedCountDecimal: '4' }, { usedCountDecimal: '1' }];
    expect(overviewLine('coupons', { items: rows, total: 2 })).toMatchObject({ count: 2, usage: '5 uses', state: 'ready' });
    expect(overviewLine('coupons', { items: rows, total: 900 })).toMatchObject({ count: 900, usage: '5 uses (first 2)' });
    expect(overviewLine('coupons', { items: [{ usedCountDecimal: '1' }], total: 1 }).usage).toBe('1 use');
    expect(overviewLine('coupons', { items: [], total: 0 }).usage).toBe('—');
  });

  it('counts cashback in money, naming the currency only when there is one', () => {
    const line = (currencies) => overviewLine('cashbacks', { items: currencies.map((c) => ({ totalCashbackDecimal: '1.5', currency: c })), total: currencies.length });
    expect(line(['eur', 'EUR']).usage).toBe('3 EUR paid back');
    expect(line(['EUR', 'GBP']).usage).toBe('3 paid back');
  });

  it.each([
    [null, 'loading'],
    [{ forbidden: true, error: 'No access.' }, 'forbidden'],
    [{ error: 'Broken.' }, 'error'],
    [{ unsynced: true }, 'unsynced'],
  ])('shows a kind it could not count: %o', (read, state) => {
    expect(overviewLine('offers', read)).toMatchObject({ state, count: null });
  });
});

describe('changes', () => {
  it('names only operations of the catalogue, prefilled only with their own fields', () => {
    const row = (kind) => incentiveRows(kind, demoIncentiveList('910001', kind, { limit: 200 }).items)[0];
    for (const [subId, writes] of Object.entries(INCENTIVE_WRITES)) {
      const sample = row(INCENTIVE_LISTS[subId].kind);
      for (const w of writes) {
        expect(findOperation(w.operation), w.operation).not.toBeNull();
        const names = new Set(formFields(w.operation, {}).map((f) => f.name));
        const initial = w.list ? w.initial() : w.initial(sample);
        for (const key of Object.keys(initial)) expect(names.has(key), `${w.operation} ${key}`).toBe(true);
        if (!w.read) expect(w.resource, w.operation).toBe(INCENTIVE_LISTS[subId].kind);
      }
    }
  });

  // Quorvane refuses a lottery body with members of another prize mode.
  it.each([
    ['discount', details({ discount: 20, discountLimitDecimal: '15' }), { prize_mode: 'discount', discount: 20, discount_limit: '15' }, ['amount', 'product_id', 'card_type_id']],
    ['product', details({ productId: '51', variantId: '7' }), { prize_mode: 'product', product_id: '51', variant_id: '7' }, ['amount', 'discount', 'card_type_id']],
    ['gift card', details({ cardTypeId: '26', productId: '51' }), { prize_mode: 'gift_card', card_type_id: '26' }, ['product_id', 'amount']],
    ['amount', details({ amountDecimal: '5.00' }), { prize_mode: 'amount', amount: '5.00' }, ['discount', 'product_id']],
    ['no prize', details({ amountDecimal: '0.00' }), {}, ['prize_mode', 'amount', 'discount']],
  ])('prefills the lottery editor for a %s prize with that mode only', (_, d, expected, absent) => {
    const initial = lotteryInitial({ id: '9', editDetails: d });
    expect(initial).toMatchObject({ lottery_id: '9', title: 'Draw', quantity: 3, chance: 10, ...expected });
    for (const key of absent) expect(initial, key).not.toHaveProperty(key);
    // A null description is left empty, not sent as a blank text.
    expect(initial.description).toBeNull();
  });

  it('starts the lottery editor from the list when the stored settings could not be read', () => {
    expect(lotteryInitial({ id: '9', title: 'Draw', description: 'x', color: null, editDetails: null })).toEqual({
      lottery_id: '9', title: 'Draw', description: 'x', color: null,
    });
  });

  it('turns picked products into whole-product targets, leaving out what is no product id', () => {
    expect(productTargets(['5101', '5105', 'c-1', '', 'x', '1'.repeat(19)])).toEqual({ 5101: null, 5105: null });
  });
});
