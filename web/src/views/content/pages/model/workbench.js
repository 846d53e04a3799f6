// The page workbench's controller: it reads one page from the local mirror,
// keeps a draft beside the saved copy, and sends changes to the platform one
// at a time, after which it syncs the pages resource and reads the page
// again. Every read and change is tagged with the workbench's generation and
// the account, shop and page it began for; an answer for anything else is
// dropped, so switching pages mid-save can never write into the new page.
//
// Everything outside is injected (see createPageWorkbench), so the whole
// sequence is checked with plain fakes.
import { reactive, watch } from 'vue';
import { buildPatch, dirtyParts, pageToDraft, readStoredContent, rebase } from './draft.js';
import { buildSaveBody, checkUpload, duplicateBody } from './saveBody.js';
import { exportLanding, importLanding, landingLoadedNote } from './landingFile.js';
import { createWriteRefresh, REFRESH_DONE, REFRESH_SYNCING } from '../../../shared/writeRefresh.js';

export const PAGE_WRITE_SCOPE = 'backoffice:page:write';
export const HOME_TARGETS = Object.freeze(['shop', 'blog', 'map', 'velmora', 'tavix', 'community']);

export const WORKBENCH_TEXTS = Object.freeze({
  previewRead: 'The page document is read from the native local database and is not simulated in browser preview.',
  readFailed: 'The page could not be read.',
  notOpen: 'Open the saved page before changing it.',
  desktopOnly: 'This action is available only in the desktop application.',
  offline: 'You are offline. Reconnect to change this page.',
  noScope: 'This account has not allowed page changes. Sign in again to grant permission.',
  busy: 'Another change to this page is still running.',
  saved: 'Saved on Quorvane. The local copy is catching up.',
  notConfirmed: 'Saved on Quorvane. A fresh local copy is not confirmed yet. Use Sync & activity, then reopen this page.',
  refreshFailed: 'Saved on Quorvane, but the local copy could not be refreshed. Use Sync & activity, then reopen this page.',
  unconfirmedSave: 'Quorvane did not confirm the requested page.',
  unconfirmedCreate: 'Quorvane did not confirm the page.',
  saveFailed: 'The page could not be saved.',
  createFailed: 'The page could not be created.',
  deleteFailed: 'The page could not be deleted.',
  homeFailed: 'The home page could not be set.',
  filesFailed: 'The page files could not be read.',
  homeTarget: 'Choose this page or one of the built-in home pages.',
  duplicated: 'A copy of this page was created on Quorvane.',
  deleted: 'The page was deleted on Quorvane.',
  homeSet: 'The home page was set on Quorvane.',
});

const UPLOAD_FAILURES = {
  cover: 'The cover image could not be uploaded.',
  image: 'The image could not be uploaded.',
  video: 'The video could not be uploaded.',
};

const clone = (value) => (value == null ? value : JSON.parse(JSON.stringify(value)));
const refused = (error) => ({ ok: false, error });

// The id an answer names for the page it wrote.
function answeredId(result) {
  const candidates = [result?.id, result?.page_id, result?.page?.id, result?.data?.id];
  const found = candidates.find((value) => (typeof value === 'string' && value.trim() !== '') || Number.isSafeInteger(value));
  return found === undefined ? null : String(found).trim();
}

// The stored path an upload answered with.
function answeredPath(result) {
  if (typeof result === 'string') return result;
  const found = [result?.path, result?.url, result?.file, result?.image, result?.video].find((v) => typeof v === 'string' && v !== '');
  return found ?? null;
}

async function fileBase64(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(binary);
}

