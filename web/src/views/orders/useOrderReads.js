// The Orders view's own reads (the order list itself is the workspace's):
// the stored return requests, and the order details only the platform holds
// (read on demand through the operation catalogue). In the demo workspace
// the returns come from the built-in samples. Each load is tagged with what
// it was made for, so a late answer for another shop, account or order is
// dropped; a failed read keeps the rows shown before.
import { ref, watch } from 'vue';
import { readFailure } from '../products/useCatalogReads.js';

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
const scopeKey = (app) => `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;

// The stored return requests of the shop.
export function useOrderReturns(app, demoReturns) {
  const items = ref([]);
  const error = ref(null);
  const forbidden = ref(false);
  const missing = ref(false);
  const loaded = ref(false);
  let ticket = 0;

  async function load() {
    const mine = ++ticket;
    error.value = null;
    if (!app.shopId || (app.source !== 'demo' && app.source !== 'native')) {
      items.value = [];
      loaded.value = true;
      return;
    }
    if (app.source === 'demo') {
      items.value = demoReturns(app.shopId);
      loaded.value = true;
      return;
    }
    try {
      const answer = await app.clients.localData.operations(scopeOf(app), { kind: 'basket-item-returns' });
      if (mine !== ticket) return;
      items.value = answer.items;
      forbidden.value = false;
      missing.value = false;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      missing.value = failure.missing;
      forbidden.value = failure.forbidden;
      if (failure.forbidden || failure.missing) items.value = [];
      error.value = failure.message;
    } finally {
      if (mine === ticket) loaded.value = true;
    }
  }

  watch(() => [scopeKey(app), app.sync?.lastCompletedAt, app.openings?.orders], load, { immediate: true });
  return { items, error, forbidden, missing, loaded, reload: load };
}

// A platform read of one order, run when asked: { state, result, error }
// per read name; the answer of another order is dropped.
export function useOrderDetailReads(app, orderRef) {
  const reads = ref({});
  let forOrder = null;

  function reset() {
    reads.value = {};
    forOrder = orderRef()?.id ?? null;
  }

  async function run(name, spec) {
    const order = orderRef();
    if (!order) return;
    const id = order.id;
    reads.value = { ...reads.value, [name]: { state: 'loading', result: null, error: null } };
    try {
      app.requireDesktop();
      const params = { shop_id: app.shopId, basket_id: String(id), ...(spec.params ? spec.params(order) : {}) };
      const answer = await app.clients.api.execute(
        { operation: spec.operation, params, expectedAccountId: app.accountId ?? undefined, body: {} },
        { label: spec.label },
      );
      if (forOrder !== id) return;
      reads.value = { ...reads.value, [name]: { state: 'ready', result: answer.result, error: null } };
    } catch (reason) {
      if (forOrder !== id) return;
      reads.value = { ...reads.value, [name]: { state: 'failed', result: null, error: reason?.message ?? 'The request to Quorvane failed.' } };
    }
  }

  watch(() => orderRef()?.id ?? null, reset, { immediate: true });
  return { reads, run };
}
