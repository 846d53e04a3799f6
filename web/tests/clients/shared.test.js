import { describe, expect, it } from 'vitest';
import { ClientError, callNative, toClientError } from '../../src/clients/errors.js';
import { expectedAccountId, recordId, shopIdText } from '../../src/clients/checks.js';
import { loadAllPages, loadCachedPages } from '../../src/clients/paging.js';

const FALLBACK = 'Fixed text.';

describe('native failure mapping', () => {
  it.each([
    ['a valid error value', { code: 'sync_network_error', message: 'Offline.', retryable: true }, 'Offline.', 'sync_network_error'],
    ['a code at the 80 character limit', { code: 'a'.repeat(80), message: 'm' }, 'm', 'a'.repeat(80)],
    ['a plain text', 'Disk full.', 'Disk full.', null],
    ['a code with a capital letter', { code: 'Sync_error', message: 'm' }, FALLBACK, null],
    ['a code of 81 characters', { code: 'a'.repeat(81), message: 'm' }, FALLBACK, null],
    ['a message of 241 characters', { code: 'x', message: 'm'.repeat(241) }, FALLBACK, null],
    ['a text of 241 characters', 't'.repeat(241), FALLBACK, null],
    ['an empty text', '', FALLBACK, null],
    ['a non-boolean retryable', { code: 'x', message: 'm', retryable: 'yes' }, FALLBACK, null],
    ['a JavaScript Error', new Error('internal detail'), FALLBACK, null],
    ['nothing', undefined, FALLBACK, null],
  ])('%s', (_label, failure, message, code) => {
    const error = toClientError(failure, FALLBACK);
    expect(error).toBeInstanceOf(ClientError);
    expect(error.message).toBe(message);
    expect(error.code).toBe(code);
    if (code) expect(error.name).toBe(code);
  });

  it('fails with the preview text without calling anything when there is no bridge', async () => {
    await expect(callNative(null, 'x', {}, { fallback: FALLBACK, unavailable: 'Preview.' })).rejects.toThrow('Preview.');
  });
});

describe('argument checks', () => {
  it.each([[1, '1'], [Number.MAX_SAFE_INTEGER, String(Number.MAX_SAFE_INTEGER)], ['42', '42']])('shop %p is sent as %p', (value, sent) => {
    expect(shopIdText(value)).toBe(sent);
  });
  it.each([0, -3, 1.5, Number.MAX_SAFE_INTEGER + 1, '042', '9007199254740993', '', ' 4', null])('shop %p is refused', (value) => {
    expect(() => shopIdText(value)).toThrow('The selected shop is invalid.');
  });

  it('trims the expected account', () => expect(expectedAccountId('  acc-1 ')).toBe('acc-1'));
  it.each(['', '   ', 'a'.repeat(129), 'a\u0000b', 'a\nb', 7])('account %p is refused', (value) => {
    expect(() => expectedAccountId(value)).toThrow('The expected account is invalid.');
  });

  it.each([['1', '1'], ['9'.repeat(18), '9'.repeat(18)], [77, '77']])('record id %p is accepted', (value, sent) => {
    expect(recordId(value, 'page')).toBe(sent);
  });
  it.each(['0', '012', '1'.repeat(19), '12a', '', -5])('record id %p names its noun when refused', (value) => {
    expect(() => recordId(value, 'popup')).toThrow('The selected popup is invalid.');
  });
});

// Serves pages from a script and records the offsets asked for.
function scripted(pages) {
  const offsets = [];
  const fetchPage = async (offset, limit) => {
    offsets.push([offset, limit]);
    if (!pages.length) throw new Error('asked for a page past the end');
    return pages.shift();
  };
  return { offsets, fetchPage };
}
const items = (n) => Array.from({ length: n }, (_, i) => ({ id: i }));

