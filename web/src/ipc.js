// The one place that knows how the native bridge is reached. The host defines
// window.__QUORVANE_IPC__ before any page script runs; invoke() returns a
// promise that settles exactly once with the command's JSON answer.
const BRIDGE_NAME = '__QUORVANE_IPC__';

export function bridgeAvailable() {
  const bridge = window[BRIDGE_NAME];
  return Boolean(bridge && typeof bridge.invoke === 'function');
}

export function invoke(command, args = {}) {
  if (!bridgeAvailable()) {
    return Promise.reject(new Error('native bridge is not available'));
  }
  return Promise.resolve(window[BRIDGE_NAME].invoke(command, args));
}
