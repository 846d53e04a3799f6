// The Customers view's reads: one page of the stored customer index, one
// customer's stored profile, the stored reviews (shared with the Products
// view's reviews), the avatar check of a selected review, and the stored
// club tiers and questions. In the demo workspace they come from the
// built-in samples. Each load is tagged with what it was made for, so a late
// answer for another shop, account, customer or page is dropped; a failed
// read keeps what the same read showed before.
import { computed, reactive, ref, watch } from 'vue';
import { readFailure } from '../products/useCatalogReads.js';
import { lastPageOffset } from '../logistics/useLogisticsReads.js';
import { PAGE_SIZES } from '../../shell/preferences.js';
import { customerRows, documentRows, reviewRows } from './customerModel.js';
import {
  demoClubs,
  demoCustomerProfile,
  demoCustomerReviews,
  demoCustomersPage,
  demoFaqs,
  demoReviewAvatar,
} from './demoCustomers.js';

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
const scopeKey = (app) => `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;
const readable = (app) => Boolean(app.shopId) && (app.source === 'demo' || app.source === 'native');

// The state every read shares: what it shows, why it shows nothing, and
// whether it is reading.
function readState() {
  return { error: ref(null), forbidden: ref(false), missing: ref(false), loaded: ref(false), loading: ref(false) };
}

function failed(state, reason, clear) {
  const failure = readFailure(reason);
  state.forbidden.value = failure.forbidden;
  // Not on this device at all (an older native side): simply not stored.
  state.missing.value = failure.missing;
  if (failure.forbidden || failure.missing) clear();
  state.error.value = failure.message;
}

// One page of the customer index, paged on the native side. The page and
// its size are kept while the view lives; another shop or account starts on
// the first page.
export function useCustomerPage(app, listKey = 'customers') {
  const rows = ref([]);
  const total = ref(0);
  const state = readState();
  const page = reactive({ offset: 0, size: null });
  let ticket = 0;
  let shownFor = null;
  let requested = null;

  const size = computed({
    get: () => {
      const value = page.size ?? app.preferences?.pageSize?.(listKey);
      return PAGE_SIZES.includes(value) ? value : PAGE_SIZES[0];
    },
    set: (value) => (page.size = value),
  });
  const offset = computed({
    get: () => page.offset,
    set: (value) => (page.offset = Number.isSafeInteger(value) && value > 0 ? value : 0),
  });
  const requestKey = () => [scopeKey(app), offset.value, size.value, app.sync?.lastCompletedAt ?? ''].join('|');

  async function load() {
    const mine = ++ticket;
    const key = scopeKey(app);
    if (key !== shownFor) {
      if (shownFor !== null) page.offset = 0;
      rows.value = [];
      total.value = 0;
      state.loaded.value = false;
    }
    shownFor = key;
    const limit = size.value;
    const start = Math.floor(offset.value / limit) * limit;
    requested = requestKey();
    state.error.value = null;
    state.forbidden.value = false;
    state.missing.value = false;
    if (!readable(app)) {
      rows.value = [];
      total.value = 0;
      state.loaded.value = true;
      return;
    }
    state.loading.value = true;
    try {
      const answer = app.source === 'demo'
        ? demoCustomersPage(app.shopId, { limit, offset: start })
        : await app.clients.localData.customersPage(scopeOf(app), { limit, offset: start });
      if (mine !== ticket) return;
      // The index shrank below the page asked for: show its last page.
      if (start > 0 && answer.items.length === 0 && start >= answer.total) {
        offset.value = lastPageOffset(answer.total, limit);
        await load();
        return;
      }
      rows.value = customerRows(answer.items);
      total.value = answer.total;
    } catch (reason) {
      if (mine !== ticket) return;
      failed(state, reason, () => {
        rows.value = [];
        total.value = 0;
      });
    } finally {
      if (mine === ticket) {
        state.loaded.value = true;
        state.loading.value = false;
      }
    }
  }

  watch(requestKey, (key) => key !== requested && load(), { immediate: true });
  return { rows, total, offset, size, ...state, reload: load };
}

// The stored profile of one customer (`customerId` a getter; null reads
// nothing). Read again after each completed sync.
export function useCustomerProfile(app, customerId) {
  const read = ref(null);
  const state = readState();
  let ticket = 0;
  let shownFor = null;

  async function load() {
    const mine = ++ticket;
    const id = customerId();
    const key = `${scopeKey(app)}|${id ?? ''}`;
    // Another customer never shows the last one's profile meanwhile.
    if (key !== shownFor) read.value = null;
    shownFor = key;
    state.error.value = null;
    state.forbidden.value = false;
    state.missing.value = false;
    if (!id || !readable(app)) {
      read.value = null;
      return;
    }
    state.loading.value = true;
    try {
      const answer = app.source === 'demo'
        ? demoCustomerProfile(app.shopId, id)
        : await app.clients.localData.customerProfile(scopeOf(app), id);
      if (mine !== ticket) return;
      read.value = answer;
    } catch (reason) {
      if (mine !== ticket) return;
      failed(state, reason, () => (read.value = null));
    } finally {
      if (mine === ticket) {
        state.loaded.value = true;
        state.loading.value = false;
      }
    }
  }

  watch(() => [scopeKey(app), customerId(), app.sync?.lastCompletedAt], load, { immediate: true });
  return { read, ...state, reload: load };
}

// Every stored review of the shop, with the count of those that could not
// be opened on this device.
export function useCustomerReviews(app, active = () => true) {
  const rows = ref([]);
  const total = ref(0);
  const unopened = ref(0);
  const state = readState();
  let ticket = 0;
  let shownFor = null;

  async function load() {
    const mine = ++ticket;
    const key = scopeKey(app);
    if (key !== shownFor) {
      rows.value = [];
      total.value = 0;
      unopened.value = 0;
      state.loaded.value = false;
    }
    shownFor = key;
    state.error.value = null;
    state.forbidden.value = false;
    state.missing.value = false;
    if (!readable(app)) {
      rows.value = [];
      state.loaded.value = true;
      return;
    }
    state.loading.value = true;
    try {
      const answer = app.source === 'demo' ? demoCustomerReviews(app.shopId) : await app.clients.localData.customerReviews(scopeOf(app));
      if (mine !== ticket) return;
      rows.value = reviewRows(answer.items);
      total.value = answer.total;
      unopened.value = answer.unopened;
    } catch (reason) {
      if (mine !== ticket) return;
      failed(state, reason, () => {
        rows.value = [];
        total.value = 0;
        unopened.value = 0;
      });
    } finally {
      if (mine === ticket) {
        state.loaded.value = true;
        state.loading.value = false;
      }
    }
  }

  // Only while the reviews are on screen; again after each completed sync.
  watch(() => (active() ? [scopeKey(app), app.sync?.lastCompletedAt] : null), (key) => key && load(), { immediate: true });
  return { rows, total, unopened, ...state, reload: load };
}

// Whether the selected review's avatar may be replaced, and the stored
// state a replacement must name (`reviewId` a getter; null reads nothing).
export function useReviewAvatar(app, reviewId) {
  const view = ref(null);
  const error = ref(null);
  const loading = ref(false);
  let ticket = 0;

  async function load() {
    const mine = ++ticket;
    const id = reviewId();
    view.value = null;
    error.value = null;
    if (!id || !readable(app)) return;
    loading.value = true;
    try {
      const answer = app.source === 'demo' ? demoReviewAvatar(app.shopId, id) : await app.clients.localData.reviewAvatar(scopeOf(app), id);
      if (mine !== ticket) return;
      view.value = answer;
    } catch (reason) {
      if (mine !== ticket) return;
      error.value = readFailure(reason).message ?? 'The saved reviewer avatar could not be read.';
    } finally {
      if (mine === ticket) loading.value = false;
    }
  }

  watch(() => [scopeKey(app), reviewId(), app.sync?.lastCompletedAt], load, { immediate: true });
  return { view, error, loading, reload: load };
}

const DEMO_DOCUMENTS = { clubs: () => demoClubs(), faqs: (shopId) => demoFaqs(shopId) };

// The stored records of one canonical resource ("clubs" or "faqs"), read
// while `active()` holds; club tiers are keyed by their level.
export function useStoredDocuments(app, resource, { key = 'id', active = () => true } = {}) {
  const rows = ref([]);
  const unopened = ref(0);
  const state = readState();
  let ticket = 0;
  let shownFor = null;

  async function load() {
    const mine = ++ticket;
    const scope = scopeKey(app);
    if (scope !== shownFor) {
      rows.value = [];
      unopened.value = 0;
      state.loaded.value = false;
    }
    shownFor = scope;
    state.error.value = null;
    state.forbidden.value = false;
    state.missing.value = false;
    if (!readable(app)) {
      rows.value = [];
      state.loaded.value = true;
      return;
    }
    state.loading.value = true;
    try {
      const answer = app.source === 'demo'
        ? DEMO_DOCUMENTS[resource](app.shopId)
        : await app.clients.localData.canonicalDocuments(scopeOf(app), resource);
      if (mine !== ticket) return;
      rows.value = documentRows(answer.items, { key });
      unopened.value = answer.unopened ?? 0;
    } catch (reason) {
      if (mine !== ticket) return;
      failed(state, reason, () => {
        rows.value = [];
        unopened.value = 0;
      });
    } finally {
      if (mine === ticket) {
        state.loaded.value = true;
        state.loading.value = false;
      }
    }
  }

  watch(() => (active() ? [scopeKey(app), app.sync?.lastCompletedAt] : null), (k) => k && load(), { immediate: true });
  return { rows, unopened, ...state, reload: load };
}
