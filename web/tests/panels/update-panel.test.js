// The update panel and the status-bar indicator: the lines and actions for
// each update state, a whole update driven through a fake native side and
// drawn at every step in English and in Persian, and the page's own failed
// commands.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createSSRApp, h, reactive } from 'vue';
import { renderToString } from 'vue/server-renderer';
import { AppKey } from '../../src/app/store.js';
import { createUpdateClient, webPreviewState } from '../../src/clients/update.js';
import UpdatePanel from '../../src/panels/UpdatePanel.vue';
import StatusBar from '../../src/panels/StatusBar.vue';
import {
  createUpdatePanelActions,
  updateErrorText,
  updateIndicator,
  updateLanguage,
  updateMessages,
  updatePanelModel,
} from '../../src/panels/updateText.js';
import { fakeNative } from '../app/fakes.js';

const identity = { version: '0.4.2', build: 3, platform: 'linux', architecture: 'x64', packageType: 'tar.zst', channel: 'alpha' };
const release = {
  version: '0.5.0', build: 7, notes: 'Faster sync.', publishedAt: '2026-12-01T09:00:00+00:00', byteSize: 50 * 1024 ** 2,
  mandatory: false, belowSupportedVersion: false,
};
const state = (extra = {}) => ({
  revision: 1, deferred: false, identity, check: 'idle', transfer: 'idle', release: null, error: null,
  installationBlock: null, downloadedBytes: 0, totalBytes: null, lastCheckedAt: null, retryAt: null, ...extra,
});
const available = (extra = {}) => state({ check: 'available', release, ...extra });

const EN = updateMessages('en');
const FA = updateMessages('fa');
const lines = (model) => model.lines.map((l) => l.text);
const actions = (model) => model.actions.map((a) => a.action);

describe('update texts', () => {
  it.each([
    ['unsupported_in_web_preview', 'Updating is available only in the desktop app.'],
    ['installed_metadata_missing', 'This installation is missing release information. Contact support for an approved build.'],
    ['trust_not_configured', 'Secure updates are not enabled for this build yet. Check again later.'],
    ['automatic_install_unavailable', 'Automatic installation is not available for this package yet. Contact support.'],
    ['unknown_key', 'This update could not be verified. Try again later or contact support.'],
    ['verification_failed', 'This update could not be verified. Try again later or contact support.'],
    ['invalid_manifest', 'This update could not be verified. Try again later or contact support.'],
    ['native_signature_failed', 'This update could not be verified. Try again later or contact support.'],
    ['offline', 'Could not connect. Check your internet connection and retry.'],
    ['timeout', 'The connection timed out. Please retry.'],
    ['rate_limited', 'Please wait before checking again.'],
    ['no_release', 'No release has been published for this installation.'],
    ['unsupported_target', 'This installation cannot request updates. Contact support.'],
    ['invalid_request', 'This installation cannot request updates. Contact support.'],
    ['disk_error', 'Could not save the update. Check free disk space and retry.'],
    ['busy', 'Another update is in progress.'],
    ['canceled', 'Download canceled. Your installed app has not changed.'],
    ['recovery_required', 'The update did not complete. Keep the current app and contact support.'],
    ['server_unavailable', 'The update service could not complete this request. Try again later.'],
    ['download_failed', 'The update service could not complete this request. Try again later.'],
    ['check_failed', 'The update service could not complete this request. Try again later.'],
    ['other', 'The update service could not complete this request. Try again later.'],
    ['toString', 'The update service could not complete this request. Try again later.'],
  ])('%s reads "%s", and has its own Persian text', (code, text) => {
    expect(updateErrorText(code, 'en')).toBe(text);
    const persian = updateErrorText(code, 'fa');
    expect(persian).not.toBe(text);
    expect(persian).toMatch(/[\u0600-\u06ff]/);
  });

  it('has every English text in Persian too', () => {
    const keys = (value, prefix = '') =>
      Object.entries(value).flatMap(([k, v]) => (v && typeof v === 'object' ? keys(v, `${prefix}${k}.`) : [`${prefix}${k}`]));
    expect(keys(FA).sort()).toEqual(keys(EN).sort());
  });

  it.each([
    [{ lang: 'fa-IR' }, 'en-US', 'fa'],
    [{ lang: 'en' }, 'fa-IR', 'en'],
    [{ lang: '' }, 'fa', 'fa'],
    [{ lang: '' }, 'de-DE', 'en'],
    [null, 'FA-af', 'fa'],
  ])('document language %j with browser language %s gives %s', (root, browser, expected) => {
    expect(updateLanguage(root && { documentElement: root }, { language: browser })).toBe(expected);
  });
});

