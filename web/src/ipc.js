// The placeholder page's calls, through the shell's bridge, which is the one
// place that knows how the native side is reached.
import { createBridge } from './shell/bridge.js';

export function bridgeAvailable() {
  return createBridge(window).available;
}

export function invoke(command, args = {}) {
  const bridge = createBridge(window);
  if (!bridge.available) {
    return Promise.reject(new Error('native bridge is not available'));
  }
  return bridge.invoke(command, args);
}
