import { describe, expect, it, vi } from 'vitest';
import { createPageWorkbench, PAGE_WRITE_SCOPE, WORKBENCH_TEXTS } from '../../../../src/views/content/pages/model/workbench.js';
import { pageDocument } from './fixtures.js';

const SCOPE = { accountId: 'acc-1', shopId: '910001', pageId: '501' };
const NATIVE = { native: true, online: true, scopes: ['backoffice:shop:read', PAGE_WRITE_SCOPE] };

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

// A fake platform and mirror: a page write changes the stored page, which
// the next read answers once a sync has run.
function setup({ env = NATIVE, pages = { 501: pageDocument(), 502: pageDocument({ id: '502', title: 'Other page', name: 'other' }) } } = {}) {
  const mirror = structuredClone(pages);
  const platform = structuredClone(pages);
  const deps = {
    environment: () => env,
    readPage: vi.fn(async ({ pageId }) => {
      const doc = mirror[pageId];
      return doc ? { accountId: SCOPE.accountId, shopId: SCOPE.shopId, pageId, state: 'ready', document: structuredClone(doc) } : { state: 'missing', document: null };
    }),
    execute: vi.fn(async ({ operation, params, body }) => {
      if (operation === 'page.update') {
        const page = platform[params.page_id];
        for (const [key, value] of Object.entries(body)) {
          if (key === 'published') page.isPublished = value;
          else if (key === 'cluster_id') page.clusterId = value;
          else page[key] = value;
        }
        return { result: { id: params.page_id } };
      }
      if (operation === 'page.create') return { result: { id: '900' } };
      return { result: {} };
    }),
    upload: vi.fn(async () => ({ result: { path: 'pages/501/content/a.png' } })),
    syncResource: vi.fn(async () => {
      Object.assign(mirror, structuredClone(platform));
      return { completed: true, checkpointAdvanced: true };
    }),
    readBase64: async () => 'AAAA',
    now: () => 1766000000000,
  };
  const workbench = createPageWorkbench(deps);
  return { deps, workbench, mirror, platform };
}

async function opened(options) {
  const context = setup(options);
  await context.workbench.open(SCOPE);
  return context;
}

describe('opening a page', () => {
  it('reads the page into a draft equal to the saved copy', async () => {
    const { workbench, deps } = await opened();
    expect(deps.readPage).toHaveBeenCalledWith(SCOPE);
    expect(workbench.state.phase).toBe('ready');
    expect(workbench.state.draft).toEqual(workbench.state.saved);
    expect(workbench.state.draft).not.toBe(workbench.state.saved);
    expect(workbench.dirty()).toEqual([]);
  });

  it.each([
    ['missing', { state: 'missing', document: null }, 'missing', null],
    ['unopened', { state: 'unopened', document: null }, 'unopened', null],
    ['a strange state', { state: 'weird' }, 'error', 'The page could not be read.'],
  ])('shows a %s page as its phase', async (_, answer, phase, error) => {
    const { workbench, deps } = setup();
    deps.readPage.mockResolvedValueOnce(answer);
    await workbench.open(SCOPE);
    expect(workbench.state.phase).toBe(phase);
    expect(workbench.state.error).toBe(error);
  });

  it('shows a read failure and, in browser preview, reads nothing', async () => {
    const { workbench, deps } = setup();
    deps.readPage.mockRejectedValueOnce(new Error('The page could not be read.'));
    await workbench.open(SCOPE);
    expect(workbench.state).toMatchObject({ phase: 'error', error: 'The page could not be read.' });

    const preview = setup({ env: { native: false, online: true, scopes: null } });
    await preview.workbench.open(SCOPE);
    expect(preview.workbench.state).toMatchObject({ phase: 'error', error: WORKBENCH_TEXTS.previewRead });
    expect(preview.deps.readPage).not.toHaveBeenCalled();
  });

  it('reports issues found in the stored content', async () => {
    const { workbench } = await opened({ pages: { 501: pageDocument({ content: '{"sections": [1, {"uid": "a"}]}' }) } });
    expect(workbench.state.issues).toEqual(['A section that is not an object was skipped.']);
    expect(workbench.state.draft.content.sections).toEqual([{ uid: 'a' }]);
  });
});

