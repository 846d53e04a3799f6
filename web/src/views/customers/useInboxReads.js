// The Customers view's reads of the copies pulled from Quorvane on demand:
// one filtered page of the saved comments or conversations, one comment
// with its article and product (fetched when it is opened), one
// conversation's thread, and the review sources. A copy that was never
// pulled is pulled once by itself; the refresh buttons pull it again. A
// failed pull keeps the older copy shown. Each load is tagged with what it
// was made for, so a late answer for another shop, account, record or
// query is dropped. In the demo workspace the reads come from the samples.
import { ref, watch } from 'vue';
import { readFailure } from '../products/useCatalogReads.js';
import { lastPageOffset } from '../logistics/useLogisticsReads.js';
import { DESKTOP_ONLY, inboxFailure, inboxQuery, inboxRows, sourceRows } from './inboxModel.js';
import { demoComment, demoContact, demoInboxPage, demoReviewSources } from './demoInbox.js';

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
const scopeKey = (app) => `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;
const usable = (app) => Boolean(app.shopId) && (app.source === 'demo' || app.source === 'native');

const CLIENT = {
  comments: { list: 'customerComments', one: 'customerComment', refresh: 'refreshCustomerComments', refreshOne: 'refreshCustomerComment' },
  contacts: { list: 'customerContacts', one: 'customerContact', refresh: 'refreshCustomerContacts' },
};

// One page of a saved inbox kind ("comments" or "contacts"). `query()`
// gives the filters with `limit` and `offset`; `active()` whether the list
// is on screen (a hidden list reads nothing); `setOffset` moves the page
// when the copy shrank below it.
export function useInboxList(app, kind, { query, active, setOffset = () => {} }) {
  const rows = ref([]);
  const page = ref(null);
  const error = ref(null);
  const forbidden = ref(false);
  const missing = ref(false);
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
      rows.value = [];
      page.value = null;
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
    const q = inboxQuery(kind, query());
    loading.value = true;
    try {
      const answer = app.source === 'demo'
        ? demoInboxPage(kind, app.shopId, q)
        : await app.clients.localData[CLIENT[kind].list](scopeOf(app), q);
      if (mine !== ticket) return;
      // The copy shrank below the page asked for: show its last page.
      if (q.offset > 0 && answer.items.length === 0 && q.offset >= answer.total && answer.total > 0) {
        setOffset(lastPageOffset(answer.total, q.limit));
        return;
      }
      rows.value = inboxRows(answer.items);
      page.value = answer;
      loaded.value = true;
      // A copy never pulled is pulled once by itself.
      if (app.source === 'native' && answer.revision == null && answer.cachedTotal === 0 && !pulledOnce.has(key)) {
        pulledOnce.add(key);
        await refresh();
      }
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      const worded = inboxFailure(kind, reason, { kept: rows.value.length > 0 });
      missing.value = failure.missing;
      forbidden.value = worded.forbidden;
      // A removed grant empties the list; any other failure keeps the
      // rows shown before.
      if (worded.forbidden || failure.missing) {
        rows.value = [];
        page.value = null;
      }
      error.value = failure.missing ? null : worded.text;
      loaded.value = true;
    } finally {
      if (mine === ticket) loading.value = false;
    }
  }

  // Pulls the copy again, then reads the page; true when the pull stored
  // a new copy.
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
      await app.clients.localData[CLIENT[kind].refresh](scopeOf(app));
      if (key !== scopeKey(app)) return false;
      refreshing.value = false;
      await read();
      return true;
    } catch (reason) {
      if (key !== scopeKey(app)) return false;
      const worded = inboxFailure(kind, reason, { kept: rows.value.length > 0 });
      if (worded.forbidden) {
        forbidden.value = true;
        rows.value = [];
        page.value = null;
      }
      refreshError.value = worded.text;
      return false;
    } finally {
      refreshing.value = false;
    }
  }

  watch(
    () => (active() ? JSON.stringify([scopeKey(app), inboxQuery(kind, query())]) : null),
    (key) => key && read(),
    { immediate: true },
  );
  return { rows, page, error, forbidden, missing, loaded, loading, refreshing, refreshError, reload: read, refresh };
}

// The opened comment: the list row at once, then its article and product
// fetched from Quorvane. When the fetch fails the saved comment is read
// (with a context fetched before, if it still matches). `id()` and
// `revision()` are getters; a new copy reads the comment again.
export function useCommentDetail(app, id, revision) {
  const record = ref(null);
  const answer = ref(null);
  const error = ref(null);
  const loading = ref(false);
  let ticket = 0;

  async function load() {
    const mine = ++ticket;
    const commentId = id();
    record.value = null;
    answer.value = null;
    error.value = null;
    if (!commentId || !usable(app)) return;
    loading.value = true;
    try {
      if (app.source === 'demo') {
        answer.value = demoComment(app.shopId, commentId);
      } else {
        try {
          answer.value = await app.clients.localData.refreshCustomerComment(scopeOf(app), commentId);
        } catch (reason) {
          if (mine !== ticket) return;
          error.value = inboxFailure('comments', reason).text;
          answer.value = await app.clients.localData.customerComment(scopeOf(app), commentId);
        }
      }
      if (mine !== ticket) return;
      record.value = answer.value?.record ?? null;
    } catch (reason) {
      if (mine !== ticket) return;
      error.value ??= inboxFailure('comments', reason).text;
    } finally {
      if (mine === ticket) loading.value = false;
    }
  }

  watch(() => [scopeKey(app), id(), revision()], load, { immediate: true });
  return { record, answer, error, loading, reload: load };
}

// The opened conversation with its messages, read from the saved copy.
export function useContactThread(app, id, revision) {
  const record = ref(null);
  const answer = ref(null);
  const error = ref(null);
  const loading = ref(false);
  let ticket = 0;

  async function load() {
    const mine = ++ticket;
    const contactId = id();
    error.value = null;
    if (!contactId || !usable(app)) {
      record.value = null;
      answer.value = null;
      return;
    }
    loading.value = true;
    try {
      const read = app.source === 'demo' ? demoContact(app.shopId, contactId) : await app.clients.localData.customerContact(scopeOf(app), contactId);
      if (mine !== ticket) return;
      answer.value = read;
      record.value = read.record ?? null;
    } catch (reason) {
      if (mine !== ticket) return;
      // The thread shown before stays; the failure is said above it.
      error.value = inboxFailure('contacts', reason).text;
    } finally {
      if (mine === ticket) loading.value = false;
    }
  }

  watch(() => [scopeKey(app), id()], () => {
    record.value = null;
    answer.value = null;
  });
  watch(() => [scopeKey(app), id(), revision()], load, { immediate: true });
  return { record, answer, error, loading, reload: load };
}

// The shop's review sources. A pull answers the same view a read does, so
// the panel shows the pull's answer and never reads the copy while its own
// pull is running (a read of a copy being denied would deny it again).
export function useReviewSources(app, active, now = () => Date.now()) {
  const view = ref(null);
  const rows = ref([]);
  const error = ref(null);
  const forbidden = ref(false);
  const missing = ref(false);
  const loaded = ref(false);
  const loading = ref(false);
  const refreshing = ref(false);
  const refreshError = ref(null);
  const pulledOnce = new Set();
  let ticket = 0;
  let shownFor = null;
  // The scope whose pull is running: that scope is not read meanwhile;
  // another shop's copy is.
  let pullingFor = null;

  function show(answer) {
    view.value = answer;
    rows.value = sourceRows(answer.items);
  }

  async function read() {
    const key = scopeKey(app);
    if (pullingFor === key) return;
    const mine = ++ticket;
    if (key !== shownFor) {
      view.value = null;
      rows.value = [];
      loaded.value = false;
      refreshError.value = null;
      refreshing.value = false;
    }
    shownFor = key;
    error.value = null;
    forbidden.value = false;
    missing.value = false;
    if (!usable(app)) {
      loaded.value = true;
      return;
    }
    loading.value = true;
    try {
      const answer = app.source === 'demo' ? demoReviewSources(app.shopId, now()) : await app.clients.localData.reviewSources(scopeOf(app));
      if (mine !== ticket) return;
      show(answer);
      loaded.value = true;
      if (app.source === 'native' && answer.revision == null && answer.refreshedAt == null && !pulledOnce.has(key)) {
        pulledOnce.add(key);
        loading.value = false;
        await refresh();
      }
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      const worded = inboxFailure('sources', reason, { kept: rows.value.length > 0 });
      missing.value = failure.missing;
      forbidden.value = worded.forbidden;
      if (worded.forbidden || failure.missing) {
        view.value = null;
        rows.value = [];
      }
      error.value = failure.missing ? null : worded.text;
      loaded.value = true;
    } finally {
      if (mine === ticket) loading.value = false;
    }
  }

  async function refresh() {
    refreshError.value = null;
    const key = scopeKey(app);
    if (!app.shopId || pullingFor === key) return false;
    if (app.source !== 'native') {
      refreshError.value = DESKTOP_ONLY;
      return false;
    }
    // A read still on its way is dropped: the pull's answer replaces it.
    ticket += 1;
    loading.value = false;
    refreshing.value = true;
    pullingFor = key;
    try {
      const answer = await app.clients.localData.refreshReviewSources(scopeOf(app));
      if (key !== scopeKey(app)) return false;
      show(answer);
      error.value = null;
      forbidden.value = false;
      loaded.value = true;
      return true;
    } catch (reason) {
      if (key !== scopeKey(app)) return false;
      const worded = inboxFailure('sources', reason, { kept: rows.value.length > 0 });
      if (worded.forbidden) {
        forbidden.value = true;
        view.value = null;
        rows.value = [];
      }
      refreshError.value = worded.text;
      loaded.value = true;
      return false;
    } finally {
      if (pullingFor === key) {
        pullingFor = null;
        refreshing.value = false;
      }
    }
  }

  watch(() => (active() ? scopeKey(app) : null), (key) => key && read(), { immediate: true });
  return { view, rows, error, forbidden, missing, loaded, loading, refreshing, refreshError, reload: read, refresh };
}
