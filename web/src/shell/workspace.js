// Pure state rules of the workspace: which loads are still current, what the
// connection status becomes, what the live region announces, and the checks
// on what the user types during sign-in.

import { isConnectivityFailure } from './nativeErrors.js';

// Every load is started for an account and shop and tagged with the
// generation current at the time. A switch bumps the generation, so answers
// that arrive afterwards for the old scope are dropped instead of drawn.
export function createLoadScopes() {
  let generation = 0;
  let scope = { accountId: null, shopId: null };
  return {
    get generation() {
      return generation;
    },
    enter(accountId, shopId) {
      generation += 1;
      scope = { accountId, shopId };
      return { generation, accountId, shopId };
    },
    current() {
      return { generation, ...scope };
    },
    isCurrent(ticket) {
      return (
        ticket !== null &&
        ticket !== undefined &&
        ticket.generation === generation &&
        ticket.accountId === scope.accountId &&
        ticket.shopId === scope.shopId
      );
    },
  };
}

// Connection status transitions. A success anywhere proves the service is
// reachable; only failures that are about reachability demote it.
export function nextConnectionStatus(current, event) {
  switch (event.type) {
    case 'browser-offline':
      return 'browser-offline';
    case 'browser-online':
      return 'service-unavailable';
    case 'command-succeeded':
      return current === 'browser-offline' ? current : 'online';
    case 'command-failed':
      return isConnectivityFailure(event.reason) ? 'service-unavailable' : current;
    default:
      return current;
  }
}

// The polite live region says one thing at a time; earlier rules win.
// state: {switchingShop, syncStatus ('idle'|'running'|'cancelling'|'failed'|
//         'partial'|'offline'|'completed'), browserOffline, hasCheckpoint,
//         shopChangeAnnouncement}
export function workspaceAnnouncement(state) {
  if (state.switchingShop) return 'Switching local shop workspace.';
  if (state.syncStatus === 'cancelling') {
    return 'Sync cancellation requested. Waiting for the current operation to stop.';
  }
  if (state.syncStatus === 'running') return 'Sync in progress.';
  if (state.browserOffline) {
    return state.hasCheckpoint
      ? 'Offline mode. Working from the last local checkpoint.'
      : 'Offline mode. No local checkpoint is available yet.';
  }
  if (state.shopChangeAnnouncement) return state.shopChangeAnnouncement;
  if (state.syncStatus === 'failed') {
    return state.hasCheckpoint
      ? 'Sync failed. The previous local checkpoint remains available.'
      : 'Sync failed. No successful local checkpoint is available yet.';
  }
  if (state.syncStatus === 'partial') {
    return 'Sync completed with warnings. Successfully completed datasets are available.';
  }
  if (state.syncStatus === 'offline') {
    return state.hasCheckpoint
      ? 'Offline. Working from the last local checkpoint.'
      : 'Offline. Reconnect to create the first local checkpoint.';
  }
  return 'Local workspace is ready.';
}

export const SHOP_CHANGE_ANNOUNCEMENT_MS = 2400;

export function shopChangeAnnouncement(shopName) {
  return `Active shop changed to ${shopName}`;
}

// Start-up sync: only when nothing runs, the device is online, and either the
// shop has never synced or the merchant asked for a sync on every launch.
export function shouldSyncOnStartup({ runActive, online, hasCompletedSync, syncOnLaunch }) {
  return !runActive && online && (!hasCompletedSync || syncOnLaunch === true);
}

// eslint-disable-next-line no-control-regex
const CONTROL_CHARS = /[\u0000-\u001f\u007f-\u009f]/;

export const INVALID_ACCOUNT_TEXT = 'The selected account is invalid.';
export const INVALID_TWO_FACTOR_TEXT = 'Enter the 6-digit verification code.';

// Returns the trimmed id, or throws with the text the sign-in view shows.
export function checkedAccountId(value) {
  const id = typeof value === 'string' ? value.trim() : '';
  if (id.length < 1 || id.length > 128 || CONTROL_CHARS.test(id)) {
    throw new Error(INVALID_ACCOUNT_TEXT);
  }
  return id;
}

export function checkedTwoFactorCode(value) {
  const code = typeof value === 'string' ? value.trim() : '';
  if (!/^[0-9]{6}$/.test(code)) throw new Error(INVALID_TWO_FACTOR_TEXT);
  return code;
}

// Guards against overlapping sign-in attempts, account switches and shop
// switches: a second start while one is running is refused.
export function createExclusiveGuard() {
  let busy = false;
  return {
    get busy() {
      return busy;
    },
    async run(task) {
      if (busy) return { started: false };
      busy = true;
      try {
        return { started: true, value: await task() };
      } finally {
        busy = false;
      }
    },
  };
}