describe('update panel by state', () => {
  it.each([
    ['idle', state(), [EN.check.idle], ['check']],
    ['checking', state({ check: 'checking' }), [EN.check.checking], ['check']],
    ['up to date', state({ check: 'up_to_date' }), [EN.check.up_to_date], ['check']],
    ['no release', state({ check: 'no_release' }), [EN.check.no_release], ['check']],
    ['available', available(), [EN.check.available], ['check', 'begin']],
    ['downloading', available({ transfer: 'downloading', downloadedBytes: 10, totalBytes: 100 }), [EN.check.available, EN.transfer.downloading], ['check', 'cancel']],
    ['verifying', available({ transfer: 'verifying' }), [EN.check.available, EN.transfer.verifying], ['check', 'cancel']],
    ['ready', available({ transfer: 'ready' }), [EN.check.available, EN.transfer.ready], ['check', 'install_pending', 'defer']],
    ['ready with a mandatory release', available({ transfer: 'ready', release: { ...release, mandatory: true } }), [EN.check.available, EN.transfer.ready], ['check', 'install_pending']],
    ['queued', available({ transfer: 'queued' }), [EN.check.available, EN.transfer.queued], ['check']],
    ['healthy', state({ transfer: 'healthy' }), [EN.check.idle, EN.transfer.healthy], ['check']],
    ['rolled back', state({ transfer: 'rolled_back' }), [EN.check.idle, EN.transfer.rolled_back], ['check']],
    ['canceled', available({ transfer: 'canceled' }), [EN.check.available, EN.transfer.canceled], ['check', 'begin']],
    ['a failed check', state({ check: 'error', error: 'offline' }), [EN.errors.offline], ['retry']],
    ['a failed download', available({ transfer: 'error', error: 'disk_error' }), [EN.check.available, EN.errors.disk_error], ['retry', 'check']],
    ['a blocked build', available({ installationBlock: 'trust_not_configured' }), [EN.check.available, EN.errors.trust_not_configured], ['check']],
    ['a release not above the installed build', available({ release: { ...release, build: 3 } }), [EN.check.available], ['check']],
    ['an installation without a build number', available({ identity: { ...identity, build: null }, installationBlock: 'installed_metadata_missing' }), [EN.check.available, EN.errors.installed_metadata_missing], ['check']],
    ['recovery needed', state({ transfer: 'error', error: 'recovery_required' }), [EN.check.idle, EN.errors.recovery_required], ['retry']],
    ['recovery needed while a release is offered', available({ transfer: 'error', error: 'recovery_required' }), [EN.check.available, EN.errors.recovery_required], ['retry']],
  ])('%s', (_label, value, expectedLines, expectedActions) => {
    const model = updatePanelModel(value);
    expect(lines(model)).toEqual(expectedLines);
    expect(actions(model)).toEqual(expectedActions);
  });

  it('puts a ready download off without a command, since the native side refuses to defer it', () => {
    const later = updatePanelModel(available({ transfer: 'ready' })).actions.find((a) => a.action === 'defer');
    expect(later).toMatchObject({ target: 'later' });
  });

  it('retries a failed download as a download and a failed check as a check', () => {
    expect(updatePanelModel(available({ transfer: 'error', error: 'download_failed' })).actions[0]).toMatchObject({ action: 'retry', target: 'begin' });
    expect(updatePanelModel(available({ transfer: 'error', error: 'download_failed', installationBlock: 'busy' })).actions[0]).toMatchObject({ target: 'check' });
    expect(updatePanelModel(state({ check: 'error', error: 'timeout' })).actions[0]).toMatchObject({ target: 'check' });
  });

  it('shows the release facts, the notes or their absence, and the mandatory and support notes', () => {
    const model = updatePanelModel(available({ release: { ...release, notes: null, mandatory: true, belowSupportedVersion: true } }));
    expect(model.installed).toBe('0.4.2 · build 3');
    expect(model.release).toEqual({
      version: '0.5.0 · build 7', published: 'Dec 1, 2026', size: '50 MB', notes: null,
      mandatory: 'This release contains a required update. You can finish your work before updating.',
      belowSupported: 'Your current version is below the supported version. Update when available.',
    });
    expect(model.labels.noNotes).toBe('No release notes were provided.');
    expect(model.labels.notes).toBe('What’s new');
    expect(model.note).toBe('Download and verify first, then queue installation for your next app launch. Save your work before closing the app.');
    expect(updatePanelModel(available({ release: { ...release, publishedAt: 'last week' } })).release.published).toBe('last week');
  });

  it('shows progress only while downloading, in the page language', () => {
    const downloading = available({ transfer: 'downloading', downloadedBytes: 5 * 1024 ** 2, totalBytes: 50 * 1024 ** 2 });
    expect(updatePanelModel(downloading).progress).toEqual({ value: 5 * 1024 ** 2, max: 50 * 1024 ** 2, text: '5 MB of 50 MB' });
    expect(updatePanelModel(downloading, { language: 'fa' }).progress.text).toMatch(/^۵ .+ از ۵۰ .+$/);
    expect(updatePanelModel(available({ transfer: 'verifying', downloadedBytes: 10, totalBytes: 10 })).progress).toBeNull();
  });

  it('offers nothing in the browser preview', () => {
    const model = updatePanelModel(webPreviewState());
    expect(lines(model)).toEqual(['Updating is available only in the desktop app.']);
    expect(model.actions).toEqual([]);
    expect(updateIndicator(webPreviewState())).toBeNull();
  });

  it('shows the page’s own failed command until a newer state arrives', () => {
    const failure = { action: 'check', code: 'busy', revision: 4 };
    expect(lines(updatePanelModel(available({ revision: 4, transfer: 'downloading', totalBytes: 9 }), { failure }))).toContain(EN.errors.busy);
    expect(actions(updatePanelModel(available({ revision: 4 }), { failure }))).toEqual(['retry', 'begin']);
    expect(lines(updatePanelModel(available({ revision: 5 }), { failure }))).not.toContain(EN.errors.busy);
  });

  it('keeps a check that runs from being sent twice', () => {
    const running = updatePanelModel(state(), { inFlight: ['check'] });
    expect(running.actions).toEqual([expect.objectContaining({ action: 'check', disabled: true })]);
    expect(updatePanelModel(state({ check: 'checking' })).actions[0].disabled).toBe(true);
    // A running download can still be canceled.
    const downloading = updatePanelModel(available({ transfer: 'downloading', totalBytes: 9 }), { inFlight: ['begin'] });
    expect(downloading.actions.find((a) => a.action === 'cancel').disabled).toBe(false);
  });
});