describe('save and refresh', () => {
  it('sends only the changed parts, then takes the confirmed local copy', async () => {
    const { workbench, deps } = await opened();
    workbench.setSettings('title', 'Winter sale');
    workbench.setCss({ classes: [], raw: 'body { margin: 0 }' });
    expect(workbench.dirty()).toEqual(['settings', 'CSS']);
    const notes = [];
    deps.syncResource.mockImplementationOnce(async () => {
      notes.push(workbench.state.note);
      return deps.syncResource.getMockImplementation()();
    });

    const result = await workbench.save();

    expect(result.ok).toBe(true);
    expect(deps.execute).toHaveBeenCalledTimes(1);
    expect(deps.execute).toHaveBeenCalledWith({
      operation: 'page.update', params: { shop_id: '910001', page_id: '501' },
      body: { title: 'Winter sale', css: { classes: [], raw: 'body { margin: 0 }' } },
    });
    expect(notes).toEqual([WORKBENCH_TEXTS.saved]);
    expect(deps.syncResource).toHaveBeenCalledWith('pages');
    expect(deps.readPage).toHaveBeenCalledTimes(2);
    expect(workbench.state.note).toBeNull();
    expect(workbench.state.saved.settings.title).toBe('Winter sale');
    expect(workbench.dirty()).toEqual([]);
    expect(workbench.state.busy).toBeNull();
  });

  it('sends an address typed as two words lower-cased and hyphenated', async () => {
    const { workbench, deps } = await opened();
    workbench.setSettings('name', 'Two Words');
    await workbench.save();
    expect(deps.execute.mock.calls[0][0].body).toEqual({ name: 'two-words' });
  });

  it.each([
    ['no change', () => {}, 'There is nothing to save.'],
    ['an address beginning with a hyphen', (w) => w.setSettings('name', '-sale'), 'The page address may hold only letters, digits, hyphens and underscores.'],
    ['a blank title', (w) => w.setSettings('title', ' '), 'The title is required.'],
  ])('refuses to save %s and sends nothing', async (_, edit, error) => {
    const { workbench, deps } = await opened();
    edit(workbench);
    expect(await workbench.save()).toEqual({ ok: false, error });
    expect(workbench.state.failure).toBe(error);
    expect(deps.execute).not.toHaveBeenCalled();
  });

  it.each([
    ['the sync did not complete the resource', (d) => d.syncResource.mockResolvedValueOnce({ completed: false, checkpointAdvanced: false }), WORKBENCH_TEXTS.notConfirmed],
    ['the checkpoint did not advance', (d) => d.syncResource.mockResolvedValueOnce({ completed: true, checkpointAdvanced: false }), WORKBENCH_TEXTS.notConfirmed],
    ['the page no longer reads as ready', (d) => d.readPage.mockResolvedValueOnce({ state: 'unopened', document: null }), WORKBENCH_TEXTS.notConfirmed],
    ['the sync could not run', (d) => d.syncResource.mockRejectedValueOnce(new Error('A sync is already running.')), WORKBENCH_TEXTS.refreshFailed],
    ['the page could not be read again', (d) => d.readPage.mockRejectedValueOnce(new Error('The page could not be read.')), WORKBENCH_TEXTS.refreshFailed],
  ])('when %s, the save stands with a note on the local copy', async (_, arrange, note) => {
    const { workbench, deps } = await opened();
    workbench.setSettings('title', 'Winter sale');
    arrange(deps);
    const result = await workbench.save();
    expect(result.ok).toBe(true);
    expect(workbench.state.note).toBe(note);
    expect(workbench.state.saved.settings.title).toBe('Winter sale');
    expect(workbench.dirty()).toEqual([]);
  });

  it('does not take an old local copy read before the sync is confirmed', async () => {
    const { workbench, deps } = await opened();
    workbench.setSettings('title', 'Winter sale');
    deps.syncResource.mockResolvedValueOnce({ completed: false, checkpointAdvanced: false });
    await workbench.save();
    expect(workbench.state.saved.settings.title).toBe('Winter sale');
    expect(workbench.state.draft.settings.title).toBe('Winter sale');
  });

  it('keeps the draft when the platform refuses, and when the answer names no page', async () => {
    const { workbench, deps } = await opened();
    workbench.setSettings('title', 'Winter sale');
    deps.execute.mockRejectedValueOnce(new Error('Quorvane refused the values.'));
    expect(await workbench.save()).toEqual({ ok: false, error: 'The page could not be saved.' });
    expect(workbench.state).toMatchObject({ failure: 'The page could not be saved.', failureDetail: 'Quorvane refused the values.', busy: null });
    expect(workbench.dirty()).toEqual(['settings']);
    expect(deps.syncResource).not.toHaveBeenCalled();

    deps.execute.mockResolvedValueOnce({ result: { id: '999' } });
    expect(await workbench.save()).toEqual({ ok: false, error: 'Quorvane did not confirm the requested page.' });
    expect(workbench.dirty()).toEqual(['settings']);
  });

  it('keeps edits made while the save ran, on top of the new saved copy', async () => {
    const { workbench, deps } = await opened();
    const answer = deferred();
    deps.execute.mockImplementationOnce(async (call) => {
      await answer.promise;
      return deps.execute.getMockImplementation()(call);
    });
    workbench.setSettings('title', 'Winter sale');
    const saving = workbench.save();
    workbench.setSettings('description', 'Typed meanwhile');
    expect(await workbench.save()).toEqual({ ok: false, error: WORKBENCH_TEXTS.busy });
    answer.resolve();
    await saving;
    expect(workbench.state.saved.settings.title).toBe('Winter sale');
    expect(workbench.state.draft.settings.description).toBe('Typed meanwhile');
    expect(workbench.dirty()).toEqual(['settings']);
  });

  it('ignores a save answer that arrives after switching to another page', async () => {
    const { workbench, deps } = await opened();
    const answer = deferred();
    deps.execute.mockImplementationOnce(() => answer.promise);
    workbench.setSettings('title', 'Winter sale');
    const saving = workbench.save();
    await workbench.open({ ...SCOPE, pageId: '502' });
    answer.resolve({ result: { id: '501' } });
    await saving;
    expect(workbench.state.saved.settings.title).toBe('Other page');
    expect(workbench.state).toMatchObject({ note: null, failure: null, busy: null });
    expect(deps.syncResource).not.toHaveBeenCalled();
  });

  it('ignores a late read of the page opened before', async () => {
    const { workbench, deps } = setup();
    const first = deferred();
    deps.readPage.mockImplementationOnce(() => first.promise);
    const slow = workbench.open(SCOPE);
    await workbench.open({ ...SCOPE, pageId: '502' });
    first.resolve({ state: 'ready', document: pageDocument() });
    await slow;
    expect(workbench.state.saved.settings.title).toBe('Other page');
    expect(workbench.state.scope.pageId).toBe('502');
  });
});

