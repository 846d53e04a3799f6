import { bridgeAvailable, invoke } from '../ipc.js';

// The invoke function clients get in the running app: null in browser
// preview, so each client answers with its own "desktop only" text.
export function nativeInvoke() {
  return bridgeAvailable() ? invoke : null;
}
