// The Incentives view's reads: one page of a stored kind of the active
// shop, and the overview's first page of every kind. A shop may store tens
// of thousands of discount codes, so a list is read a page at a time on the
// native side; in the demo workspace the built-in samples are cut the same
// way. Each load is tagged with the scope it was made for, so a late answer
// for another shop, account, list or page is dropped; a failed read keeps
// the rows the same list showed before.
import { computed, reactive, ref, watch } from 'vue';
import { readFailure } from '../products/useCatalogReads.js';
import { lastPageOffset } from '../logistics/useLogisticsReads.js';
import { PAGE_SIZES } from '../../shell/preferences.js';
import { demoIncentiveList } from './demoIncentives.js';
import { incentiveRows } from './incentiveModel.js';

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
const scopeKey = (app) => `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;
const valueOf = (source) => (typeof source === 'function' ? source() : source?.value ?? source);

// One page of a kind: the demo's samples or the native page read.
export async function readIncentivePage(app, kind, { limit, offset }) {
  if (app.source === 'demo') {
    const answer = demoIncentiveList(app.shopId, kind, { limit, offset });
    if (answer.forbidden || answer.unsynced || answer.error) {
      const failure = { forbidden: answer.forbidden === true, missing: answer.unsynced === true, message: answer.error ?? null };
      throw Object.assign(new Error(failure.message ?? 'Not stored.'), { demoFailure: failure });
    }
    return { items: incentiveRows(kind, answer.items), total: answer.total };
  }
  const answer = await app.clients.localData.incentivesPage(scopeOf(app), { kind, limit, offset });
  return { items: incentiveRows(kind, answer.items), total: answer.total };
}

const failureOf = (reason) => reason?.demoFailure ?? readFailure(reason);

// `list` gives { kind, listKey }: the stored kind and the key its
// remembered page size is kept under. Each list keeps its own page and
// size while the view is open; `offset` and `size` are the current list's.
export function useIncentiveList(app, list) {
  const items = ref([]);
  const total = ref(0);
  const error = ref(null);
  const forbidden = ref(false);
  const unsynced = ref(false);
  const loaded = ref(false);
  const loading = ref(false);
  const offsets = reactive({});
  const sizes = reactive({});
  let ticket = 0;
  let shownFor = null;
  let scopeShown = null;
  let requested = null;

  const current = () => valueOf(list) ?? {};
  const sizeOf = ({ kind, listKey }) => {
    const size = sizes[kind] ?? app.preferences?.pageSize?.(listKey);
    return PAGE_SIZES.includes(size) ? size : PAGE_SIZES[0];
  };
  const offset = computed({
    get: () => offsets[current().kind] ?? 0,
    set: (value) => (offsets[current().kind] = Number.isSafeInteger(value) && value > 0 ? value : 0),
  });
  const size = computed({
    get: () => sizeOf(current()),
    set: (value) => (sizes[current().kind] = value),
  });
  const requestKey = () => [scopeKey(app), current().kind ?? '', offset.value, size.value, app.sync?.lastCompletedAt ?? ''].join('|');

  async function load() {
    const mine = ++ticket;
    if (scopeKey(app) !== scopeShown) {
      for (const kind of Object.keys(offsets)) delete offsets[kind];
      scopeShown = scopeKey(app);
    }
    const which = current().kind;
    const limit = size.value;
    const start = Math.floor(offset.value / limit) * limit;
    requested = requestKey();
    const key = `${scopeKey(app)}|${which}`;
    if (key !== shownFor) {
      items.value = [];
      total.value = 0;
      loaded.value = false;
    }
    shownFor = key;
    error.value = null;
    forbidden.value = false;
    unsynced.value = false;
    if (!app.shopId || !which || (app.source !== 'demo' && app.source !== 'native')) {
      items.value = [];
      total.value = 0;
      loaded.value = true;
      return;
    }
    loading.value = true;
    try {
      const answer = await readIncentivePage(app, which, { limit, offset: start });
      if (mine !== ticket) return;
      // The list shrank (a sync removed records) below the page asked for:
      // show its last page instead of an empty one.
      if (start > 0 && start >= answer.total && answer.items.length === 0) {
        offset.value = lastPageOffset(answer.total, limit);
        await load();
        return;
      }
      items.value = answer.items;
      total.value = answer.total;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = failureOf(reason);
      forbidden.value = failure.forbidden;
      unsynced.value = failure.missing;
      if (failure.forbidden || failure.missing) {
        items.value = [];
        total.value = 0;
      }
      error.value = failure.message;
    } finally {
      if (mine === ticket) {
        loaded.value = true;
        loading.value = false;
      }
    }
  }

  watch(requestKey, (key) => key !== requested && current().kind && load(), { immediate: true });
  return { items, total, offset, size, error, forbidden, unsynced, loaded, loading, reload: load };
}

// The overview's reads: the first page of each kind, read one after the
// other (the native side answers one read per account at a time).
export const OVERVIEW_PAGE = 200;
export function useIncentiveOverview(app, { kinds, active }) {
  const reads = reactive({});
  let ticket = 0;
  async function load() {
    const mine = ++ticket;
    for (const kind of kinds) reads[kind] = null;
    if (!app.shopId || (app.source !== 'demo' && app.source !== 'native')) return;
    for (const kind of kinds) {
      try {
        const answer = await readIncentivePage(app, kind, { limit: OVERVIEW_PAGE, offset: 0 });
        if (mine !== ticket) return;
        reads[kind] = { items: answer.items, total: answer.total };
      } catch (reason) {
        if (mine !== ticket) return;
        const failure = failureOf(reason);
        reads[kind] = failure.missing
          ? { items: [], total: 0, unsynced: true }
          : { items: [], total: 0, forbidden: failure.forbidden, error: failure.message ?? 'Local incentives could not be loaded.' };
      }
    }
  }
  watch(() => (valueOf(active) ? [scopeKey(app), app.sync?.lastCompletedAt ?? ''].join('|') : null), (key) => key && load(), { immediate: true });
  return { reads, reload: load };
}