describe('availability', () => {
  it.each([
    ['in browser preview', { native: false, online: true, scopes: [PAGE_WRITE_SCOPE] }, WORKBENCH_TEXTS.desktopOnly],
    ['offline', { native: true, online: false, scopes: [PAGE_WRITE_SCOPE] }, WORKBENCH_TEXTS.offline],
    ['without the write scope', { native: true, online: true, scopes: ['backoffice:page:read'] }, WORKBENCH_TEXTS.noScope],
    ['with unknown scopes', { native: true, online: true, scopes: null }, WORKBENCH_TEXTS.noScope],
  ])('refuses changes %s', async (_, env, reason) => {
    const current = { ...NATIVE };
    const { workbench, deps } = setup({ env: current });
    await workbench.open(SCOPE);
    Object.assign(current, env);
    workbench.setSettings('title', 'x');
    for (const action of [() => workbench.save(), () => workbench.setPublished(true), () => workbench.duplicate(), () => workbench.remove(), () => workbench.makeHome()]) {
      expect(await action()).toEqual({ ok: false, error: reason });
    }
    expect(deps.execute).not.toHaveBeenCalled();
  });

  it('refuses changes before the page is open', async () => {
    const { workbench, deps } = setup();
    expect(await workbench.save()).toEqual({ ok: false, error: 'Open the saved page before changing it.' });
    deps.readPage.mockResolvedValueOnce({ state: 'missing', document: null });
    await workbench.open(SCOPE);
    expect(await workbench.setPublished(true)).toEqual({ ok: false, error: 'Open the saved page before changing it.' });
  });
});

