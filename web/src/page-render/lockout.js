// Document code runs in this page, so every way to the native side the
// shell or the engine might expose is taken away before anything else runs.
import { BRIDGE_NAME } from '../shell/bridge.js';

export const BLOCKED_GLOBALS = Object.freeze([BRIDGE_NAME, 'ipc']);

function hide(owner, name) {
  try {
    Object.defineProperty(owner, name, {
      value: undefined,
      writable: false,
      configurable: false,
      enumerable: false,
    });
  } catch {
    // Already locked by the engine or the shell: nothing more can be done.
  }
}

export function lockOutBridges(win) {
  for (const name of BLOCKED_GLOBALS) hide(win, name);
  try {
    if (win.chrome && typeof win.chrome === 'object') hide(win.chrome, 'webview');
  } catch {
    // Reading `chrome` may itself be refused.
  }
  // WebKit's script message handlers live under `webkit.messageHandlers`;
  // both the holder and the global are cut off where the engine allows.
  try {
    if (win.webkit && typeof win.webkit === 'object') hide(win.webkit, 'messageHandlers');
  } catch {
    // As above.
  }
  hide(win, 'webkit');
}

export const APP_ORIGIN = 'quorvane://localhost';

// The renderer page must never run with the main interface's rights.
export function isAppOrigin(loc) {
  return loc.protocol === 'quorvane:' || loc.origin === APP_ORIGIN;
}
