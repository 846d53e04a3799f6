// The product workbench's reads: the stored workspace sections, one
// article, the media copy (and its refresh), the statistics of a window and
// the shop's vendor offers. In the demo workspace they come from the sample
// records. Every load is tagged with its scope and arguments, so a late
// answer for another shop, product, article or window is dropped.
import { ref, watch } from 'vue';
import { readFailure } from './useCatalogReads.js';
import {
  demoProductArticle,
  demoProductData,
  demoProductMedia,
  demoProductWorkspace,
  demoVendorOffers,
  DEMO_VENDOR_NAMES,
} from './demoWorkbench.js';

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
const scopeKey = (app) => `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;

// One read of the workbench. `args` returns the read's arguments (or null
// when there is nothing to read); `native` and `demo` answer them.
// `reloadOnSync` reads again after each completed sync.
export function useRead(app, { args, native, demo, reloadOnSync = true }) {
  const data = ref(null);
  const error = ref(null);
  const forbidden = ref(false);
  // The native side has no such read (an older build): nothing to show.
  const missing = ref(false);
  const loading = ref(false);
  let ticket = 0;

  async function load() {
    const mine = ++ticket;
    const input = args();
    error.value = null;
    forbidden.value = false;
    missing.value = false;
    if (input == null || !app.shopId || (app.source !== 'demo' && app.source !== 'native')) {
      data.value = null;
      loading.value = false;
      return;
    }
    loading.value = true;
    try {
      const answer = app.source === 'demo' ? await demo(app.shopId, input) : await native(scopeOf(app), input);
      if (mine !== ticket) return;
      data.value = answer;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      data.value = null;
      error.value = failure.message;
      forbidden.value = failure.forbidden;
      missing.value = failure.missing;
    } finally {
      if (mine === ticket) loading.value = false;
    }
  }

  watch(
    () => [scopeKey(app), JSON.stringify(args() ?? null), reloadOnSync ? app.sync.lastCompletedAt : null],
    load,
    { immediate: true },
  );
  return { data, error, forbidden, missing, loading, reload: load };
}

export function useProductWorkspace(app, productId) {
  return useRead(app, {
    args: () => (productId() ? { productId: productId() } : null),
    native: (scope, { productId: id }) => app.clients.localData.productWorkspace(scope, id),
    demo: (shopId, { productId: id }) => demoProductWorkspace(shopId, id),
  });
}

export function useProductArticle(app, productId, articleId) {
  return useRead(app, {
    args: () => (productId() && articleId() ? { productId: productId(), articleId: articleId() } : null),
    native: (scope, a) => app.clients.localData.productArticle(scope, a.productId, a.articleId),
    demo: (shopId, a) => demoProductArticle(shopId, a.productId, a.articleId),
  });
}

// The media copy is refreshed on demand, not by sync, so it is read again
// only after a refresh.
export function useProductMedia(app, productId, enabled) {
  const read = useRead(app, {
    args: () => (enabled() && productId() ? { productId: productId() } : null),
    native: (scope, { productId: id }) => app.clients.localData.productMedia(scope, id),
    demo: (shopId, { productId: id }) => demoProductMedia(shopId, id),
    reloadOnSync: false,
  });
  const refreshing = ref(false);
  const refreshError = ref(null);
  async function refresh() {
    const id = productId();
    if (!id || refreshing.value) return;
    refreshError.value = null;
    if (app.source !== 'native') {
      refreshError.value = 'Refreshing media is available only in the desktop application.';
      return;
    }
    refreshing.value = true;
    try {
      await app.clients.localData.refreshProductMedia(scopeOf(app), id);
      if (productId() === id) await read.reload();
    } catch (reason) {
      if (productId() === id) refreshError.value = reason?.message ?? String(reason);
    } finally {
      refreshing.value = false;
    }
  }
  return { ...read, refresh, refreshing, refreshError };
}

export function useProductData(app, productId, window) {
  return useRead(app, {
    args: () => (productId() && window() ? { productId: productId(), ...window() } : null),
    native: (scope, a) => app.clients.localData.productDataRange(scope, a.productId, { from: a.from, to: a.to }),
    demo: (shopId, a) => demoProductData(shopId, a.productId, { from: a.from, to: a.to }),
  });
}

export function useVendorOffers(app, enabled) {
  return useRead(app, {
    args: () => (enabled() ? {} : null),
    native: (scope) => app.clients.localData.vendorOffers(scope),
    demo: (shopId) => demoVendorOffers(shopId),
  });
}

// The shop's marketplace vendors as stored (`local_vendors`), for naming
// the vendors of offers and prices; read while `enabled()`.
export function useVendors(app, enabled) {
  return useRead(app, {
    args: () => (enabled() ? {} : null),
    native: (scope) => app.clients.localData.vendors(scope),
    demo: () => ({ vendors: Object.entries(DEMO_VENDOR_NAMES).map(([id, name]) => ({ id, name })), vendorsTruncated: false }),
  });
}

// A vendor's name: the business name of a business vendor, else its name;
// a vendor not stored on this device keeps its number.
export function vendorLabel(vendors, id) {
  const vendor = (Array.isArray(vendors) ? vendors : []).find((v) => String(v?.id) === String(id));
  const business = vendor?.isBusiness && typeof vendor.businessName === 'string' ? vendor.businessName.trim() : '';
  const name = typeof vendor?.name === 'string' ? vendor.name.trim() : '';
  return business || name || `Vendor #${id}`;
}
