import { describe, expect, it, vi } from 'vitest';
import { PAGE_LIMIT, dailyFigures, journeys, lastDays, readShopDataWindow, windowTotals } from '../../src/views/today/shopDataWindow.js';
import { demoShopDataRange } from '../../src/views/today/demoToday.js';
import { createLocalDataClient } from '../../src/clients/local-data.js';

const HOUR = 3_600_000;
const at = (hour) => new Date(Date.UTC(2026, 0, 1) + hour * HOUR).toISOString();

// A native read over stored rows, with its real limits: rows in
// [from, to) ordered by time then id, at most 2,048 a page, an offset of
// at most 2,048.
function store(rows) {
  const sorted = [...rows].sort((a, b) => (a.observedAt < b.observedAt ? -1 : a.observedAt > b.observedAt ? 1 : a.id < b.id ? -1 : 1));
  return vi.fn(async ({ from, to }, offset) => {
    if (offset > PAGE_LIMIT) throw new Error('sync_invalid_request');
    const inWindow = sorted.filter((r) => r.observedAt >= from && r.observedAt < to);
    return { total: inWindow.length, limit: PAGE_LIMIT, offset, items: inWindow.slice(offset, offset + PAGE_LIMIT) };
  });
}
const hourly = (count, start = 0) => Array.from({ length: count }, (_, i) => ({ id: String(100000 + start + i), observedAt: at(start + i), views: 1 }));
const window = { from: at(0), to: at(100000) };

describe('reading a window longer than one page', () => {
  it.each([
    ['fewer rows than a page', hourly(10), 1],
    ['exactly one page', hourly(PAGE_LIMIT), 2],
    ['two years of hourly rows', hourly(17520), 9],
  ])('reads %s whole, each row once', async (_label, rows, calls) => {
    const read = store(rows);
    const answer = await readShopDataWindow(read, window);
    expect(answer.rows.map((r) => r.id)).toEqual(rows.map((r) => r.id));
    expect([answer.total, answer.complete, read.mock.calls.length]).toEqual([rows.length, true, calls]);
  });

  it('continues from the last instant a page reached, skipping the rows of it already read', async () => {
    // 2,040 hourly rows, then 30 rows sharing one instant across the page end.
    const rows = [...hourly(2040), ...Array.from({ length: 30 }, (_, i) => ({ id: `9${String(i).padStart(3, '0')}`, observedAt: at(5000) })), ...hourly(5, 6000)];
    const read = store(rows);
    const answer = await readShopDataWindow(read, window);
    expect(answer.rows).toHaveLength(rows.length);
    expect(new Set(answer.rows.map((r) => r.id)).size).toBe(rows.length);
    expect(read.mock.calls.map(([range, offset]) => [range.from, offset])).toEqual([[at(0), 0], [at(5000), 8]]);
  });

  it('keeps skipping within an instant that fills whole pages, and says so when it cannot go on', async () => {
    const crowd = (n) => Array.from({ length: n }, (_, i) => ({ id: `c${String(i).padStart(5, '0')}`, observedAt: at(1) }));
    const within = store([...hourly(1), ...crowd(3000), ...hourly(3, 10)]);
    const read = await readShopDataWindow(within, window);
    expect([read.rows.length, read.complete]).toEqual([3004, true]);
    expect(within.mock.calls.map(([range, offset]) => [range.from, offset])).toEqual([[at(0), 0], [at(1), 2047]]);

    // More rows of one instant than the read can skip: shown as cut, not as whole.
    const beyond = await readShopDataWindow(store(crowd(5000)), window);
    expect(beyond.complete).toBe(false);
    expect(beyond.rows.length).toBeLessThan(5000);
  });

  it('stops at the page cap and reports the window as cut', async () => {
    const answer = await readShopDataWindow(store(hourly(5000)), window, { maxPages: 2 });
    expect([answer.rows.length, answer.complete, answer.total]).toEqual([4096, false, 5000]);
  });

  it('reads the demo rows the same way', async () => {
    const now = Date.UTC(2026, 11, 19, 12, 30);
    const range = lastDays(90, now);
    const answer = await readShopDataWindow((r, offset) => demoShopDataRange('910001', r, { offset }, now), range);
    expect(answer.total).toBeGreaterThan(PAGE_LIMIT);
    expect([answer.rows.length, answer.complete, answer.pages]).toEqual([answer.total, true, 2]);
  });
});

