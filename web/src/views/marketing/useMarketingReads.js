// The Marketing view's reads. Affiliate partners and the audience are
// copies pulled from Quorvane on demand: opening a tab reads the copy, and
// a copy that was never pulled is pulled once by itself; the refresh button
// pulls it again. E-mail sends are read from the stored e-mail campaigns.
// Each load is tagged with the scope it was made for, so a late answer for
// another shop or account is dropped; a failed read keeps the rows shown
// before.
import { ref, watch } from 'vue';
import { readFailure } from '../products/useCatalogReads.js';
import { demoContentList } from '../content/demoContent.js';
import { demoAffiliates, demoAudience, demoEmails } from './demoMarketing.js';
import { pageAudience, withIds } from './marketingModel.js';
import { PAGE_SIZE } from '../../clients/paging.js';

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
const scopeKey = (app) => `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;
const valueOf = (source) => (typeof source === 'function' ? source() : source?.value ?? source);
const usable = (app) => Boolean(app.shopId) && (app.source === 'demo' || app.source === 'native');

export const DESKTOP_ONLY = 'This action is available only in the desktop application.';

// `which` is "affiliates" or "emails". `active` says whether the tab is
// shown; a hidden tab reads nothing.
export function useCachedList(app, which, active) {
  const items = ref([]);
  const total = ref(0);
  const unopened = ref(0);
  const refreshedAt = ref(null);
  const error = ref(null);
  const forbidden = ref(false);
  const missing = ref(false);
  const loaded = ref(false);
  const refreshing = ref(false);
  const refreshError = ref(null);
  const pulledOnce = new Set();
  let ticket = 0;
  let shownFor = null;

  const pullable = which === 'affiliates';

  async function read() {
    const mine = ++ticket;
    const key = scopeKey(app);
    if (key !== shownFor) {
      items.value = [];
      total.value = 0;
      unopened.value = 0;
      refreshedAt.value = null;
      loaded.value = false;
      refreshError.value = null;
    }
    shownFor = key;
    error.value = null;
    forbidden.value = false;
    missing.value = false;
    if (!usable(app)) {
      loaded.value = true;
      return;
    }
    try {
      const answer = app.source === 'demo'
        ? (which === 'affiliates' ? demoAffiliates(app.shopId) : demoEmails(app.shopId))
        : await app.clients.localData[which === 'affiliates' ? 'affiliates' : 'emailCampaigns'](scopeOf(app));
      if (mine !== ticket) return;
      items.value = withIds(answer.items);
      total.value = answer.total;
      unopened.value = answer.unopened ?? 0;
      refreshedAt.value = answer.refreshedAt ?? null;
      loaded.value = true;
      // A copy never pulled is pulled once by itself.
      if (pullable && app.source === 'native' && answer.refreshedAt == null && answer.total === 0 && !pulledOnce.has(key)) {
        pulledOnce.add(key);
        await refresh();
      }
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      forbidden.value = failure.forbidden;
      missing.value = failure.missing;
      if (failure.forbidden || failure.missing) items.value = [];
      error.value = failure.message;
      loaded.value = true;
    }
  }

  async function refresh() {
    refreshError.value = null;
    if (!pullable || !app.shopId) return false;
    if (app.source !== 'native') {
      refreshError.value = DESKTOP_ONLY;
      return false;
    }
    const key = scopeKey(app);
    refreshing.value = true;
    try {
      await app.clients.localData.refreshAffiliates(scopeOf(app));
      if (key !== scopeKey(app)) return false;
      await read();
      return true;
    } catch (reason) {
      if (key !== scopeKey(app)) return false;
      const failure = readFailure(reason);
      refreshError.value = failure.message ?? 'The affiliate partners could not be pulled from Quorvane.';
      return false;
    } finally {
      refreshing.value = false;
    }
  }

  watch(
    () => (valueOf(active) ? [scopeKey(app), which === 'emails' ? app.sync?.lastCompletedAt ?? '' : ''].join('|') : null),
    (key) => key && read(),
    { immediate: true },
  );
  return { items, total, unopened, refreshedAt, error, forbidden, missing, loaded, refreshing, refreshError, reload: read, refresh };
}

// The audience: one page searched and sorted on the native side, with the
// sources of every answer. `query` gives { search, sortBy, sortDesc, limit,
// offset }.
export function useAudience(app, query, active) {
  const items = ref([]);
  const sources = ref([]);
  const total = ref(0);
  const cachedTotal = ref(0);
  const unopened = ref(0);
  const refreshedAt = ref(null);
  const error = ref(null);
  const forbidden = ref(false);
  const loaded = ref(false);
  const loading = ref(false);
  const refreshing = ref(false);
  const refreshError = ref(null);
  const pulledOnce = new Set();
  let ticket = 0;
  let shownFor = null;

  async function read() {
    const mine = ++ticket;
    const key = scopeKey(app);
    if (key !== shownFor) {
      items.value = [];
      sources.value = [];
      total.value = 0;
      cachedTotal.value = 0;
      refreshedAt.value = null;
      loaded.value = false;
      refreshError.value = null;
    }
    shownFor = key;
    error.value = null;
    forbidden.value = false;
    if (!usable(app)) {
      loaded.value = true;
      return;
    }
    const q = valueOf(query);
    loading.value = true;
    try {
      let answer;
      if (app.source === 'demo') {
        const copy = demoAudience(app.shopId);
        answer = { ...pageAudience(copy.users, q), sources: copy.sources, refreshedAt: copy.refreshedAt, unopened: copy.unopened };
      } else {
        answer = await app.clients.localData.streamAudience(scopeOf(app), q);
      }
      if (mine !== ticket) return;
      items.value = withIds(answer.items);
      sources.value = withIds(answer.sources);
      total.value = answer.total;
      cachedTotal.value = answer.cachedTotal;
      unopened.value = answer.unopened ?? 0;
      refreshedAt.value = answer.refreshedAt ?? null;
      loaded.value = true;
      if (app.source === 'native' && answer.refreshedAt == null && answer.cachedTotal === 0 && !pulledOnce.has(key)) {
        pulledOnce.add(key);
        await refresh();
      }
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      forbidden.value = failure.forbidden;
      if (failure.forbidden || failure.missing) items.value = [];
      error.value = failure.message;
      loaded.value = true;
    } finally {
      if (mine === ticket) loading.value = false;
    }
  }

  async function refresh() {
    refreshError.value = null;
    if (!app.shopId) return false;
    if (app.source !== 'native') {
      refreshError.value = DESKTOP_ONLY;
      return false;
    }
    const key = scopeKey(app);
    refreshing.value = true;
    try {
      await app.clients.localData.refreshStreamAudience(scopeOf(app));
      if (key !== scopeKey(app)) return false;
      await read();
      return true;
    } catch (reason) {
      if (key !== scopeKey(app)) return false;
      refreshError.value = readFailure(reason).message ?? 'The audience could not be pulled from Quorvane.';
      return false;
    } finally {
      refreshing.value = false;
    }
  }

  // Everyone the current search matches, in the current order, page after
  // page; an answer from another scope, or a copy that changed under the
  // reads, fails rather than mixing two copies.
  async function collect() {
    const key = scopeKey(app);
    const q = { ...valueOf(query) };
    const people = [];
    let expected = null;
    for (let offset = 0; ; offset += PAGE_SIZE) {
      const answer = app.source === 'demo'
        ? pageAudience(demoAudience(app.shopId).users, { ...q, limit: PAGE_SIZE, offset })
        : await app.clients.localData.streamAudience(scopeOf(app), { ...q, limit: PAGE_SIZE, offset });
      if (key !== scopeKey(app)) throw new Error('The shop changed while the audience was read.');
      if (expected === null) expected = { total: answer.total, cachedTotal: answer.cachedTotal };
      else if (answer.total !== expected.total || answer.cachedTotal !== expected.cachedTotal) throw new Error('The audience changed while it was read. Try again.');
      people.push(...answer.items);
      if (answer.items.length < PAGE_SIZE || people.length >= answer.total) break;
    }
    return { people, total: expected.total, cachedTotal: expected.cachedTotal, filter: q.search ?? null };
  }

  watch(
    () => (valueOf(active) ? JSON.stringify([scopeKey(app), valueOf(query)]) : null),
    (key) => key && read(),
    { immediate: true },
  );
  return { items, sources, total, cachedTotal, unopened, refreshedAt, error, forbidden, loaded, loading, refreshing, refreshError, reload: read, refresh, collect };
}

// The shop's landing pages, for naming a campaign's page; read once per
// scope while the view is open.
export function useLandingPages(app) {
  const pages = ref(new Map());
  let ticket = 0;
  async function load() {
    const mine = ++ticket;
    pages.value = new Map();
    if (!usable(app)) return;
    try {
      const answer = app.source === 'demo' ? demoContentList(app.shopId, 'pages') : await app.clients.localData.content(scopeOf(app), { kind: 'pages' });
      if (mine !== ticket) return;
      const list = Array.isArray(answer.items) ? answer.items : [];
      pages.value = new Map(list.filter((p) => p && p.id != null).map((p) => [String(p.id), p]));
    } catch {
      // Without the pages a campaign names its page by id only.
    }
  }
  watch(() => scopeKey(app), load, { immediate: true });
  return pages;
}
