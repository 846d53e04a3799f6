// The Settings view's reads: the stored settings row with the shop-wide
// custom code and the stored shop record, the shop's domains, the copies of
// the font catalogue and of the verification files pulled on demand, and
// the staff snapshot. Each load is tagged with the scope (and request) it
// was made for, so a late answer for another shop, account or page is
// dropped; a failed read keeps what was shown before. In the demo workspace
// the answers come from the built-in samples.
import { computed, ref, watch } from 'vue';
import { readFailure } from '../products/useCatalogReads.js';
import {
  demoFontCatalogue,
  demoShopDocuments,
  demoShopDomains,
  demoShopSettings,
  demoStaffManagement,
  demoVerificationFilesPage,
} from '../../app/demo/settings.js';
import { DESKTOP_ONLY, VERIFICATION_PAGE_SIZE, isNotFetched } from './settingsModel.js';

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
const scopeKey = (app) => `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;
const usable = (app) => Boolean(app.shopId) && (app.source === 'demo' || app.source === 'native');

// A read that follows the scope and every completed sync, once `enabled()`
// holds. `demo` and `native` give the answer; a failure keeps the answer
// shown before unless it says the data cannot be read at all.
function useScopedRead(app, { demo, native, enabled = () => true }) {
  const answer = ref(null);
  const error = ref(null);
  const forbidden = ref(false);
  const missing = ref(false);
  const loaded = ref(false);
  const loading = ref(false);
  let ticket = 0;
  let shownFor = null;

  async function load() {
    if (!enabled()) return;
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
    if (!usable(app)) {
      answer.value = null;
      loaded.value = true;
      return;
    }
    if (app.source === 'demo') {
      answer.value = demo(app.shopId);
      loaded.value = true;
      return;
    }
    loading.value = true;
    try {
      const value = await native(scopeOf(app));
      if (mine !== ticket) return;
      answer.value = value;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      missing.value = failure.missing;
      forbidden.value = failure.forbidden;
      if (failure.forbidden || failure.missing) answer.value = null;
      error.value = failure.message;
    } finally {
      if (mine === ticket) {
        loaded.value = true;
        loading.value = false;
      }
    }
  }

  watch(() => [scopeKey(app), app.sync?.lastCompletedAt ?? '', enabled()], load, { immediate: true });
  return { answer, error, forbidden, missing, loaded, loading, reload: load };
}

// The settings row, the shop-wide custom code and the stored shop record.
export function useShopSettings(app) {
  const settings = useScopedRead(app, {
    demo: demoShopSettings,
    native: (scope) => app.clients.localData.shopSettings(scope),
  });
  const documents = useScopedRead(app, {
    demo: demoShopDocuments,
    native: (scope) => app.clients.localData.canonicalDocuments(scope, 'shop'),
  });
  // The stored record of this shop; other records are not its own.
  const shop = computed(() => {
    const items = documents.answer.value?.items ?? [];
    return items.find((item) => String(item?.id) === String(app.shopId)) ?? null;
  });
  return { ...settings, shop, shopError: documents.error };
}

export function useShopDomains(app, enabled) {
  return useScopedRead(app, {
    enabled,
    demo: demoShopDomains,
    native: (scope) => app.clients.localData.shopDomains(scope),
  });
}

const ASSETS = {
  fonts: {
    demo: (shopId) => demoFontCatalogue(shopId),
    read: 'fontCatalogue',
    refresh: 'refreshFontCatalogue',
  },
  verifications: {
    demo: (shopId, query) => demoVerificationFilesPage(shopId, query),
    read: 'verificationFilesPage',
    refresh: 'refreshVerificationFilesPage',
  },
};

// A copy pulled from Quorvane on demand: `query()` gives { offset, search }
// of a verification page (the font catalogue has none), `enabled()` whether
// it is read yet. A cache-only read
// never contacts Quorvane; `refresh` pulls the page asked for and shows
// what was stored.
export function useSettingsAsset(app, kind, query = () => ({}), enabled = () => true) {
  const spec = ASSETS[kind];
  const payload = ref(null);
  const error = ref(null);
  const forbidden = ref(false);
  const missing = ref(false);
  const loaded = ref(false);
  const loading = ref(false);
  const refreshing = ref(false);
  const refreshError = ref(null);
  let ticket = 0;
  let shownFor = null;

  const request = () => {
    if (kind === 'fonts') return {};
    const q = query();
    return { limit: VERIFICATION_PAGE_SIZE, offset: q.offset ?? 0, search: (q.search ?? '').trim() };
  };
  const requestKey = () => `${scopeKey(app)}|${JSON.stringify(request())}`;

  async function read() {
    if (!enabled()) return;
    const mine = ++ticket;
    const key = scopeKey(app);
    if (key !== shownFor) {
      payload.value = null;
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
    if (app.source === 'demo') {
      payload.value = spec.demo(app.shopId, request());
      loaded.value = true;
      return;
    }
    loading.value = true;
    try {
      const answer = await app.clients.localData[spec.read](scopeOf(app), request());
      if (mine !== ticket) return;
      payload.value = answer;
    } catch (reason) {
      if (mine !== ticket) return;
      if (isNotFetched(reason)) {
        payload.value = { value: null, fetchedAt: null };
        return;
      }
      const failure = readFailure(reason);
      missing.value = failure.missing;
      forbidden.value = failure.forbidden;
      if (failure.forbidden || failure.missing) payload.value = null;
      error.value = failure.message;
    } finally {
      if (mine === ticket) {
        loaded.value = true;
        loading.value = false;
      }
    }
  }

  async function refresh() {
    refreshError.value = null;
    if (!app.shopId || refreshing.value) return false;
    if (app.source !== 'native') {
      refreshError.value = DESKTOP_ONLY;
      return false;
    }
    const key = requestKey();
    // A read still on its way is dropped: the pull answers with the copy.
    const mine = ++ticket;
    loading.value = false;
    refreshing.value = true;
    try {
      const answer = await app.clients.localData[spec.refresh](scopeOf(app), request());
      if (key !== requestKey() || mine !== ticket) return false;
      payload.value = answer;
      error.value = null;
      forbidden.value = false;
      loaded.value = true;
      return true;
    } catch (reason) {
      const failure = readFailure(reason);
      refreshError.value = failure.message;
      // A refused pull also refuses the kept copy from then on.
      if (failure.forbidden && key === requestKey()) {
        forbidden.value = true;
        payload.value = null;
      }
      return false;
    } finally {
      refreshing.value = false;
    }
  }

  watch(() => [requestKey(), app.sync?.lastCompletedAt ?? '', enabled()], read, { immediate: true });
  const value = computed(() => payload.value?.value ?? null);
  const fetchedAt = computed(() => payload.value?.fetchedAt ?? null);
  return { payload, value, fetchedAt, error, forbidden, missing, loaded, loading, refreshing, refreshError, reload: read, refresh };
}

// The staff snapshot as last pulled, and the pull itself.
export function useStaffSnapshot(app) {
  const snapshot = ref(null);
  const error = ref(null);
  const forbidden = ref(false);
  const missing = ref(false);
  const loaded = ref(false);
  const loading = ref(false);
  const refreshing = ref(false);
  const refreshError = ref(null);
  let ticket = 0;
  let shownFor = null;

  async function read() {
    const mine = ++ticket;
    const key = scopeKey(app);
    if (key !== shownFor) {
      snapshot.value = null;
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
    if (app.source === 'demo') {
      snapshot.value = demoStaffManagement(app.shopId);
      loaded.value = true;
      return;
    }
    loading.value = true;
    try {
      const answer = await app.clients.localData.staffManagement(scopeOf(app));
      if (mine !== ticket) return;
      snapshot.value = answer;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      missing.value = failure.missing;
      forbidden.value = failure.forbidden;
      if (failure.forbidden || failure.missing) snapshot.value = null;
      error.value = failure.message;
    } finally {
      if (mine === ticket) {
        loaded.value = true;
        loading.value = false;
      }
    }
  }

  async function refresh() {
    refreshError.value = null;
    if (!app.shopId || refreshing.value) return false;
    if (app.source !== 'native') {
      refreshError.value = DESKTOP_ONLY;
      return false;
    }
    const key = scopeKey(app);
    const mine = ++ticket;
    loading.value = false;
    refreshing.value = true;
    try {
      const answer = await app.clients.localData.refreshStaffManagement(scopeOf(app));
      if (key !== scopeKey(app) || mine !== ticket) return false;
      snapshot.value = answer;
      error.value = null;
      forbidden.value = false;
      loaded.value = true;
      return true;
    } catch (reason) {
      const failure = readFailure(reason);
      refreshError.value = failure.message;
      if (failure.forbidden && key === scopeKey(app)) {
        forbidden.value = true;
        snapshot.value = null;
      }
      return false;
    } finally {
      refreshing.value = false;
    }
  }

  watch(() => scopeKey(app), read, { immediate: true });
  return { snapshot, error, forbidden, missing, loaded, loading, refreshing, refreshError, reload: read, refresh };
}