describe('windows and daily figures', () => {
  it.each([
    [7, '2026-12-13T00:00:00.000Z', '2026-12-20T00:00:00.000Z'],
    [732, '2024-12-18T00:00:00.000Z', '2026-12-20T00:00:00.000Z'],
    [5000, '2024-12-18T00:00:00.000Z', '2026-12-20T00:00:00.000Z'],
  ])('the last %i days end with today (UTC) and never exceed 732 days', (days, from, to) => {
    expect(lastDays(days, Date.UTC(2026, 11, 19, 23, 59))).toEqual({ from, to });
  });

  it('adds up events per UTC day, keeps the newest level, fills empty days and sums the sources', () => {
    const row = (observedAt, views, totalProductsFile, social) => ({ id: observedAt, observedAt, views, totalProductsFile, social });
    const days = dailyFigures(
      [row('2026-01-02T23:00:00.000Z', 2, 9, { mail: 1 }), row('2026-01-02T01:00:00.000Z', 3, 4, null), row('2026-01-04T00:00:00.000Z', 5, 7, { mail: 2, ads: 1 })],
      { from: '2026-01-02T00:00:00.000Z', to: '2026-01-05T00:00:00.000Z' },
    );
    expect(days.map((d) => [d.day, d.rows, d.views, d.totalProductsFile])).toEqual([
      ['2026-01-02', 2, 5, 9],
      ['2026-01-03', 0, 0, 0],
      ['2026-01-04', 1, 5, 7],
    ]);
    const totals = windowTotals(days);
    // A level is the newest day's, not a sum, and an empty day does not reset it.
    expect([totals.views, totals.totalProductsFile, totals.days, totals.social]).toEqual([10, 7, 2, { mail: 3, ads: 1 }]);
  });

  it('words a journey step without a first step as a dash, not as a division by zero', () => {
    const totals = windowTotals([]);
    expect(journeys(totals)[0].steps.map((s) => s.share)).toEqual(['—', '—', '—']);
  });
});

describe('the shop analytics read', () => {
  const scope = { expectedAccountId: '42', shopId: '101' };
  const range = { from: '2026-01-01T00:00:00Z', to: '2026-02-01T00:00:00Z' };
  const answering = (extra = {}) =>
    vi.fn(async (_command, { request }) => ({ accountId: '42', shopId: '101', from: request.from, to: request.to, total: 1, limit: 2048, offset: request.offset, items: [{ id: '1', observedAt: request.from }], ...extra }));

  it('sends the offset it was given and accepts its own page', async () => {
    const invoke = answering();
    await expect(createLocalDataClient(invoke).shopDataRange(scope, range, { offset: 7 })).resolves.toMatchObject({ offset: 7, total: 1 });
    expect(invoke.mock.calls[0][1].request).toMatchObject({ limit: 2048, offset: 7, from: range.from, to: range.to });
  });

  it.each([
    ['an offset past one page', {}, { offset: 2049 }],
    ['another offset echoed', { offset: 0 }, { offset: 5 }],
    ['no total', { total: null }, {}],
    ['a row without its time', { items: [{ id: '1' }] }, {}],
  ])('refuses %s', async (_label, extra, options) => {
    const invoke = answering(extra);
    await expect(createLocalDataClient(invoke).shopDataRange(scope, range, options)).rejects.toThrow('Local shop analytics could not be loaded.');
  });
});