describe('update indicator', () => {
  it.each([
    ['idle', state(), null],
    ['a newer release', available(), 'available'],
    ['a release not above the installed build', available({ release: { ...release, build: 3 } }), null],
    ['a download running', available({ transfer: 'downloading', totalBytes: 9 }), 'available'],
    ['a verified download', available({ transfer: 'ready' }), 'ready'],
    ['a queued installation', state({ transfer: 'queued' }), 'queued'],
    ['up to date', state({ check: 'up_to_date' }), null],
    ['a healthy update', state({ transfer: 'healthy' }), null],
    ['no state yet', null, null],
  ])('%s', (_label, value, expected) => {
    expect(updateIndicator(value)).toBe(expected);
  });
});

// A native side that answers the update commands as the update service
// does, emitting the state before each answer.
function fakeUpdateSide(start = state({ revision: 0 })) {
  let current = start;
  const native = fakeNative();
  const emit = (extra) => {
    current = { ...current, ...extra, revision: current.revision + 1 };
    native.emit('desktop-update-state', current);
    return current;
  };
  Object.assign(native.handlers, {
    update_get_state: () => current,
    update_check: () => {
      emit({ check: 'checking' });
      return emit({ check: 'available', release });
    },
    update_begin: () => {
      emit({ transfer: 'downloading', downloadedBytes: 0, totalBytes: release.byteSize });
      emit({ downloadedBytes: release.byteSize / 2 });
      emit({ transfer: 'verifying', downloadedBytes: release.byteSize });
      emit({ transfer: 'ready' });
      return null;
    },
    update_install_pending: () => {
      emit({ transfer: 'queued' });
      return null;
    },
    update_defer: () => Promise.reject('busy'),
  });
  return { native, emit, get current() { return current; } };
}

async function render(component, app) {
  const ssr = createSSRApp({ render: () => h(component) });
  ssr.provide(AppKey, app);
  return (await renderToString(ssr)).replace(/ data-v-[0-9a-f]+/g, '');
}

const drawnLines = (html) => [...html.matchAll(/data-tone="\w+">([^<]*)<\/p>/g)].map((m) => m[1]);
const drawnActions = (html) => [...html.matchAll(/data-update-action="(\w+)"[^>]*>([^<]*)</g)].map((m) => `${m[1]}:${m[2]}`);

