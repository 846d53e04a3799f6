// The AI Agents view's reads. The connections of the active shop are read
// whole (a shop has few) into one state per application, which both the
// rail's approval badge and the view show; activity and daily statistics
// are read a page at a time on the native side. Each load is tagged with
// the scope and request it was made for, so a late answer for another
// shop, account, filter or page is dropped; a failed read keeps the rows
// the same list showed before. Everything is read again after each
// completed sync.
import { effectScope, reactive, ref, watch } from 'vue';
import { ClientError } from '../../clients/errors.js';
import { PAGE_SIZE } from '../../clients/paging.js';
import { readFailure } from '../products/useCatalogReads.js';
import { demoAiMcpAnswer } from './demoAgents.js';

// More connections than this are not read for the badge and the list.
export const MAX_CONNECTIONS = 5000;

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
const scopeKey = (app) => `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;
const readable = (app) => Boolean(app.shopId) && (app.source === 'demo' || app.source === 'native');

// One page of a section, from the native side or the demo records.
export async function readSection(app, options) {
  if (app.source === 'demo') {
    const answer = demoAiMcpAnswer(app.shopId, options);
    if (answer.error) throw new ClientError(answer.error.message, { code: answer.error.code });
    return answer;
  }
  return app.clients.localData.aiMcpWorkspace(scopeOf(app), options);
}

// Every connection of the shop, page after page; the offset moves past the
// rows that could not be opened as well.
export async function readAllConnections(read) {
  const items = [];
  let unopened = 0;
  let offset = 0;
  let first = null;
  for (;;) {
    const page = await read({ section: 'connections', limit: PAGE_SIZE, offset });
    first ??= page;
    items.push(...page.items);
    unopened += page.unopened;
    offset += page.items.length + page.unopened;
    const consumed = page.items.length + page.unopened;
    if (consumed === 0 || offset >= page.total || offset >= MAX_CONNECTIONS) {
      return { items, total: page.total, unopened, lastSuccessAt: first.lastSuccessAt, retentionHours: first.retentionHours };
    }
  }
}

const shared = new WeakMap();

// The connections of the active shop, shared by the rail and the view.
export function useAgentConnections(app) {
  if (shared.has(app)) return shared.get(app);
  const state = reactive({
    key: null,
    items: [],
    total: 0,
    unopened: 0,
    lastSuccessAt: null,
    error: null,
    forbidden: false,
    unsynced: false,
    loaded: false,
    loading: false,
  });
  let ticket = 0;

  async function load() {
    const mine = ++ticket;
    const key = scopeKey(app);
    if (key !== state.key) Object.assign(state, { key, items: [], total: 0, unopened: 0, lastSuccessAt: null, loaded: false });
    Object.assign(state, { error: null, forbidden: false, unsynced: false });
    if (!readable(app)) {
      state.loaded = true;
      return;
    }
    state.loading = true;
    try {
      const answer = await readAllConnections((options) => readSection(app, options));
      if (mine !== ticket) return;
      Object.assign(state, { items: answer.items, total: answer.total, unopened: answer.unopened, lastSuccessAt: answer.lastSuccessAt });
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      Object.assign(state, { forbidden: failure.forbidden, unsynced: failure.missing, error: failure.message });
      if (failure.forbidden || failure.missing) Object.assign(state, { items: [], total: 0, unopened: 0 });
    } finally {
      if (mine === ticket) Object.assign(state, { loaded: true, loading: false });
    }
  }

  // Detached, so the watch lives as long as the application, whichever
  // component asked first.
  const scope = effectScope(true);
  scope.run(() => watch(() => [scopeKey(app), app.sync?.lastCompletedAt ?? null], load, { immediate: true }));
  const connections = { state, reload: load };
  shared.set(app, connections);
  return connections;
}

// One page of activity or daily statistics. `options` is a getter giving
// the read options, or null while the screen's filters cannot be sent.
export function useAgentPage(app, options) {
  const items = ref([]);
  const total = ref(0);
  const unopened = ref(0);
  const lastSuccessAt = ref(null);
  const retentionHours = ref(null);
  const error = ref(null);
  const forbidden = ref(false);
  const unsynced = ref(false);
  const loaded = ref(false);
  const loading = ref(false);
  let ticket = 0;
  let shownFor = null;

  async function load() {
    const mine = ++ticket;
    const wanted = options();
    // Another shop or section starts from nothing; another page or filter
    // of the same list keeps its rows until the answer arrives.
    const key = `${scopeKey(app)}|${wanted?.section ?? ''}`;
    if (key !== shownFor) {
      items.value = [];
      total.value = 0;
      unopened.value = 0;
      loaded.value = false;
    }
    shownFor = key;
    error.value = null;
    forbidden.value = false;
    unsynced.value = false;
    if (!readable(app) || !wanted) {
      loaded.value = true;
      return;
    }
    loading.value = true;
    try {
      const answer = await readSection(app, wanted);
      if (mine !== ticket) return;
      items.value = answer.items;
      total.value = answer.total;
      unopened.value = answer.unopened;
      lastSuccessAt.value = answer.lastSuccessAt;
      retentionHours.value = answer.retentionHours;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      forbidden.value = failure.forbidden;
      unsynced.value = failure.missing;
      if (failure.forbidden || failure.missing) {
        items.value = [];
        total.value = 0;
        unopened.value = 0;
      }
      error.value = failure.message;
    } finally {
      if (mine === ticket) {
        loaded.value = true;
        loading.value = false;
      }
    }
  }

  watch(() => [scopeKey(app), JSON.stringify(options()), app.sync?.lastCompletedAt ?? null], load, { immediate: true });
  return { items, total, unopened, lastSuccessAt, retentionHours, error, forbidden, unsynced, loaded, loading, reload: load };
}
