import { createBridge } from '../shell/bridge.js';

// The invoke function clients get in the running app: null in browser
// preview, so each client answers with its own "desktop only" text.
export function nativeInvoke(win = globalThis.window) {
  const bridge = createBridge(win);
  return bridge.available ? bridge.invoke : null;
}
