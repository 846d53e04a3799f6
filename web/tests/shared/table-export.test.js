// The tables the screens hand to `export_table`: their file and sheet names,
// headers, rows of texts and the sentence that tells where the file went.
import { describe, expect, it } from 'vitest';
import {
  AUDIENCE_HEADERS, FUNNEL_HEADERS, GIFT_CARD_HEADERS, audienceExportRequest, audienceSentence, commissionExportRequest, commissionOrders,
  commissionSentence, funnelCustomers, funnelExportRequest, giftCardExportRequest, writtenSentence,
} from '../../src/views/shared/tableExport.js';
import { giftCardRows } from '../../src/views/incentives/incentiveModel.js';

const written = (rowCount, path = '/home/m/Documents/Quorvane Exports/x.xlsx') => ({ path, fileName: 'x.xlsx', byteLength: 10, rowCount });

describe('gift card export', () => {
  const cards = giftCardRows({
    result: {
      gift_cards: [
        {
          id: 7, card_number: 'GC-0007', security_code: '4412', balance: '25.00', locked_balance: '5.00', spent: '0', currency: 'EUR',
          enable: false, issued_at: '2026-01-02', expire_at: '2027-01-02', created_at: '2026-01-01', note: 'Front desk',
        },
        { id: 8, card_number: 'GC-0008', balance: 10, currency: 'EUR' },
      ],
    },
  });

  it.each([
    ['an untitled type', null, 'gift cards cards'],
    ['a blank title', '   ', 'gift cards cards'],
    ['a titled type', ' Tea lover 25 ', 'Tea lover 25 cards'],
  ])('names the file of %s', (_label, title, fileName) => {
    expect(giftCardExportRequest(title, cards, 'xlsx').fileName).toBe(fileName);
  });

  it('writes every card as a row under the fixed headers, empty where Quorvane gave nothing', () => {
    const request = giftCardExportRequest('Tea', cards, 'csv');
    expect(request).toMatchObject({ sheetName: 'Gift cards', headers: GIFT_CARD_HEADERS, format: 'csv' });
    expect(request.rows).toEqual([
      ['GC-0007', '4412', '25.00', '5.00', '0', 'EUR', 'Locked', '2026-01-02', '2027-01-02', '2026-01-01', 'Front desk'],
      ['GC-0008', '', '10', '', '', 'EUR', 'Active', '', '', '', ''],
    ]);
    expect(request.rows.every((row) => row.length === GIFT_CARD_HEADERS.length && row.every((c) => typeof c === 'string'))).toBe(true);
    expect(giftCardExportRequest('Tea', cards, 'pdf').format).toBe('xlsx');
  });
});

describe('audience export', () => {
  const people = [{ id: '1', uid: null, name: 'Ana', email: 'ana@mail.example', phone: '+1', created_at: '2026-02-01' }];

  it('names the file by shop and filter and writes texts only', () => {
    expect(audienceExportRequest('910001', people, null)).toEqual({
      fileName: 'shop-910001-audience', sheetName: 'Audience', headers: AUDIENCE_HEADERS,
      rows: [['1', '', 'Ana', 'ana@mail.example', '+1', '2026-02-01']], format: 'xlsx',
    });
    expect(audienceExportRequest('910001', people, 'ana').fileName).toBe('shop-910001-audience-ana');
  });

  it.each([
    [written(3, '/d/a.xlsx'), { total: 40, filter: 'ana' }, '3 of 40 people (ana) written to /d/a.xlsx'],
    [written(40, '/d/a.xlsx'), { total: 40, filter: null }, '40 people written to /d/a.xlsx'],
    [written(1, '/d/a.xlsx'), { total: 1, filter: null }, '1 person written to /d/a.xlsx'],
    [{ rowCount: 2 }, { total: 2, filter: null }, 'The audience was written.'],
  ])('tells the result %#', (answer, scope, sentence) => {
    expect(audienceSentence(answer, scope)).toBe(sentence);
  });
});

describe('commission export', () => {
  it.each([
    ['a list under orders with a larger total', { orders: [{ id: 1 }, { id: 2 }], total: 5 }, 2, true],
    ['a bare list', [{ id: 1 }, 'junk', null], 1, false],
    ['a list under data with a matching total', { data: [{ id: 1 }], total: 1 }, 1, false],
    ['no list', { message: 'ok' }, 0, false],
  ])('reads the orders from %s', (_label, result, n, cutShort) => {
    const read = commissionOrders({ result });
    expect(read.orders).toHaveLength(n);
    expect(read.cutShort).toBe(cutShort);
  });

  it('writes the orders and tells how many, and when the range was cut short', () => {
    const request = commissionExportRequest('', [{ basket_id: 55, status: 'accepted', amount: '100', commission: '10', currency: 'EUR', created_at: '2026-03-01' }]);
    expect(request).toMatchObject({ fileName: 'affiliate commissions', format: 'xlsx', rows: [['55', 'accepted', '100', '10', 'EUR', '2026-03-01']] });
    expect(commissionSentence(written(1, '/d/c.xlsx'))).toBe('1 commission written to /d/c.xlsx');
    expect(commissionSentence(written(2, '/d/c.xlsx'), { cutShort: true, total: 5 }))
      .toBe('2 commissions written to /d/c.xlsx (only the first 2 of 5; the rest of the range was not read)');
  });
});

describe('funnel export', () => {
  it('names the file by shop and writes the customers a count answered', () => {
    const customers = funnelCustomers({ result: { count: 1, customers: [{ id: 9, name: 'Ana', subscribed: true, chips: 3 }] } });
    const request = funnelExportRequest('Copperleaf Tea House', customers);
    expect(request).toMatchObject({ fileName: 'customer-funnel-Copperleaf Tea House', sheetName: 'Funnel', headers: FUNNEL_HEADERS });
    expect(request.rows).toEqual([['Ana', '', '', '', 'Yes', '', '', '', '3', '', '', '9']]);
    expect(funnelCustomers({ result: { count: 12 } })).toEqual([]);
  });
});

it('tells a result without a path by its fallback', () => {
  expect(writtenSentence(written(2, '/d/g.csv'), 'card', 'cards', 'Written.')).toBe('2 cards written to /d/g.csv');
  expect(writtenSentence({ rowCount: 2, path: '' }, 'card', 'cards', 'Written.')).toBe('Written.');
});