// deps (all but readPage and environment may be left out when unused):
//   readPage({accountId, shopId, pageId}) -> Promise of the local page
//     document answer {state: 'ready'|'missing'|'unopened', document}
//   environment() -> {native: boolean, online: boolean, scopes: string[] | null}
//   execute({operation, params, body}) -> Promise of {result}; rejects with
//     an Error on a platform failure
//   upload({operation, params, fileName, contentBase64}) -> Promise of {result}
//   syncResource(resource) -> Promise of {completed: boolean,
//     checkpointAdvanced: boolean} once the run carrying it has ended;
//     rejects when the sync could not run
//   readBase64(file) -> Promise of the file's base64 text (default: read
//     through file.arrayBuffer())
//   now() -> milliseconds (default Date.now)
export function createPageWorkbench(deps) {
  const now = deps.now ?? (() => Date.now());
  const readBase64 = deps.readBase64 ?? fileBase64;

  const state = reactive({
    phase: 'idle',
    error: null,
    scope: null,
    page: null,
    saved: null,
    draft: null,
    issues: [],
    busy: null,
    note: null,
    failure: null,
    failureDetail: null,
    deleted: false,
  });

  let generation = 0;
  let disposed = false;

  const tagOf = () => ({ generation, ...state.scope });
  const isCurrent = (tag) =>
    !disposed && tag.generation === generation && state.scope !== null &&
    tag.accountId === state.scope.accountId && tag.shopId === state.scope.shopId && tag.pageId === state.scope.pageId;

  function environmentReason() {
    const env = deps.environment?.() ?? {};
    if (env.native !== true) return WORKBENCH_TEXTS.desktopOnly;
    if (env.online === false) return WORKBENCH_TEXTS.offline;
    if (!Array.isArray(env.scopes) || !env.scopes.includes(PAGE_WRITE_SCOPE)) return WORKBENCH_TEXTS.noScope;
    return null;
  }

  // Why a change cannot start now, or null.
  function changeReason({ lock = true } = {}) {
    // Where no change can run at all (browser preview, offline, no write
    // right) that is said first: opening the page would not help.
    const reason = environmentReason();
    if (reason) return reason;
    if (state.phase !== 'ready' || !state.saved) return WORKBENCH_TEXTS.notOpen;
    if (lock && state.busy) return WORKBENCH_TEXTS.busy;
    return null;
  }

  function takeDocument(document) {
    state.page = document;
    state.saved = pageToDraft(document);
    state.issues = readStoredContent(document?.content).issues;
  }

  const read = (tag) => deps.readPage({ accountId: tag.accountId, shopId: tag.shopId, pageId: tag.pageId });

  // Reads the page for a (new) scope; the draft starts as the saved copy.
  async function open(scope) {
    generation += 1;
    state.scope = { accountId: scope.accountId, shopId: scope.shopId, pageId: String(scope.pageId ?? '').trim() };
    Object.assign(state, {
      phase: 'loading', error: null, page: null, saved: null, draft: null, issues: [],
      busy: null, note: null, failure: null, failureDetail: null, deleted: false,
    });
    const tag = tagOf();
    if (deps.environment?.().native !== true) {
      state.phase = 'error';
      state.error = WORKBENCH_TEXTS.previewRead;
      return state.phase;
    }
    try {
      const answer = await read(tag);
      if (!isCurrent(tag)) return null;
      if (answer?.state === 'ready') {
        takeDocument(answer.document);
        state.draft = clone(state.saved);
      }
      state.phase = ['ready', 'missing', 'unopened'].includes(answer?.state) ? answer.state : 'error';
      if (state.phase === 'error') state.error = WORKBENCH_TEXTS.readFailed;
    } catch (error) {
      if (!isCurrent(tag)) return null;
      state.phase = 'error';
      state.error = error?.message || WORKBENCH_TEXTS.readFailed;
    }
    return state.phase;
  }

  // A newer saved copy becomes the base and the merchant's edits stay on top.
  function takeNewerCopy(document) {
    const oldSaved = state.saved;
    const draft = state.draft;
    takeDocument(document);
    state.draft = oldSaved && draft ? rebase(oldSaved, state.saved, draft) : clone(state.saved);
  }

  // Reads the page again without dropping the draft. Answers whether the
  // page read as ready, or null when the workbench moved on meanwhile.
  async function reread(tag) {
    const answer = await read(tag);
    if (!isCurrent(tag)) return null;
    if (answer?.state !== 'ready') return false;
    takeNewerCopy(answer.document);
    return true;
  }

  async function refresh() {
    if (state.phase !== 'ready') return false;
    const tag = tagOf();
    try {
      return (await reread(tag)) === true;
    } catch {
      return false;
    }
  }

  function setDraft(draft) {
    if (!state.draft) return;
    state.draft = draft;
  }

  function setSettings(field, value) {
    if (!state.draft) return;
    state.draft = { ...state.draft, settings: { ...state.draft.settings, [field]: value } };
  }

  function setContent(content) {
    if (state.draft) state.draft = { ...state.draft, content };
  }

  function setCss(css) {
    if (state.draft) state.draft = { ...state.draft, css };
  }

  function setSeo(seo) {
    if (state.draft) state.draft = { ...state.draft, seo };
  }

  function discard() {
    if (!state.saved) return;
    state.draft = clone(state.saved);
    state.failure = null;
    state.failureDetail = null;
  }

  const dirty = () => (state.saved && state.draft ? dirtyParts(state.saved, state.draft) : []);

  function fail(text, error) {
    state.failure = text;
    state.failureDetail = error?.message && error.message !== text ? error.message : null;
    return refused(text);
  }

  // Runs one platform change: the reason check, the lock, the tag and the
  // failure text. `send` does the work and answers the change's outcome.
  async function change(kind, failureText, send, { lock = true } = {}) {
    const reason = changeReason({ lock });
    if (reason) return refused(reason);
    const tag = tagOf();
    if (lock) state.busy = kind;
    state.failure = null;
    state.failureDetail = null;
    try {
      return await send(tag);
    } catch (error) {
      if (!isCurrent(tag)) return { ok: false, ignored: true };
      return fail(failureText, error);
    } finally {
      if (lock && isCurrent(tag)) state.busy = null;
    }
  }

  const params = (tag, withPage = true) => (withPage ? { shop_id: tag.shopId, page_id: tag.pageId } : { shop_id: tag.shopId });

  // After a confirmed write: sync the pages resource, read the page again and
  // say whether the local copy caught up. A copy read before the sync is
  // confirmed may still be the old one, so it is not taken then: the saved
  // copy stays what was sent.
  async function refreshAfterSave(tag) {
    state.note = WORKBENCH_TEXTS.saved;
    let synced;
    let answer;
    try {
      synced = await deps.syncResource('pages');
      if (!isCurrent(tag)) return;
      answer = await read(tag);
      if (!isCurrent(tag)) return;
    } catch {
      if (isCurrent(tag)) state.note = WORKBENCH_TEXTS.refreshFailed;
      return;
    }
    const confirmed = synced?.completed === true && synced?.checkpointAdvanced === true && answer?.state === 'ready';
    if (!confirmed) {
      state.note = WORKBENCH_TEXTS.notConfirmed;
      return;
    }
    takeNewerCopy(answer.document);
    state.note = null;
  }

  // Sends `fields` as a page update; on success `apply` moves them into the
  // saved copy (and the draft) before the refresh.
  async function update(kind, fields, apply) {
    const built = buildSaveBody(fields);
    if (!built.ok) {
      state.failure = built.error;
      return built;
    }
    return change(kind, WORKBENCH_TEXTS.saveFailed, async (tag) => {
      const answer = await deps.execute({ operation: 'page.update', params: params(tag), body: built.body });
      if (!isCurrent(tag)) return { ok: false, ignored: true };
      if (answeredId(answer?.result) !== tag.pageId) return fail(WORKBENCH_TEXTS.unconfirmedSave);
      apply();
      await refreshAfterSave(tag);
      return { ok: true, body: built.body };
    });
  }

  function save() {
    const reason = changeReason();
    if (reason) return Promise.resolve(refused(reason));
    const sent = clone(state.draft);
    const savedBefore = state.saved;
    return update('save', buildPatch(savedBefore, sent), () => {
      // Edits made while the save was under way stay in the draft.
      state.draft = rebase(savedBefore, sent, state.draft);
      state.saved = sent;
    });
  }

  function setPublished(published) {
    const flag = published === true;
    return update('publish', { published: flag }, () => {
      state.saved = { ...state.saved, settings: { ...state.saved.settings, published: flag } };
      state.draft = { ...state.draft, settings: { ...state.draft.settings, published: flag } };
    });
  }

  function duplicate() {
    const reason = changeReason();
    if (reason) return Promise.resolve(refused(reason));
    const built = buildSaveBody(duplicateBody(state.saved, now()));
    if (!built.ok) {
      state.failure = built.error;
      return Promise.resolve(built);
    }
    return change('duplicate', WORKBENCH_TEXTS.createFailed, async (tag) => {
      const answer = await deps.execute({ operation: 'page.create', params: params(tag, false), body: built.body });
      if (!isCurrent(tag)) return { ok: false, ignored: true };
      const id = answeredId(answer?.result);
      if (!id) return fail(WORKBENCH_TEXTS.unconfirmedCreate);
      state.note = WORKBENCH_TEXTS.duplicated;
      await syncQuietly('pages');
      return { ok: true, id, body: built.body };
    });
  }

  // A refresh that is not followed by a read: its failure leaves the write
  // done, and the list catches up on the next sync.
  async function syncQuietly(resource) {
    try {
      await deps.syncResource(resource);
    } catch {
      // The platform already has the change; the next sync brings it.
    }
  }

  function remove() {
    return change('delete', WORKBENCH_TEXTS.deleteFailed, async (tag) => {
      await deps.execute({ operation: 'page.delete', params: params(tag), body: {} });
      if (!isCurrent(tag)) return { ok: false, ignored: true };
      state.deleted = true;
      state.note = WORKBENCH_TEXTS.deleted;
      await syncQuietly('pages');
      return { ok: true };
    });
  }

  // `target` is omitted for this page, or one of the built-in home pages.
  function makeHome(target) {
    const pageId = target ?? state.scope?.pageId;
    if (typeof pageId !== 'string' || !(pageId === state.scope?.pageId || HOME_TARGETS.includes(pageId))) {
      return Promise.resolve(refused(WORKBENCH_TEXTS.homeTarget));
    }
    return change('home', WORKBENCH_TEXTS.homeFailed, async (tag) => {
      await deps.execute({ operation: 'shop.home.set', params: params(tag, false), body: { page_id: pageId } });
      if (!isCurrent(tag)) return { ok: false, ignored: true };
      state.note = WORKBENCH_TEXTS.homeSet;
      await syncQuietly('shop');
      return { ok: true };
    });
  }

  // The page's stored files as the platform lists them; a read, so it does
  // not hold the change lock.
  function readFiles() {
    return change('files', WORKBENCH_TEXTS.filesFailed, async (tag) => {
      const answer = await deps.execute({ operation: 'page.files.read', params: params(tag), body: {} });
      if (!isCurrent(tag)) return { ok: false, ignored: true };
      return { ok: true, files: answer?.result ?? null };
    }, { lock: false });
  }

  // Uploads a file: 'cover' (the page's cover image), 'image' or 'video'
  // (content media, answering the stored path). Content uploads may run
  // while the merchant keeps editing; the cover is a change of the page.
  async function uploadFile(file, kind) {
    const checked = checkUpload(file, kind);
    if (!checked.ok) return checked;
    return change(`upload-${kind}`, UPLOAD_FAILURES[kind], async (tag) => {
      const contentBase64 = await readBase64(file);
      if (!isCurrent(tag)) return { ok: false, ignored: true };
      const answer = await deps.upload({ operation: checked.operation, params: params(tag), fileName: file.name, contentBase64 });
      if (!isCurrent(tag)) return { ok: false, ignored: true };
      const path = answeredPath(answer?.result);
      if (kind !== 'cover' && !path) return fail(UPLOAD_FAILURES[kind]);
      return { ok: true, path };
    }, { lock: kind === 'cover' });
  }

  // A ".landing" file's sections replace the draft's; the saved copy stays,
  // so the import is an unsaved change until the merchant saves it.
  function importFile(text, fileName) {
    if (!state.draft) return refused(WORKBENCH_TEXTS.notOpen);
    const loaded = importLanding(text);
    if (!loaded.ok) {
      state.failure = loaded.error;
      return loaded;
    }
    const settings = { ...state.draft.settings };
    for (const key of ['title', 'description', 'direction', 'note']) {
      if (loaded[key] !== undefined) settings[key] = loaded[key];
    }
    state.draft = { ...state.draft, settings, content: { ...state.draft.content, sections: loaded.sections } };
    state.failure = null;
    state.note = landingLoadedNote(loaded.sections.length, fileName, loaded.dropped);
    return { ok: true, note: state.note, dropped: loaded.dropped };
  }

  function exportFile(options = {}) {
    if (!state.draft) return null;
    return exportLanding(state.draft, { image: state.page?.imageReference ?? null, ...options });
  }

  function dispose() {
    disposed = true;
    generation += 1;
  }

  return {
    state,
    open,
    refresh,
    dirty,
    changeReason,
    setDraft,
    setSettings,
    setContent,
    setCss,
    setSeo,
    discard,
    save,
    setPublished,
    duplicate,
    remove,
    makeHome,
    readFiles,
    uploadFile,
    importFile,
    exportFile,
    dispose,
  };
}