describe('page actions', () => {
  it('publishes by sending only the published flag, leaving other edits unsaved', async () => {
    const { workbench, deps } = await opened();
    workbench.setSettings('title', 'Not yet');
    expect((await workbench.setPublished(true)).ok).toBe(true);
    expect(deps.execute).toHaveBeenCalledWith({ operation: 'page.update', params: { shop_id: '910001', page_id: '501' }, body: { published: true } });
    expect(workbench.state.saved.settings.published).toBe(true);
    expect(workbench.state.draft.settings).toMatchObject({ published: true, title: 'Not yet' });
    expect(workbench.dirty()).toEqual(['settings']);
    await workbench.setPublished(false);
    expect(deps.execute.mock.calls[1][0].body).toEqual({ published: false });
  });

  it('duplicates the saved page as an unpublished copy and refreshes the pages list only', async () => {
    const { workbench, deps } = await opened({ pages: { 501: pageDocument({ isPublished: true }) } });
    workbench.setSettings('title', 'Unsaved title');
    const result = await workbench.duplicate();
    expect(result).toMatchObject({ ok: true, id: '900' });
    const call = deps.execute.mock.calls[0][0];
    expect(call).toMatchObject({ operation: 'page.create', params: { shop_id: '910001' } });
    expect(call.body).toMatchObject({
      title: 'Summer sale (copy)', name: `summer-sale-copy-${(1766000000000).toString(36)}`, published: false,
      description: 'Big savings', color: '#7A5BD0', seo: { title: 'Sale' },
    });
    expect(call.body.content).toEqual(workbench.state.saved.content);
    expect(deps.syncResource).toHaveBeenCalledWith('pages');
    expect(deps.readPage).toHaveBeenCalledTimes(1);
  });

  it('reports a create answer without an id', async () => {
    const { workbench, deps } = await opened();
    deps.execute.mockResolvedValueOnce({ result: {} });
    expect(await workbench.duplicate()).toEqual({ ok: false, error: 'Quorvane did not confirm the page.' });
  });

  it('deletes the page and syncs the pages without reading it again', async () => {
    const { workbench, deps } = await opened();
    expect((await workbench.remove()).ok).toBe(true);
    expect(deps.execute).toHaveBeenCalledWith({ operation: 'page.delete', params: { shop_id: '910001', page_id: '501' }, body: {} });
    expect(deps.syncResource).toHaveBeenCalledWith('pages');
    expect(deps.readPage).toHaveBeenCalledTimes(1);
    expect(workbench.state.deleted).toBe(true);
  });

  it('sets the home page and syncs the shop', async () => {
    const { workbench, deps } = await opened();
    await workbench.makeHome();
    await workbench.makeHome('blog');
    expect(deps.execute.mock.calls.map(([c]) => [c.operation, c.params, c.body])).toEqual([
      ['shop.home.set', { shop_id: '910001' }, { page_id: '501' }],
      ['shop.home.set', { shop_id: '910001' }, { page_id: 'blog' }],
    ]);
    expect(deps.syncResource.mock.calls).toEqual([['shop'], ['shop']]);
    expect(await workbench.makeHome('77')).toEqual({ ok: false, error: WORKBENCH_TEXTS.homeTarget });
  });

  it.each([
    ['remove', 'The page could not be deleted.'],
    ['makeHome', 'The home page could not be set.'],
    ['duplicate', 'The page could not be created.'],
    ['readFiles', 'The page files could not be read.'],
  ])('shows the failure text of %s', async (action, text) => {
    const { workbench, deps } = await opened();
    deps.execute.mockRejectedValueOnce(new Error('api_forbidden'));
    expect(await workbench[action]()).toEqual({ ok: false, error: text });
    expect(workbench.state.failure).toBe(text);
    expect(deps.syncResource).not.toHaveBeenCalled();
  });
});

