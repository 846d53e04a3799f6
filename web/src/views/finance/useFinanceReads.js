// The Finance view's reads: one page of a stored operations list (bills,
// tax profiles, country overrides, pricing forms), and whole lists of
// stored records (exchange rates, the shop record, bills for the report,
// the records behind a selected row). In the demo workspace they come from
// the built-in samples. Each load is tagged with the scope it was made
// for, so a late answer for another shop, account, list or page is
// dropped; a failed read keeps the rows the same list showed before, and
// everything is read again after each completed sync.
import { computed, reactive, ref, shallowRef, watch } from 'vue';
import { readFailure } from '../products/useCatalogReads.js';
import { lastPageOffset } from '../logistics/useLogisticsReads.js';
import { PAGE_SIZES } from '../../shell/preferences.js';
import { demoFinanceDocuments, demoFinanceList } from './demoFinance.js';
import { financeRows } from './financeModel.js';

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
const scopeKey = (app) => `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;
const readable = (app) => Boolean(app.shopId) && (app.source === 'demo' || app.source === 'native');
const valueOf = (source) => (typeof source === 'function' ? source() : source?.value ?? source);

// `list` gives { kind, listKey } (null: nothing to read). Each kind keeps
// its own page and size while the view is open.
export function useFinanceList(app, list) {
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

  async function load() {
    const mine = ++ticket;
    if (scopeKey(app) !== scopeShown) {
      for (const kind of Object.keys(offsets)) delete offsets[kind];
      scopeShown = scopeKey(app);
    }
    const which = current().kind;
    const limit = size.value;
    const start = Math.floor(offset.value / limit) * limit;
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
    if (!readable(app) || !which) {
      items.value = [];
      total.value = 0;
      loaded.value = true;
      return;
    }
    loading.value = true;
    try {
      const answer =
        app.source === 'demo'
          ? demoAnswer(demoFinanceList(app.shopId, which, { limit, offset: start }))
          : await app.clients.localData.operationsPage(scopeOf(app), { kind: which, limit, offset: start });
      if (mine !== ticket) return;
      // The list shrank below the page asked for: show its last page.
      if (start > 0 && start >= answer.total && answer.items.length === 0) {
        offset.value = lastPageOffset(answer.total, limit);
        return;
      }
      items.value = financeRows(which, answer.items);
      total.value = answer.total;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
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

  watch(() => [scopeKey(app), current().kind, offset.value, size.value, app.sync?.lastCompletedAt ?? ''], load, { immediate: true });
  return { items, total, offset, size, error, forbidden, unsynced, loaded, loading, reload: load };
}

// The demo's states arrive as members; natively they arrive as failures.
function demoAnswer(answer) {
  if (answer.forbidden) throw Object.assign(new Error(answer.error), { code: 'sync_forbidden' });
  if (answer.unsynced) throw new Error('Command "local_operations" not found');
  return answer;
}

// Every stored record of `resource()` (null: nothing to read), whole.
export function useFinanceDocuments(app, resource) {
  const items = shallowRef([]);
  const unopened = ref(0);
  const error = ref(null);
  const forbidden = ref(false);
  const unsynced = ref(false);
  const loaded = ref(false);
  const loading = ref(false);
  let ticket = 0;
  let shownFor = null;

  async function load() {
    const mine = ++ticket;
    const which = valueOf(resource);
    const key = `${scopeKey(app)}|${which}`;
    if (key !== shownFor) {
      items.value = [];
      unopened.value = 0;
      loaded.value = false;
    }
    shownFor = key;
    error.value = null;
    forbidden.value = false;
    unsynced.value = false;
    if (!readable(app) || !which) {
      items.value = [];
      loaded.value = true;
      return;
    }
    loading.value = true;
    try {
      let answer;
      if (app.source === 'demo') {
        answer = demoFinanceDocuments(app.shopId, which);
        if (answer.forbidden) throw Object.assign(new Error(answer.error), { code: 'sync_forbidden' });
        if (answer.unsynced) throw new Error('Command "local_canonical_documents" not found');
      } else {
        answer = await app.clients.localData.canonicalDocuments(scopeOf(app), which);
      }
      if (mine !== ticket) return;
      items.value = answer.items;
      unopened.value = answer.unopened ?? 0;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      forbidden.value = failure.forbidden;
      unsynced.value = failure.missing;
      if (failure.forbidden || failure.missing) items.value = [];
      error.value = failure.message;
    } finally {
      if (mine === ticket) {
        loaded.value = true;
        loading.value = false;
      }
    }
  }

  watch(() => [scopeKey(app), valueOf(resource), app.sync?.lastCompletedAt ?? ''], load, { immediate: true });
  return { items, unopened, error, forbidden, unsynced, loaded, loading, reload: load };
}

// The stored record of one id among whole records (ids may be numbers or
// texts): its state and the record.
export function findRecord(items, id, unopened = 0) {
  const found = (Array.isArray(items) ? items : []).find((item) => item && String(item.id) === String(id)) ?? null;
  if (found) return { state: 'ready', document: found };
  return { state: unopened > 0 ? 'unopened' : 'missing', document: null };
}

// The stored record behind a selected row: bills are many, so a bill is
// read by id; the other kinds are few and are read whole, once per scope,
// resource and sync.
export function useFinanceRecord(app, { resource, id }) {
  const document = ref(null);
  const state = ref(null);
  const error = ref(null);
  const loading = ref(false);
  let ticket = 0;
  const lists = new Map();

  async function load() {
    const mine = ++ticket;
    const which = valueOf(resource);
    const recordId = valueOf(id);
    document.value = null;
    state.value = null;
    error.value = null;
    if (!which || recordId == null || recordId === '' || !readable(app)) return;
    if (app.source === 'demo') {
      const answer = findRecord(demoFinanceDocuments(app.shopId, which).items, recordId);
      state.value = answer.state;
      document.value = answer.document;
      return;
    }
    loading.value = true;
    try {
      let answer;
      if (which === 'bills') {
        answer = await app.clients.localData.canonicalDocument(scopeOf(app), which, recordId);
      } else {
        const key = `${scopeKey(app)}|${which}|${app.sync?.lastCompletedAt ?? ''}`;
        if (!lists.has(key)) lists.set(key, app.clients.localData.canonicalDocuments(scopeOf(app), which));
        try {
          const all = await lists.get(key);
          answer = findRecord(all.items, recordId, all.unopened);
        } catch (reason) {
          lists.delete(key);
          throw reason;
        }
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
