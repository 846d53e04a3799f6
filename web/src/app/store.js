// The application store: one reactive object that every component reads and
// whose actions are the only way to change the workspace. Sign-in and boot
// rules live in their own modules (signin.js, boot.js) so they can be tested
// without Vue; this file wires them to the bridge, the clients and storage.
// The clients and the workspace's rules come in a chunk of their own
// (workspaceParts.js), loaded once the first command has gone out.

import { inject, markRaw, reactive } from 'vue';
import { createBridge, previewError, PREVIEW_TEXTS } from '../shell/bridge.js';
import { createPreferences, resolveLayoutDirection } from '../shell/preferences.js';
import { findView, defaultSubSection, hasSubSection, createSubSectionGuards, DEFAULT_VIEW_ID } from '../shell/navigation.js';
import { nextConnectionStatus, workspaceAnnouncement } from '../shell/workspace.js';
import { checkPlatformUrl, checkStorefrontUrl, checkDocumentationUrl } from '../shell/links.js';
import { overallSyncStatus } from '../clients/syncStatus.js';
import { createUpdateClient } from '../clients/update.js';
import { createConfig } from './config.js';
import { createSignIn } from './signin.js';
import { emptyWorkspaceRecords } from './workspaceRecords.js';

export const AppKey = Symbol('quorvane-app');

// The running build's number: the configuration's, else the one the update
// state's identity carries (the only place the native side gives it).
export function runningBuild(app) {
  if (app?.config?.appBuild != null) return String(app.config.appBuild);
  const build = app?.updateState?.identity?.build;
  return Number.isSafeInteger(build) && build > 0 ? String(build) : null;
}

export function useApp() {
  const app = inject(AppKey, null);
  if (!app) throw new Error('useApp() called outside the Quorvane application.');
  return app;
}

export const SYNC_TEXTS = Object.freeze({
  running: 'A sync is already running.',
  noShop: 'Open a shop before syncing.',
  cancelNative: 'Sync cancellation is available only in the native application.',
  nothingToCancel: 'There is no active sync run to cancel.',
});

export const CAPTURING_ANNOUNCEMENT = 'Capturing your current screen…';

// The platform's web site host, where the cache takes avatars and shop
// images from.
function hostOf(origin) {
  try {
    return new URL(origin).hostname;
  } catch {
    return null;
  }
}

function browserLanguage(win) {
  return win?.navigator?.language ?? '';
}

