// The Content view's reads: one list of one content kind of the active shop,
// and the stored document of one record. In the demo workspace they come
// from the built-in samples. Each load is tagged with the scope it was made
// for, so a late answer for another shop, account, kind or record is
// dropped; a failed read keeps the rows the same list showed before.
import { ref, watch } from 'vue';
import { readFailure } from '../products/useCatalogReads.js';
import { demoContentList, demoMenuDocument, demoPageDocument, demoPopupDocument } from './demoContent.js';

const scopeOf = (app) => ({ expectedAccountId: app.accountId, shopId: app.shopId });
const scopeKey = (app) => `${app.source}|${app.accountId ?? ''}|${app.shopId ?? ''}`;
const valueOf = (source) => (typeof source === 'function' ? source() : source?.value ?? source);

// `kind` is a content kind or a ref/getter of one.
export function useContentList(app, kind) {
  const items = ref([]);
  const error = ref(null);
  const forbidden = ref(false);
  // The demo says a list was never synced; natively the sync snapshot does.
  const unsynced = ref(false);
  const loaded = ref(false);
  const loading = ref(false);
  let ticket = 0;
  let shownFor = null;

  async function load() {
    const mine = ++ticket;
    const which = valueOf(kind);
    const key = `${scopeKey(app)}|${which}`;
    if (key !== shownFor) {
      items.value = [];
      loaded.value = false;
    }
    shownFor = key;
    error.value = null;
    forbidden.value = false;
    unsynced.value = false;
    if (!app.shopId || !which || (app.source !== 'demo' && app.source !== 'native')) {
      items.value = [];
      loaded.value = true;
      return;
    }
    if (app.source === 'demo') {
      const answer = demoContentList(app.shopId, which);
      items.value = answer.items ?? [];
      forbidden.value = answer.forbidden === true;
      unsynced.value = answer.unsynced === true;
      error.value = answer.error ?? null;
      loaded.value = true;
      return;
    }
    loading.value = true;
    try {
      const answer = await app.clients.localData.content(scopeOf(app), { kind: which });
      if (mine !== ticket) return;
      items.value = answer.items;
    } catch (reason) {
      if (mine !== ticket) return;
      const failure = readFailure(reason);
      forbidden.value = failure.forbidden;
      if (failure.forbidden) items.value = [];
      error.value = failure.message;
    } finally {
      if (mine === ticket) {
        loading.value = false;
        loaded.value = true;
      }
    }
  }

  // Again for another shop or kind, and after each completed sync.
  watch(() => [scopeKey(app), valueOf(kind), app.sync?.lastCompletedAt], load, { immediate: true });
  return { items, error, forbidden, unsynced, loaded, loading, reload: load };
}

const DOCUMENT_READS = {
  page: { demo: demoPageDocument, native: (app, id) => app.clients.localData.pageDocument(scopeOf(app), id) },
  popup: { demo: demoPopupDocument, native: (app, id) => app.clients.localData.popupDocument(scopeOf(app), id) },
  // Menus have no document read of their own: their canonical record is it.
  menu: { demo: demoMenuDocument, native: (app, id) => app.clients.localData.canonicalDocument(scopeOf(app), 'menus', id) },
};

// `which` is 'page', 'popup' or 'menu'; `id` a ref/getter of the record id.
export function useContentDocument(app, which, id) {
  const state = ref(null);
  const document = ref(null);
  const error = ref(null);
  const loading = ref(false);
  let ticket = 0;

  async function load() {
    const mine = ++ticket;
    const recordId = valueOf(id);
    const read = DOCUMENT_READS[which];
    error.value = null;
    state.value = null;
    document.value = null;
    if (!recordId || !app.shopId || !read || (app.source !== 'demo' && app.source !== 'native')) return;
    if (app.source === 'demo') {
      const answer = read.demo(app.shopId, recordId);
      state.value = answer.state;
      document.value = answer.document;
      return;
    }
    loading.value = true;
    try {
      const answer = await read.native(app, recordId);
      if (mine !== ticket) return;
      state.value = answer.state;
      document.value = answer.document ?? null;
    } catch (reason) {
      if (mine !== ticket) return;
      error.value = readFailure(reason).message ?? 'The stored record could not be read.';
    } finally {
      if (mine === ticket) loading.value = false;
    }
  }

  watch(() => [scopeKey(app), valueOf(id), app.sync?.lastCompletedAt], load, { immediate: true });
  return { state, document, error, loading, reload: load };
}
