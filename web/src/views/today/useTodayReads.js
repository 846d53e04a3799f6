// The Today screen's reads: the stored shop settings and domains for the
// summary, and the analytics rows of a window. In the demo workspace they
// come from the built-in samples. Each load is tagged with the scope (and
// window) it was made for, so a late answer for another shop, account or
// range is dropped; everything is read again after each completed sync.
import { ref, shallowRef, watch } from 'vue';
import { ClientError } from '../../clients/errors.js';
import { readFailure } from '../products/useCatalogReads.js';
import { demoShopDataRange, demoShopDomains, demoShopSettings } from './demoToday.js';
import { dailyFigures, lastDays, readShopDataWindow } from './shopDataWindow.js';

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
const scopeKey = (app) => `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;
const readable = (app) => Boolean(app.shopId) && (app.source === 'demo' || app.source === 'native');

// One single-answer read: `demo(shopId)` or `native(localData, scope)`.
function useScopedRead(app, { demo, native }) {
  const answer = shallowRef(null);
  const error = ref(null);
  const forbidden = ref(false);
  const missing = ref(false);
  const loaded = ref(false);
  let ticket = 0;
  let shownFor = null;

  async function load() {
    const mine = ++ticket;
    const key = scopeKey(app);
    if (key !== shownFor) {
      answer.value = null;
      loaded.value = false;
    }
    shownFor = key;
    error.value = null;
    forbidden.value = false;
    missing.value = false;
    if (!readable(app)) {
      answer.value = null;
      loaded.value = true;
      return;
    }
    try {
      const value = app.source === 'demo' ? demo(app.shopId) : await native(app.clients.localData, scopeOf(app));
      if (mine !== ticket) return;
      answer.value = value;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      forbidden.value = failure.forbidden;
      missing.value = failure.missing;
      if (failure.forbidden || failure.missing) answer.value = null;
      error.value = failure.message;
    } finally {
      if (mine === ticket) loaded.value = true;
    }
  }

  watch(() => [scopeKey(app), app.sync?.lastCompletedAt ?? null], load, { immediate: true });
  return { answer, error, forbidden, missing, loaded, reload: load };
}

export function useShopSettings(app) {
  return useScopedRead(app, { demo: demoShopSettings, native: (client, scope) => client.shopSettings(scope) });
}

export function useShopDomains(app) {
  return useScopedRead(app, { demo: demoShopDomains, native: (client, scope) => client.shopDomains(scope) });
}

// The page reader of a window for the current source.
export function shopDataReader(app) {
  if (app.source === 'demo') {
    return async (range, offset) => {
      const answer = demoShopDataRange(app.shopId, range, { offset });
      if (answer.error) throw new ClientError(answer.error.message, { code: answer.error.code });
      return answer;
    };
  }
  return (range, offset) => app.clients.localData.shopDataRange(scopeOf(app), range, { offset });
}

// The daily figures of the last `days()` days. `now` is read when a load
// starts, so a window opened across midnight moves on at the next load.
export function useShopDataWindow(app, days, { now = () => Date.now() } = {}) {
  const figures = shallowRef([]);
  const rows = ref(0);
  const total = ref(null);
  const complete = ref(true);
  const pages = ref(0);
  const window = shallowRef(null);
  const error = ref(null);
  const forbidden = ref(false);
  const missing = ref(false);
  const loaded = ref(false);
  const loading = ref(false);
  let ticket = 0;
  let shownFor = null;

  async function load() {
    const mine = ++ticket;
    const count = typeof days === 'function' ? days() : days;
    const key = `${scopeKey(app)}|${count}`;
    if (key !== shownFor) {
      figures.value = [];
      rows.value = 0;
      total.value = null;
      loaded.value = false;
    }
    shownFor = key;
    error.value = null;
    forbidden.value = false;
    missing.value = false;
    if (!readable(app) || !count) {
      loaded.value = true;
      return;
    }
    const range = lastDays(count, now());
    loading.value = true;
    try {
      const answer = await readShopDataWindow(shopDataReader(app), range);
      if (mine !== ticket) return;
      window.value = range;
      figures.value = dailyFigures(answer.rows, range);
      rows.value = answer.rows.length;
      total.value = answer.total;
      complete.value = answer.complete;
      pages.value = answer.pages;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      forbidden.value = failure.forbidden;
      missing.value = failure.missing;
      if (failure.forbidden || failure.missing) {
        figures.value = [];
        rows.value = 0;
        total.value = null;
      }
      error.value = failure.message;
    } finally {
      if (mine === ticket) {
        loaded.value = true;
        loading.value = false;
      }
    }
  }

  watch(() => [scopeKey(app), typeof days === 'function' ? days() : days, app.sync?.lastCompletedAt ?? null], load, { immediate: true });
  return { figures, rows, total, complete, pages, window, error, forbidden, missing, loaded, loading, reload: load };
}
