// The Logistics view's reads: one page of a stored list of the active shop,
// and the stored records behind a selected row. A shop may store hundreds of
// thousands of shipments, so a list is read a page at a time on the native
// side; in the demo workspace the built-in samples are cut the same way.
// Each load is tagged with the scope it was made for, so a late answer for
// another shop, account, list or page is dropped; a failed read keeps the
// rows the same list showed before.
import { computed, reactive, ref, watch } from 'vue';
import { readFailure } from '../products/useCatalogReads.js';
import { demoLogisticsDocument, demoLogisticsDocuments, demoLogisticsList } from '../../app/demo/logistics.js';
import { operationRows } from './logisticsModel.js';
import { PAGE_SIZES } from '../../shell/preferences.js';

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
const scopeKey = (app) => `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;
const valueOf = (source) => (typeof source === 'function' ? source() : source?.value ?? source);

// The offset of the last page of `total` rows, for a page that now lies
// beyond the end.
export function lastPageOffset(total, size) {
  return total > 0 ? Math.floor((total - 1) / size) * size : 0;
}

// `list` gives { kind, listKey }: the stored operations kind and the key
// its remembered page size is kept under. Each list keeps its own page and
// size while the view is open; `offset` and `size` are the current list's.
export function useLogisticsList(app, list) {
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
  const requestKey = () => [scopeKey(app), current().kind, offset.value, size.value, app.sync?.lastCompletedAt ?? ''].join('|');

  async function load() {
    const mine = ++ticket;
    // Another shop or account starts every list on its first page.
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
    if (app.source === 'demo') {
      const answer = demoLogisticsList(app.shopId, which, { limit, offset: start });
      if (beyondEnd(answer, start, limit)) return load();
      items.value = operationRows(which, answer.items ?? []);
      total.value = answer.total ?? 0;
      forbidden.value = answer.forbidden === true;
      unsynced.value = answer.unsynced === true;
      error.value = answer.error ?? null;
      loaded.value = true;
      return;
    }
    loading.value = true;
    try {
      const answer = await app.clients.localData.operationsPage(scopeOf(app), { kind: which, limit, offset: start });
      if (mine !== ticket) return;
      if (beyondEnd(answer, start, limit)) {
        await load();
        return;
      }
      items.value = operationRows(which, answer.items);
      total.value = answer.total;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      forbidden.value = failure.forbidden;
      // Not on this device yet: the list is simply not stored.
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

  // The list shrank (a sync removed records) below the page asked for:
  // show its last page instead of an empty one.
  function beyondEnd(answer, start, limit) {
    const count = Number.isSafeInteger(answer?.total) ? answer.total : 0;
    if (start === 0 || start < count || (answer?.items?.length ?? 0) > 0) return false;
    offset.value = lastPageOffset(count, limit);
    return true;
  }

  // Again for another shop, list or page, and after each completed sync; a
  // fallback to the last page has already read the page its change asks for.
  watch(requestKey, (key) => key !== requested && load(), { immediate: true });
  return { items, total, offset, size, error, forbidden, unsynced, loaded, loading, reload: load };
}

// The stored record of one row, read either from the resource's whole list
// of stored records (`many`) or by id (`one`). `resource` and `id` are
// getters; a null resource or id reads nothing.
export function useStoredRecord(app, { resource, id, how }) {
  const document = ref(null);
  const state = ref(null);
  const error = ref(null);
  const loading = ref(false);
  let ticket = 0;
  // Whole lists are read once per scope and resource and kept while the
  // view is open, so moving between rows does not read them again.
  const lists = new Map();

  async function load() {
    const mine = ++ticket;
    const which = valueOf(resource);
    const recordId = valueOf(id);
    document.value = null;
    state.value = null;
    error.value = null;
    if (!which || recordId == null || recordId === '' || !app.shopId || (app.source !== 'demo' && app.source !== 'native')) return;
    if (app.source === 'demo') {
      const answer = how === 'many' ? findIn(demoLogisticsDocuments(app.shopId, which), recordId) : demoLogisticsDocument(app.shopId, which, recordId);
      state.value = answer.state;
      document.value = answer.document;
      return;
    }
    loading.value = true;
    try {
      let answer;
      if (how === 'many') {
        const key = `${scopeKey(app)}|${which}|${app.sync?.lastCompletedAt ?? ''}`;
        if (!lists.has(key)) lists.set(key, app.clients.localData.canonicalDocuments(scopeOf(app), which));
        try {
          answer = findIn(await lists.get(key), recordId);
        } catch (reason) {
          lists.delete(key);
          throw reason;
        }
      } else {
        answer = await app.clients.localData.canonicalDocument(scopeOf(app), which, recordId);
      }
      if (mine !== ticket) return;
      state.value = answer.state;
      document.value = answer.document ?? null;
    } catch (reason) {
      if (mine !== ticket) return;
      error.value = readFailure(reason).message ?? 'The stored record could not be read.';
    } finally {
      if (mine === ticket) loading.value = false;
    }
  }

  watch(() => [scopeKey(app), valueOf(resource), valueOf(id), app.sync?.lastCompletedAt], load, { immediate: true });
  return { document, state, error, loading, reload: load };
}

// The record of one id in a page of stored records: stored ids may be
// numbers or texts.
export function findIn(answer, recordId) {
  const items = Array.isArray(answer?.items) ? answer.items : [];
  const found = items.find((item) => item && String(item.id) === String(recordId)) ?? null;
  if (found) return { state: 'ready', document: found };
  return { state: answer?.unopened > 0 ? 'unopened' : 'missing', document: null };
}