describe.each([
  ['English', 'en', EN],
  ['Persian', 'fa-IR', FA],
])('a whole update in %s', (_name, lang, m) => {
  afterEach(() => vi.unstubAllGlobals());

  it('goes from idle through the check, the download and verification to a queued installation', async () => {
    vi.stubGlobal('document', { documentElement: { lang } });
    const side = fakeUpdateSide();
    const app = reactive({ updateState: null, clients: {}, config: { appVersion: '0.4.2' } });
    // Every state the client accepts is drawn as it arrives.
    const drawn = [];
    const client = createUpdateClient({
      invoke: side.native.invoke,
      listen: side.native.listen,
      onChange(s) {
        app.updateState = s;
        drawn.push(render(UpdatePanel, app).then((html) => ({ lines: drawnLines(html), actions: drawnActions(html), html })));
      },
    });
    app.clients.update = client;
    const panel = createUpdatePanelActions(client);
    const steps = async (from) => (await Promise.all(drawn)).slice(from);

    await panel.run('read');
    expect(side.native.listening('desktop-update-state')).toBe(true);
    const [idle] = await steps(0);
    expect(idle.lines).toEqual([m.check.idle]);
    expect(idle.actions).toEqual([`check:${m.actions.check}`]);
    expect(idle.html).toContain(`lang="${lang.slice(0, 2)}" dir="${lang === 'en' ? 'ltr' : 'rtl'}"`);
    expect(idle.html).toContain('role="status" aria-live="polite"');

    await panel.run('check');
    const [checking, found] = await steps(1);
    expect(checking.lines).toEqual([m.check.checking]);
    expect(found.lines).toEqual([m.check.available]);
    expect(found.actions).toEqual([`check:${m.actions.check}`, `begin:${m.actions.begin}`]);
    expect(found.html).toContain(m.version('0.4.2', 3));
    expect(found.html).toContain(m.version('0.5.0', 7));
    expect(found.html).toContain(`<h4 class="qv-update__notes-heading">${m.notes}</h4>`);
    expect(found.html).toContain('Faster sync.');
    expect(found.html).toContain(m.note);

    const before = drawn.length;
    await panel.run('begin');
    const transfer = await steps(before);
    expect(transfer.map((s) => s.lines.at(-1))).toEqual([m.transfer.downloading, m.transfer.downloading, m.transfer.verifying, m.transfer.ready]);
    expect(transfer[1].html).toContain('aria-valuenow="50"');
    expect(transfer[1].html).toContain(m.progress(lang === 'en' ? '25 MB' : '۲۵ مگابایت', lang === 'en' ? '50 MB' : '۵۰ مگابایت'));
    expect(transfer[0].actions).toEqual([`check:${m.actions.check}`, `cancel:${m.actions.cancel}`]);
    expect(transfer[3].actions).toEqual([`check:${m.actions.check}`, `install_pending:${m.actions.install_pending}`, `defer:${m.actions.defer}`]);

    await panel.run('install_pending');
    const [queued] = (await steps(drawn.length - 1));
    expect(queued.lines).toEqual([m.check.available, m.transfer.queued]);
    expect(queued.actions).toEqual([`check:${m.actions.check}`]);
    expect(side.native.commands()).toEqual(['update_get_state', 'update_check', 'update_begin', 'update_install_pending']);
    expect(panel.view.failure).toBeNull();

    const bar = await render(StatusBar, reactive({
      updateState: app.updateState, config: app.config, sync: { status: 'idle', snapshot: null }, connection: 'online',
      activityEntries: [], ui: { aboutOpen: false }, activeShop: null, openView() {},
    }));
    expect(bar).toMatch(new RegExp(`data-update-indicator="queued"[^>]*>.*${m.indicator.queued}`, 's'));
  });
});

describe('the page’s failed update commands', () => {
  it.each([
    ['a refused check', 'update_check', 'offline', 'check', 'offline'],
    ['an unlisted code', 'update_check', { code: 'weird' }, 'check', 'check_failed'],
    ['a refused deferral', 'update_defer', 'busy', 'defer', 'busy'],
    ['an unreadable state', 'update_get_state', { revision: 'x' }, 'read', 'check_failed'],
  ])('%s is shown with Retry for the same command', async (_label, command, answer, action, code) => {
    const side = fakeUpdateSide(available({ transfer: 'ready', revision: 2 }));
    side.native.handlers[command] = typeof answer === 'string' || answer.code ? () => Promise.reject(answer) : answer;
    const client = createUpdateClient({ invoke: side.native.invoke, listen: side.native.listen });
    if (action !== 'read') await client.start();
    const panel = createUpdatePanelActions(client);
    await panel.run(action);
    expect(panel.view.failure).toMatchObject({ action, code });
    const model = updatePanelModel(client.state, { failure: panel.view.failure });
    expect(model.actions[0]).toMatchObject({ action: 'retry', target: action });
    expect(lines(model)).toContain(updateErrorText(code));
  });

  it('does not call a download ended by Cancel a failure', async () => {
    const side = fakeUpdateSide(available({ revision: 2 }));
    side.native.handlers.update_begin = () => {
      side.emit({ transfer: 'canceled', downloadedBytes: 0, totalBytes: null });
      return Promise.reject('canceled');
    };
    const client = createUpdateClient({ invoke: side.native.invoke, listen: side.native.listen });
    await client.start();
    const panel = createUpdatePanelActions(client);
    await panel.run('begin');
    expect(panel.view.failure).toBeNull();
    const model = updatePanelModel(client.state);
    expect(lines(model)).toEqual([EN.check.available, EN.transfer.canceled]);
    expect(actions(model)).toEqual(['check', 'begin']);
  });
});
