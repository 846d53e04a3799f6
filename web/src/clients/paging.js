import { fail } from './errors.js';
import { isNonNegativeInteger, isPlainObject } from './checks.js';

export const PAGE_SIZE = 200;
export const MAX_LOCAL_RECORDS = 50_000;
export const TOO_LARGE = 'The local dataset exceeds the current safe desktop limit.';
export const INVALID_PAGE = 'The native local-data response is invalid.';

export function checkTotal(total) {
  if (!Number.isSafeInteger(total) || total < 0 || total > MAX_LOCAL_RECORDS) fail(TOO_LARGE);
  return total;
}

function checkItems(page, pageSize) {
  if (!isPlainObject(page) || !Array.isArray(page.items) || page.items.length > pageSize) fail(INVALID_PAGE);
  return page.items;
}

// Reads a whole local dataset page by page. fetchPage(offset, limit) returns
// the already scope-checked answer. The total may move between pages (a sync
// can commit meanwhile); each page is judged against its own total.
// onPage({ loaded, total }) hears how far a long read has come.
export async function loadAllPages(fetchPage, { pageSize = PAGE_SIZE, onPage = null } = {}) {
  const items = [];
  let total = 0;
  for (;;) {
    const page = await fetchPage(items.length, pageSize);
    const pageItems = checkItems(page, pageSize);
    total = checkTotal(page.total);
    if (items.length + pageItems.length > total + pageSize) fail(INVALID_PAGE);
    items.push(...pageItems);
    if (pageItems.length === 0 || items.length >= total) return { items, total };
    onPage?.({ loaded: items.length, total });
  }
}

// Cached lists may hold records that fail to open on this device; they
// come back counted as unopened instead of as records. The offset advances
// by the records plus the unopened count of each page, and a page with
// neither ends the list: the native side has nothing more to give, even if
// its total says otherwise.
export async function loadCachedPages(fetchPage, { pageSize = PAGE_SIZE } = {}) {
  const items = [];
  let total = 0;
  let unopened = 0;
  let offset = 0;
  let refreshedAt = null;
  for (;;) {
    const page = await fetchPage(offset, pageSize);
    const pageItems = checkItems(page, pageSize);
    total = checkTotal(page.total);
    const pageUnopened = page.unopened ?? 0;
    if (!isNonNegativeInteger(pageUnopened) || pageUnopened > pageSize) fail(INVALID_PAGE);
    if (page.refreshedAt != null && typeof page.refreshedAt !== 'string') fail(INVALID_PAGE);
    const consumed = pageItems.length + pageUnopened;
    if (consumed > pageSize || offset + consumed > total + pageSize) fail(INVALID_PAGE);
    items.push(...pageItems);
    unopened += pageUnopened;
    offset += consumed;
    refreshedAt = page.refreshedAt ?? null;
    if (consumed === 0 || offset >= total) return { items, total, unopened, refreshedAt };
  }
}
