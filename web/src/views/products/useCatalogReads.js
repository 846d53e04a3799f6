// The Products view's own reads besides the product list (which the
// workspace holds): the shop's categories and one product's stored detail.
// In the demo workspace they come from the built-in sample records. Each
// load is tagged with the scope it was made for, so a late answer for
// another shop, account or product is dropped.
import { ref, watch } from 'vue';
import { demoCategories, demoProductDetail } from './demoCatalog.js';

// A native side that does not have the read yet answers "Command … not
// found": the data is then simply not on this device.
const NOT_BUILT = /^Command "?[a-z0-9_]+"? not found$/;

export function readFailure(reason) {
  const message = typeof reason?.message === 'string' && reason.message ? reason.message : 'The local data could not be read.';
  if (NOT_BUILT.test(message)) return { missing: true, forbidden: false, message: null };
  const code = typeof reason?.code === 'string' ? reason.code : null;
  return { missing: false, forbidden: code === 'sync_forbidden', message };
}

function scopeKey(app) {
  return `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;
}

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });

export function useCategories(app) {
  const rows = ref([]);
  // The read answered only the first part of a very large category list.
  const truncated = ref(false);
  const error = ref(null);
  const forbidden = ref(false);
  const loading = ref(false);
  let ticket = 0;

  async function load() {
    const mine = ++ticket;
    error.value = null;
    forbidden.value = false;
    truncated.value = false;
    if (!app.shopId) {
      rows.value = [];
      return;
    }
    if (app.source === 'demo') {
      rows.value = demoCategories(app.shopId);
      return;
    }
    if (app.source !== 'native') {
      rows.value = [];
      return;
    }
    loading.value = true;
    try {
      const answer = await app.clients.localData.categories(scopeOf(app));
      if (mine !== ticket) return;
      rows.value = answer.items;
      truncated.value = answer.itemsTruncated === true;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      rows.value = [];
      forbidden.value = failure.forbidden;
      error.value = failure.message;
    } finally {
      if (mine === ticket) loading.value = false;
    }
  }

  // Again for another shop, and after each completed sync (it may have
  // brought categories).
  watch(() => [scopeKey(app), app.sync.lastCompletedAt], load, { immediate: true });
  return { rows, truncated, error, forbidden, loading, reload: load };
}

// `productId` is a ref (or getter) of the selected product's id.
export function useProductDetail(app, productId) {
  const detail = ref(null);
  const error = ref(null);
  // True once the native side said it has no detail read at all.
  const unavailable = ref(false);
  const loading = ref(false);
  let ticket = 0;

  async function load() {
    const mine = ++ticket;
    const id = typeof productId === 'function' ? productId() : productId.value;
    error.value = null;
    unavailable.value = false;
    if (!id || !app.shopId) {
      detail.value = null;
      return;
    }
    if (app.source === 'demo') {
      detail.value = demoProductDetail(app.shopId, id);
      return;
    }
    if (app.source !== 'native') {
      detail.value = null;
      return;
    }
    loading.value = true;
    try {
      const answer = await app.clients.localData.productDetail(scopeOf(app), id);
      if (mine !== ticket) return;
      detail.value = answer.product ?? null;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      detail.value = null;
      error.value = failure.message;
      unavailable.value = failure.missing;
    } finally {
      if (mine === ticket) loading.value = false;
    }
  }

  watch(() => [scopeKey(app), typeof productId === 'function' ? productId() : productId.value, app.sync.lastCompletedAt], load, { immediate: true });
  return { detail, error, unavailable, loading, reload: load };
}
