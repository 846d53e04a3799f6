import { ClientError } from './errors.js';
import { isNonNegativeInteger, isPlainObject } from './checks.js';

export const UPDATE_EVENT = 'desktop-update-state';
export const WEB_PREVIEW_BLOCK = 'unsupported_in_web_preview';
const UNLISTED_FAILURE = 'check_failed';

export const UPDATE_ERROR_CODES = [
  'unsupported_target', 'installed_metadata_missing', 'trust_not_configured', 'unknown_key',
  'verification_failed', 'invalid_manifest', 'invalid_request', 'no_release', 'server_unavailable',
  'rate_limited', 'offline', 'timeout', 'check_failed', 'download_failed', 'disk_error', 'busy',
  'canceled', 'native_signature_failed', 'automatic_install_unavailable', 'recovery_required',
];
export const CHECK_STATUSES = ['idle', 'checking', 'up_to_date', 'no_release', 'available', 'error'];
export const TRANSFER_STATUSES = ['idle', 'downloading', 'verifying', 'ready', 'queued', 'healthy', 'rolled_back', 'canceled', 'error'];
export const CHANNELS = ['stable', 'beta', 'alpha'];
const MAX_INSTALLER_BYTES = 2 * 1024 ** 3;

// Each page action has exactly one command; anything else is refused before
// it reaches the native side.
export const UPDATE_ACTIONS = {
  begin: 'update_begin',
  cancel: 'update_cancel',
  defer: 'update_defer',
  install_pending: 'update_install_pending',
};

const optionalText = (value) => value == null || typeof value === 'string';
const optionalCode = (value) => value == null || typeof value === 'string';

function isIdentity(identity) {
  return (
    isPlainObject(identity) &&
    typeof identity.version === 'string' && identity.version.length <= 64 &&
    CHANNELS.includes(identity.channel)
  );
}

function isRelease(release) {
  return (
    isPlainObject(release) &&
    typeof release.version === 'string' &&
    Number.isSafeInteger(release.build) && release.build > 0 &&
    Number.isSafeInteger(release.byteSize) && release.byteSize >= 1 && release.byteSize <= MAX_INSTALLER_BYTES &&
    optionalText(release.notes) &&
    optionalText(release.publishedAt) &&
    typeof release.mandatory === 'boolean' &&
    typeof release.belowSupportedVersion === 'boolean'
  );
}

export function parseUpdateState(value) {
  if (
    !isPlainObject(value) ||
    !isNonNegativeInteger(value.revision) ||
    typeof value.deferred !== 'boolean' ||
    !isIdentity(value.identity) ||
    !CHECK_STATUSES.includes(value.check) ||
    !TRANSFER_STATUSES.includes(value.transfer) ||
    !(value.release == null || isRelease(value.release)) ||
    !optionalCode(value.error) ||
    !optionalCode(value.installationBlock) ||
    !isNonNegativeInteger(value.downloadedBytes) ||
    !(value.totalBytes == null || isNonNegativeInteger(value.totalBytes)) ||
    (value.totalBytes != null && value.downloadedBytes > value.totalBytes) ||
    !optionalText(value.lastCheckedAt) ||
    !optionalText(value.retryAt)
  ) {
    return null;
  }
  return {
    ...value,
    release: value.release ?? null,
    error: listedCode(value.error),
    installationBlock: listedCode(value.installationBlock),
    totalBytes: value.totalBytes ?? null,
  };
}

// A code the page has no text for is shown as a failed check, in the state
// as in command answers.
function listedCode(code) {
  if (code == null) return null;
  return UPDATE_ERROR_CODES.includes(code) || code === WEB_PREVIEW_BLOCK ? code : UNLISTED_FAILURE;
}

// What the page shows in a browser: nothing to check, and every action
// blocked with one explanation.
export function webPreviewState() {
  return {
    revision: 0, deferred: false, identity: { version: '', channel: 'stable' }, check: 'idle', transfer: 'idle',
    release: null, error: null, installationBlock: WEB_PREVIEW_BLOCK, downloadedBytes: 0, totalBytes: null,
    lastCheckedAt: null, retryAt: null,
  };
}

// The update commands fail with a bare code text; any other failure is
// reported as a failed check so the screen always has a code it knows.
export function updateFailureCode(failure) {
  const code = typeof failure === 'string' ? failure : failure?.code;
  return listedCode(code) ?? UNLISTED_FAILURE;
}

const failure = (code) => new ClientError(code, { code });

export function createUpdateClient({ invoke, listen = null, onChange = () => {} }) {
  const preview = typeof invoke !== 'function';
  let state = preview ? webPreviewState() : null;
  let unsubscribe = null;
  let subscribing = null;
  let checking = null;
  let disposed = false;

  // Revisions only grow, so an older state arriving late never replaces a
  // newer one; an equal revision is the same state re-read.
  function accept(candidate) {
    const parsed = parseUpdateState(candidate);
    if (preview || disposed || !parsed) return false;
    if (state && parsed.revision < state.revision) return false;
    state = parsed;
    onChange(state);
    return true;
  }

  async function send(command) {
    if (preview) throw failure(WEB_PREVIEW_BLOCK);
    try {
      return await invoke(command);
    } catch (error) {
      throw failure(updateFailureCode(error));
    }
  }

  async function readState(command) {
    if (preview) return state;
    const parsed = parseUpdateState(await send(command));
    if (!parsed) throw failure(UNLISTED_FAILURE);
    accept(parsed);
    return state;
  }

  return {
    get state() {
      return state;
    },
    accept,
    // Subscribes once, however often it is called (the frame and every
    // opening of the update panel call it), and reads the current state.
    async start() {
      if (!preview && typeof listen === 'function' && !subscribing) {
        subscribing = Promise.resolve(listen(UPDATE_EVENT, (payload) => accept(payload))).then((stop) => {
          if (disposed) stop?.();
          else unsubscribe = stop;
        }, (reason) => {
          // A failed subscription is tried again on the next start.
          subscribing = null;
          throw failure(updateFailureCode(reason));
        });
      }
      await subscribing;
      return readState('update_get_state');
    },
    getState: () => readState('update_get_state'),
    // One check at a time: a second request while one runs shares its answer.
    check() {
      if (!checking) {
        checking = readState('update_check').finally(() => {
          checking = null;
        });
      }
      return checking;
    },
    async act(action) {
      if (!Object.hasOwn(UPDATE_ACTIONS, action)) throw failure('invalid_request');
      const answer = await send(UPDATE_ACTIONS[action]);
      accept(answer);
      return state;
    },
    dispose() {
      disposed = true;
      unsubscribe?.();
      unsubscribe = null;
    },
  };
}