export function createAppStore({ win = globalThis.window, storage = win?.localStorage, config, schedule } = {}) {
  const bridge = createBridge(win);
  const preferences = createPreferences(storage);
  const subSectionGuards = createSubSectionGuards();
  const initialDirection = preferences.layoutDirection();

  const app = reactive({
    bridge,
    config: createConfig(config),
    preferences: markRaw(preferences),
    layoutDirection: initialDirection,

    authState: bridge.available ? 'restoring' : 'signed-out',
    authError: null,
    // A non-error sign-in note, such as "finish the check in your browser".
    authNotice: null,
    authTrace: [],
    authTraceError: null,
    addingAccount: false,
    source: null,
    accountId: null,
    session: null,
    accounts: [],

    shops: [],
    shopId: null,
    get activeShop() {
      return this.shops.find((shop) => shop.id === this.shopId) ?? null;
    },
    favouriteShopIds: [],

    connection: win?.navigator?.onLine === false ? 'browser-offline' : 'online',
    viewId: DEFAULT_VIEW_ID,
    // How often each view was opened in this session, the active one
    // included: a view that reads on opening watches its count, since
    // opening the view already shown does not mount it again.
    openings: {},
    // The editor tabs: views opened in this session, in opening order.
    tabs: [DEFAULT_VIEW_ID],
    subSections: preferences.subSections(),
    booting: false,

    // Records of the active shop as the views show them.
    workspace: {
      switchingShop: false,
      shopChangeAnnouncement: null,
      ...emptyWorkspaceRecords(),
    },
    selection: { product: null, order: null, customer: null },
    // The low-stock threshold the merchant set in Products for this session
    // (null: the default); every stock figure counts by it.
    lowStockThreshold: null,

    clients: null,
    activity: null,
    activityEntries: [],
    updateState: null,

    sync: {
      snapshot: null,
      controller: null,
      lastCompletedAt: null,
      preferences: null,
      // Why the saved preferences could not be read, while they cannot.
      preferencesError: null,
      error: null,
      cancelling: false,
      // 'idle' | 'syncing' | 'cancelling' | 'error' | 'warning' | 'offline'
      get status() {
        if (this.cancelling) return 'cancelling';
        return overallSyncStatus(this.snapshot, { online: app.connection !== 'browser-offline' });
      },
    },

    ui: {
      paletteOpen: false,
      feedbackOpen: false,
      aboutOpen: false,
      activityOpen: false,
      capturing: false,
      // A failure of a frame command (sync, link) shown until dismissed.
      message: null,
      accountMenuOpen: false,
      shopMenuOpen: false,
      sidebarVisible: preferences.sidebarVisible(),
      sidebarOverlayOpen: false,
      sidebarWidth: preferences.sidebarWidth(),
      windowWidth: win?.innerWidth ?? 1280,
      // The question asked before unsaved edits would be dropped:
      // { subject, resolve } while it is shown.
      leaveQuestion: null,
    },

    get announcement() {
      if (this.ui.capturing) return CAPTURING_ANNOUNCEMENT;
      if (this.authState !== 'signed-in' || this.booting) return '';
      const status = this.sync.status;
      return workspaceAnnouncement({
        switchingShop: this.workspace.switchingShop,
        syncStatus: { syncing: 'running', error: 'failed', warning: 'partial' }[status] ?? status,
        browserOffline: this.connection === 'browser-offline',
        hasCheckpoint: Boolean(this.sync.snapshot?.lastCompletedAt),
        shopChangeAnnouncement: this.workspace.shopChangeAnnouncement,
      });
    },
  });

  function setConnection(event) {
    app.connection = nextConnectionStatus(app.connection, event);
  }

  // Every native call goes through here so that the connection status follows
  // what the commands say about reachability.
  async function invoke(command, args) {
    try {
      const answer = await bridge.invoke(command, args);
      setConnection({ type: 'command-succeeded' });
      return answer;
    } catch (reason) {
      setConnection({ type: 'command-failed', reason });
      throw reason;
    }
  }
  app.invoke = invoke;

  // Clients get no invoke in preview, so each answers with its own
  // desktop-only text instead of a bridge error.
  const clientInvoke = bridge.available ? invoke : null;
  const listen = bridge.listen;

  // The update client is here from the start: the state it holds is read
  // before any workspace exists.
  app.clients = markRaw({
    update: createUpdateClient({
      invoke: clientInvoke,
      listen: bridge.available ? listen : null,
      onChange(state) {
        app.updateState = state;
      },
    }),
  });
  app.updateState = app.clients.update.state;
  // The frame calls this once it is up, so the status-bar indicator follows
  // the update state from then on; a failed first read leaves the state to
  // the next event or to the update panel's own read.
  app.watchUpdates = () => app.clients.update.start().catch(() => null);

  // The workspace, its clients and the activity log, once loaded.
  let parts = null;
  let loading = null;
  function loadParts() {
    loading ??= import('./workspaceParts.js').then(({ createWorkspaceParts }) => {
      const online = win?.navigator?.onLine;
      parts = createWorkspaceParts({
        app,
        invoke,
        clientInvoke,
        listen,
        bridge,
        preferences,
        win,
        schedule,
        wrap: markRaw,
        media: {
          storageHost: app.config.storageHost,
          siteHost: hostOf(app.config.webOrigin),
          webDomain: app.config.webDomain,
        },
        onConnection(status) {
          if (status === 'online') setConnection({ type: 'command-succeeded' });
          else if (app.connection !== 'browser-offline') app.connection = status;
        },
        onActivity(entries) {
          app.activityEntries = entries.map((entry) => ({ ...entry }));
        },
      });
      Object.assign(app.clients, parts.clients);
      app.activity = markRaw(parts.activity);
      app.workspaceActions = markRaw(parts.workspace);
      parts.workspace.watchBrowser();
      // The browser's word on the network, should it have changed while
      // the chunk loaded.
      if (online === false && app.connection !== 'browser-offline') parts.workspace.onOffline();
      if (online === true && app.connection === 'browser-offline') parts.workspace.onOnline();
      return parts;
    });
    return loading;
  }
  // Runs `step` on the workspace now when it is loaded, else once it is.
  const withWorkspace = (step) => (parts ? step(parts.workspace) : loadParts().then(({ workspace }) => step(workspace)));

  const signIn = createSignIn({
    app,
    invoke,
    listen,
    bridgeAvailable: bridge.available,
    // Sign-in boots and clears a workspace only once a session exists, so
    // before the chunk has loaded there is nothing to clear.
    workspace: {
      boot: (accountId, session) => withWorkspace((workspace) => workspace.boot(accountId, session)),
      clear: () => parts?.workspace.clear(),
      openDemo: () => parts.workspace.openDemo(),
    },
    preferences,
    clearSession() {
      parts?.activity.entries.splice(0);
      app.activityEntries = [];
      app.viewId = DEFAULT_VIEW_ID;
      app.tabs = [DEFAULT_VIEW_ID];
      app.ui.paletteOpen = false;
      app.ui.message = null;
      app.ui.accountMenuOpen = false;
    },
  });
  app.auth = markRaw(signIn);
  app.workspaceActions = null;

  // The session read goes out first; the workspace chunk is fetched behind it.
  app.init = async () => {
    const signingIn = signIn.init();
    await Promise.all([signingIn, loadParts()]);
  };

  app.openDemo = () => withWorkspace(() => signIn.openDemo());

  app.requireDesktop = (message = PREVIEW_TEXTS.desktopOnly) => {
    if (app.source !== 'native') throw previewError(message);
  };

  app.openView = (viewId) => {
    if (!findView(viewId)) return false;
    app.viewId = viewId;
    if (!app.tabs.includes(viewId)) app.tabs.push(viewId);
    app.ui.sidebarOverlayOpen = false;
    app.ui.paletteOpen = false;
    app.openings[viewId] = (app.openings[viewId] ?? 0) + 1;
    if (viewId === 'orders' && app.source === 'native') parts?.workspace.reloadOrders();
    return true;
  };

  app.currentSubSection = (viewId = app.viewId) => {
    const stored = app.subSections[viewId];
    return hasSubSection(viewId, stored) ? stored : defaultSubSection(viewId);
  };

  app.installSubSectionGuard = (viewId, guard) => subSectionGuards.install(viewId, guard);

  // Asks whether unsaved edits of `subject` are saved, discarded or kept by
  // staying; answers 'save', 'discard' or 'stay'. A second question replaces
  // the first, which then answers 'stay'.
  app.askToLeave = (subject) =>
    new Promise((resolve) => {
      app.ui.leaveQuestion?.resolve('stay');
      app.ui.leaveQuestion = markRaw({ subject: String(subject || 'This editor'), resolve });
    });
  app.answerLeave = (answer) => {
    const question = app.ui.leaveQuestion;
    app.ui.leaveQuestion = null;
    question?.resolve(['save', 'discard'].includes(answer) ? answer : 'stay');
  };

  app.openSubSection = async (viewId, subId) => {
    if (!hasSubSection(viewId, subId)) return false;
    const from = app.currentSubSection(viewId);
    if (from !== subId && !(await subSectionGuards.allows(viewId, from, subId))) return false;
    app.subSections = { ...app.subSections, [viewId]: subId };
    preferences.setSubSection(viewId, subId);
    app.openView(viewId);
    return true;
  };

  app.closeTab = (viewId) => {
    const index = app.tabs.indexOf(viewId);
    if (index < 0 || app.tabs.length === 1) return;
    app.tabs.splice(index, 1);
    if (app.viewId === viewId) app.openView(app.tabs[Math.min(index, app.tabs.length - 1)]);
  };

  app.switchShop = (shopId) => withWorkspace((workspace) => workspace.switchShop(shopId));

  app.toggleFavouriteShop = (shopId) => {
    const key = app.source === 'native' ? app.accountId : null;
    const current = preferences.favouriteShops(key);
    const next = current.includes(shopId) ? current.filter((id) => id !== shopId) : [...current, shopId];
    preferences.setFavouriteShops(key, next);
    app.favouriteShopIds = next;
  };

  app.syncNow = (options = {}) => withWorkspace((workspace) => workspace.syncNow(options));
  app.cancelSync = () => withWorkspace((workspace) => workspace.cancelSync());

  app.setLayoutDirection = (value) => {
    preferences.setLayoutDirection(value);
    app.layoutDirection = preferences.layoutDirection();
    applyLayoutDirection(win, app.layoutDirection);
  };

  app.setSidebarVisible = (visible) => {
    app.ui.sidebarVisible = Boolean(visible);
    preferences.setSidebarVisible(app.ui.sidebarVisible);
  };

  app.setSidebarWidth = (px) => {
    app.ui.sidebarWidth = preferences.setSidebarWidth(px);
  };

  app.openExternal = (url, kind = 'platform') => {
    const { webDomain, storefrontDomain, documentationEntries } = app.config;
    let checked;
    // A refused address rejects like a failed opening, so callers that only
    // catch the promise still show it.
    try {
      if (kind === 'storefront') {
        checked = checkStorefrontUrl(url, { webDomain, storefrontDomain, shopDomain: app.activeShop?.domain });
      } else if (kind === 'documentation') {
        checked = checkDocumentationUrl(url, { documentationEntries });
      } else {
        checked = checkPlatformUrl(url, { webDomain });
      }
    } catch (refusal) {
      return Promise.reject(refusal);
    }
    return bridge.openLink(checked);
  };

  return app;
}

export function applyLayoutDirection(win, preference) {
  const root = win?.document?.documentElement;
  if (!root) return;
  root.setAttribute('dir', resolveLayoutDirection(preference, browserLanguage(win)));
}
