// The page's single way to the native side. The desktop shell defines a
// frozen `__QUORVANE_IPC__` object ({invoke, listen}) on the window before any
// page script runs; when it is missing the page is running in a plain browser
// (preview), where native-only actions must fail with a clear text instead of
// a bridge error.

export const BRIDGE_NAME = '__QUORVANE_IPC__';

export const ASSET_ORIGIN = 'asset://localhost';
export const RENDER_SCHEME = 'quorvane-render';
export const RENDER_PAGE = 'page-render.html';

export const PREVIEW_TEXTS = Object.freeze({
  desktopOnly: 'This action is available only in the desktop application.',
  uploads: 'Uploads are available only in the desktop application.',
  localData: 'Native local data is unavailable in browser preview.',
  mediaCache: 'The native media cache is unavailable in browser preview.',
  liveSync: 'Live sync is available only in the native Quorvane application.',
  signIn: 'Live Quorvane sign-in is available in the native application.',
  export: 'Exporting is available only in the desktop application.',
});

// The code given to preview refusals so callers can tell them from real
// native failures without comparing texts.
export const PREVIEW_CODE = 'browser_preview';

export function previewError(message = PREVIEW_TEXTS.desktopOnly) {
  const error = new Error(message);
  error.name = PREVIEW_CODE;
  error.code = PREVIEW_CODE;
  error.nativeError = true;
  return error;
}

function findBridge(win) {
  const bridge = win ? win[BRIDGE_NAME] : undefined;
  if (!bridge || typeof bridge.invoke !== 'function' || typeof bridge.listen !== 'function') {
    return null;
  }
  return bridge;
}

export function createBridge(win = globalThis.window) {
  const native = findBridge(win);
  const available = native !== null;

  function invoke(command, args, previewMessage = PREVIEW_TEXTS.desktopOnly) {
    if (!available) return Promise.reject(previewError(previewMessage));
    // The shell sends `undefined` as {}, but every command expects an object,
    // so make that explicit rather than rely on it.
    try {
      return Promise.resolve(native.invoke(command, args === undefined ? {} : args));
    } catch (reason) {
      return Promise.reject(reason);
    }
  }

  // Events only come from the native side; in preview there is nothing to
  // hear, so the subscription is a no-op that can still be undone.
  function listen(event, handler) {
    if (!available) return () => {};
    let unlisten = native.listen(event, (payload) => handler(payload));
    return () => {
      if (unlisten) {
        const stop = unlisten;
        unlisten = null;
        stop();
      }
    };
  }

  // Files below the media cache are served through the shell's asset
  // protocol; the whole absolute path is one encoded path segment.
  function fileAddress(path) {
    if (typeof path !== 'string' || !path.startsWith('/')) return null;
    return `${ASSET_ORIGIN}/${encodeURIComponent(path)}`;
  }

  // The renderer page lives on its own origin so page code cannot reach this
  // one. A shell may name that origin itself (a test shell serving the page
  // over loopback does); otherwise it is the renderer scheme's own.
  function renderAddress() {
    const origin = typeof native?.renderOrigin === 'string' && native.renderOrigin !== '' ? native.renderOrigin : `${RENDER_SCHEME}://localhost`;
    return `${origin}/${RENDER_PAGE}`;
  }

  const windowControls = {
    minimize: () => invoke('plugin:window|minimize', {}),
    toggleMaximize: () => invoke('plugin:window|toggle_maximize', {}),
    close: () => invoke('plugin:window|close', {}),
    startDragging: () => invoke('plugin:window|start_dragging', {}),
    async isMaximized() {
      if (!available) return false;
      return (await invoke('plugin:window|is_maximized', {})) === true;
    },
    // The shell has no resize event of its own; the webview follows the
    // window, so the page's resize event is the notification.
    onResized(handler) {
      if (!win || typeof win.addEventListener !== 'function') return () => {};
      win.addEventListener('resize', handler);
      return () => win.removeEventListener('resize', handler);
    },
  };

  // Callers check the address against their own allow-list first
  // (see links.js); this only decides how it is opened.
  function openLink(url) {
    if (available) return invoke('plugin:opener|open_url', { url });
    const opened = win && typeof win.open === 'function'
      ? win.open(url, '_blank', 'noopener,noreferrer')
      : null;
    if (opened) opened.opener = null;
    return Promise.resolve(null);
  }

  return Object.freeze({
    available,
    preview: !available,
    invoke,
    listen,
    fileAddress,
    renderAddress,
    windowControls: Object.freeze(windowControls),
    openLink,
  });
}