describe('uploads', () => {
  const file = (name, size, type) => ({ name, size, type, arrayBuffer: async () => new ArrayBuffer(size) });

  it('uploads content media and answers the stored path', async () => {
    const { workbench, deps } = await opened();
    expect(await workbench.uploadFile(file('a.png', 10, 'image/png'), 'image')).toEqual({ ok: true, path: 'pages/501/content/a.png' });
    expect(deps.upload).toHaveBeenCalledWith({
      operation: 'page.content-image.upload', params: { shop_id: '910001', page_id: '501' }, fileName: 'a.png', contentBase64: 'AAAA',
    });
  });

  it('refuses a 9 MB video or a .webm before uploading', async () => {
    const { workbench, deps } = await opened();
    expect((await workbench.uploadFile(file('a.mp4', 9 * 1024 * 1024, 'video/mp4'), 'video')).ok).toBe(false);
    expect((await workbench.uploadFile(file('a.webm', 1000, 'video/webm'), 'video')).ok).toBe(false);
    expect(deps.upload).not.toHaveBeenCalled();
  });

  it.each([
    ['cover', 'The cover image could not be uploaded.'],
    ['image', 'The image could not be uploaded.'],
  ])('shows the %s upload failure', async (kind, text) => {
    const { workbench, deps } = await opened();
    deps.upload.mockRejectedValueOnce(new Error('api_network_error'));
    expect(await workbench.uploadFile(file('a.png', 10, 'image/png'), kind)).toEqual({ ok: false, error: text });
  });
});

describe('page files', () => {
  it('replaces the draft sections from a .landing file and notes it', async () => {
    const { workbench } = await opened();
    const text = JSON.stringify({
      title: 'Imported', content: { sections: [{ uid: 'n1', object: { component: 'XSection' } }, { label: 'old' }] },
    });
    const result = workbench.importFile(text, 'promo.landing');
    expect(result.ok).toBe(true);
    expect(workbench.state.note).toBe("Loaded 1 section from promo.landing. Save to keep them. 1 section in the builder's old format was left out.");
    expect(workbench.state.draft.content.sections).toEqual([{ uid: 'n1', object: { component: 'XSection' } }]);
    expect(workbench.state.draft.settings.title).toBe('Imported');
    expect(workbench.dirty()).toEqual(['content', 'settings']);
    expect(workbench.importFile('nope', 'x.landing')).toEqual({ ok: false, error: 'This is not a .landing file: its text is not valid JSON.' });
    expect(workbench.state.draft.settings.title).toBe('Imported');
  });

  it('exports the draft with the page cover', async () => {
    const { workbench } = await opened();
    const { fileName, text } = workbench.exportFile();
    expect(fileName).toBe('Summer sale.landing');
    expect(JSON.parse(text)).toMatchObject({ title: 'Summer sale', image: 'pages/501/cover.jpg', direction: 'auto' });
  });

  it('discards the draft back to the saved copy', async () => {
    const { workbench } = await opened();
    workbench.setContent({ sections: [], style: {} });
    workbench.discard();
    expect(workbench.dirty()).toEqual([]);
  });
});