describe('paging', () => {
  it('reads until the total is reached, asking 200 at a time from the loaded count', async () => {
    const { offsets, fetchPage } = scripted([{ total: 450, items: items(200) }, { total: 450, items: items(200) }, { total: 450, items: items(50) }]);
    const result = await loadAllPages(fetchPage);
    expect(result.items).toHaveLength(450);
    expect(offsets).toEqual([[0, 200], [200, 200], [400, 200]]);
  });

  it('stops on an empty page before the total', async () => {
    const { offsets, fetchPage } = scripted([{ total: 500, items: items(200) }, { total: 500, items: [] }]);
    expect((await loadAllPages(fetchPage)).items).toHaveLength(200);
    expect(offsets).toHaveLength(2);
  });

  it.each([
    ['a total above 50,000', { total: 50_001, items: [] }, 'The local dataset exceeds the current safe desktop limit.'],
    ['a fractional total', { total: 2.5, items: [] }, 'The local dataset exceeds the current safe desktop limit.'],
    ['a negative total', { total: -1, items: [] }, 'The local dataset exceeds the current safe desktop limit.'],
    ['a page of 201 items', { total: 1000, items: items(201) }, 'The native local-data response is invalid.'],
    ['items that are not a list', { total: 3, items: 'abc' }, 'The native local-data response is invalid.'],
    ['more items than the total allows', { total: 0, items: items(201) }, 'The native local-data response is invalid.'],
  ])('refuses %s', async (_label, page, message) => {
    await expect(loadAllPages(scripted([page]).fetchPage)).rejects.toThrow(message);
  });

  it('refuses a later page that pushes the count beyond total plus a page', async () => {
    const { fetchPage } = scripted([{ total: 400, items: items(200) }, { total: 10, items: items(200) }]);
    await expect(loadAllPages(fetchPage)).rejects.toThrow('The native local-data response is invalid.');
  });

  // Pages of 5 rows. [what, pages, offsets asked for, records, unopened]
  const CACHED_LOOPS = [
    ['advances by the records and the unopened count of each page', [
      { total: 12, items: items(3), unopened: 2 },
      { total: 12, items: [], unopened: 5 },
      { total: 12, items: items(2), unopened: 0 },
    ], [0, 5, 10], 5, 7],
    ['continues after a page that holds only unopened records', [
      { total: 8, items: [], unopened: 5 },
      { total: 8, items: items(3), unopened: 0 },
    ], [0, 5], 3, 5],
    ['ends on a page with neither records nor unopened ones, short of the total', [
      { total: 900, items: items(4), unopened: 0 },
      { total: 900, items: [], unopened: 0 },
    ], [0, 4], 4, 0],
    ['ends at once on an empty first page', [{ total: 900, items: [], unopened: 0 }], [0], 0, 0],
    ['ends once the offset reaches a total that fell meanwhile', [
      { total: 900, items: items(5), unopened: 0 },
      { total: 6, items: items(1), unopened: 0 },
    ], [0, 5], 6, 0],
  ];
  it.each(CACHED_LOOPS)('a cached list %s', async (_what, pages, offsets, records, unopened) => {
    const script = scripted(pages.map((page) => ({ refreshedAt: 'r1', ...page })));
    const result = await loadCachedPages(script.fetchPage, { pageSize: 5 });
    expect(script.offsets).toEqual(offsets.map((offset) => [offset, 5]));
    expect(result.items).toHaveLength(records);
    expect(result).toMatchObject({ unopened, refreshedAt: 'r1' });
  });

  it('keeps the refresh time of the last page read', async () => {
    const { fetchPage } = scripted([
      { total: 10, items: items(5), unopened: 0, refreshedAt: 'r1' },
      { total: 10, items: items(5), unopened: 0, refreshedAt: 'r2' },
    ]);
    expect((await loadCachedPages(fetchPage, { pageSize: 5 })).refreshedAt).toBe('r2');
  });

  it.each([
    ['unopened above a page', { total: 900, items: [], unopened: 201 }],
    ['records and unopened together above a page', { total: 900, items: items(150), unopened: 51 }],
    ['negative unopened', { total: 900, items: [], unopened: -1 }],
    ['a non-text refresh time', { total: 1, items: items(1), unopened: 0, refreshedAt: 5 }],
  ])('refuses a cached page with %s', async (_label, page) => {
    await expect(loadCachedPages(scripted([page]).fetchPage)).rejects.toThrow('The native local-data response is invalid.');
  });
});
