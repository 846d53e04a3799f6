// The Velmora orders of the active shop: the copy stored on this device,
// pulled again from Quorvane only when the merchant asks (the refresh
// button, or the pull offered while there is no copy) and after a change to
// an order; opening the view only reads the copy. In the demo workspace the
// samples stand in. Each load is tagged with the scope it was made for, so
// a late answer for another shop or account is dropped; a failed read or
// pull keeps the orders shown before.
import { onScopeDispose, ref, watch } from 'vue';
import { readFailure } from '../products/useCatalogReads.js';
import { demoVelmoraOrders } from '../../app/demo/velmora.js';
import { uniqueOrders } from './velmoraModel.js';

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
const scopeKey = (app) => `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;

export function useVelmoraOrders(app) {
  const items = ref([]);
  const total = ref(0);
  const unopened = ref(0);
  const refreshedAt = ref(null);
  const error = ref(null);
  const forbidden = ref(false);
  // The native side has no Velmora copy yet ("Command … not found").
  const missing = ref(false);
  const loaded = ref(false);
  const refreshing = ref(false);
  const refreshError = ref(null);
  let ticket = 0;
  let shownFor = null;
  let alive = true;
  onScopeDispose(() => (alive = false));

  function show(answer) {
    items.value = uniqueOrders(answer.items ?? []);
    total.value = answer.total ?? items.value.length;
    unopened.value = answer.unopened ?? 0;
    refreshedAt.value = answer.refreshedAt ?? null;
  }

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
    if (!app.shopId || (app.source !== 'demo' && app.source !== 'native')) {
      items.value = [];
      loaded.value = true;
      return null;
    }
    if (app.source === 'demo') {
      show(demoVelmoraOrders(app.shopId));
      loaded.value = true;
      return null;
    }
    try {
      const answer = await app.clients.localData.velmoraOrders(scopeOf(app));
      if (mine !== ticket || !alive) return null;
      show(answer);
      return answer;
    } catch (reason) {
      if (mine !== ticket || !alive) return null;
      const failure = readFailure(reason);
      missing.value = failure.missing;
      forbidden.value = failure.forbidden;
      if (failure.forbidden || failure.missing) items.value = [];
      error.value = failure.message;
      return null;
    } finally {
      if (mine === ticket) loaded.value = true;
    }
  }

  // Pulls the orders from Quorvane and reads the new copy. Resolves true
  // when the pull succeeded.
  async function refresh() {
    refreshError.value = null;
    if (app.source !== 'native' || !app.shopId) return false;
    const key = scopeKey(app);
    refreshing.value = true;
    try {
      await app.clients.localData.refreshVelmoraOrders(scopeOf(app));
      if (!alive || key !== scopeKey(app)) return false;
      await read();
      return true;
    } catch (reason) {
      if (!alive || key !== scopeKey(app)) return false;
      const failure = readFailure(reason);
      refreshError.value = failure.message ?? 'The Velmora orders could not be pulled from Quorvane.';
      if (failure.missing) missing.value = true;
      return false;
    } finally {
      refreshing.value = false;
    }
  }

  watch(() => scopeKey(app), read, { immediate: true });
  return { items, total, unopened, refreshedAt, error, forbidden, missing, loaded, refreshing, refreshError, reload: read, refresh };
}

// The page's settings, read from Quorvane when the Setup section opens (the
// desktop keeps no copy of them).
export function useVelmoraSettings(app, { demo }) {
  const settings = ref(null);
  const error = ref(null);
  const loading = ref(false);
  let ticket = 0;

  async function load() {
    const mine = ++ticket;
    error.value = null;
    if (!app.shopId) {
      settings.value = null;
      return;
    }
    if (app.source === 'demo') {
      settings.value = demo(app.shopId);
      return;
    }
    loading.value = true;
    try {
      app.requireDesktop();
      const answer = await app.clients.api.execute(
        { operation: 'velmora.settings.read', params: { shop_id: app.shopId }, expectedAccountId: app.accountId },
        { label: 'Velmora settings' },
      );
      if (mine !== ticket) return;
      const result = answer.result;
      settings.value = result && typeof result === 'object' && !Array.isArray(result) ? result : {};
    } catch (reason) {
      if (mine !== ticket) return;
      error.value = reason?.message ?? 'The Velmora settings could not be read.';
    } finally {
      if (mine === ticket) loading.value = false;
    }
  }

  return { settings, error, loading, load };
}