// The longest the workbench waits for the sync run carrying a refresh; a run
// still going after that is reported as not confirmed.
export const REFRESH_WAIT_MS = 120000;

// Wires the workbench to the app: `clients` is app.clients (localData, api)
// and `store` the app store (accountId, shopId, source, connection, session,
// sync.snapshot, syncNow). Use as
//   const workbench = createPageWorkbench(workbenchDeps(app.clients, app));
// and call workbench.open({ accountId: app.accountId, shopId: app.shopId,
// pageId }) whenever any of the three changes.
export function workbenchDeps(clients, store, { waitMs = REFRESH_WAIT_MS } = {}) {
  const account = () => ({ expectedAccountId: store.accountId });
  return {
    readPage: ({ accountId, shopId, pageId }) => clients.localData.pageDocument({ expectedAccountId: accountId, shopId }, pageId),
    environment: () => ({
      native: store.source === 'native',
      online: store.connection !== 'browser-offline',
      scopes: store.session?.grantedScopes ?? store.session?.grantedWriteScopes ?? null,
    }),
    execute: ({ operation, params, body }) => clients.api.execute({ operation, params, body, ...account() }, { label: 'Landing page' }),
    upload: ({ operation, params, fileName, contentBase64 }) =>
      clients.api.upload({ operation, params, fileName, contentBase64, ...account() }, { label: 'Landing page media' }),
    syncResource: (resource) =>
      new Promise((resolve, reject) => {
        let stop = () => {};
        let timer = null;
        const finish = (tracker) => {
          if (tracker.state === REFRESH_SYNCING) return;
          stop();
          clearTimeout(timer);
          if (tracker.error) reject(new Error(tracker.error));
          else resolve({ completed: tracker.state === REFRESH_DONE, checkpointAdvanced: tracker.state === REFRESH_DONE });
        };
        const refresher = createWriteRefresh({
          syncNow: (options) => store.syncNow(options),
          currentSnapshot: () => store.sync?.snapshot ?? null,
          onChange: finish,
        });
        stop = watch(() => store.sync?.snapshot, (snapshot) => refresher.update(snapshot));
        timer = setTimeout(() => {
          stop();
          resolve({ completed: false, checkpointAdvanced: false });
        }, waitMs);
        refresher.track({ resources: [resource] });
      }),
  };
}
