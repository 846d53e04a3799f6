// The page's side of sign-in: restoring the last session, the browser
// sign-in and its callback events, two-factor, extra accounts, switching and
// removing accounts. Plain JavaScript over a state object (the store in the
// app, a plain object in tests) so every step can be driven with fakes.

import { authFailureText, errorCode } from '../shell/nativeErrors.js';
import { PREVIEW_TEXTS } from '../shell/bridge.js';
import {
  checkedAccountId,
  checkedTwoFactorCode,
  createExclusiveGuard,
} from '../shell/workspace.js';

export const AUTH_FLOW_EVENT = 'quorvane-auth-flow';
export const AUTH_ERROR_EVENT = 'quorvane-auth-error';

export const SIGN_IN_TEXTS = Object.freeze({
  register: 'The secure authentication callback could not be registered.',
  restore: 'The previous local session could not be restored.',
  begin: 'Quorvane sign-in could not be started.',
  incomplete: 'Quorvane returned an incomplete login session.',
  accountChanged: 'The active account changed while its workspace was loading.',
  twoFactor: 'The verification code was not accepted.',
  addAccount: 'The additional Quorvane sign-in could not be started.',
  switchAccount: 'The selected account could not be opened.',
  logout: 'The account could not be signed out.',
  cancelTwoFactor: 'The pending verification could not be cancelled.',
  workspace: 'The Quorvane workspace could not be loaded.',
  browserCheck: 'Quorvane asked for the security check again. Complete it in your browser, then sign in again.',
  trace: 'Recent sign-in requests could not be read.',
});

// The sign-in error record as the native side sends it, and the messages of
// its codes: only a record that matches both is shown with its details.
const ERROR_RECORD_KEYS = new Set([
  'code', 'message', 'stage', 'responseKind', 'detail', 'httpStatus', 'contentType', 'requestId', 'attempts',
]);

export const AUTH_ERROR_MESSAGES = Object.freeze({
  connected_account_limit: 'Remove a connected account before adding another.',
  browser_open_failed: 'The secure sign-in page could not be opened.',
  authentication_cancelled: 'Authentication was cancelled. Please try again.',
  authentication_not_configured: 'Secure authentication is not configured for this build.',
  stored_authentication_invalid: 'Stored authentication data is damaged. Reconnect this account.',
  secure_storage_unavailable: 'The operating system credential store is unavailable.',
  invalid_authentication_response: 'The authentication response could not be verified.',
  invalid_server_response: 'Quorvane returned an unexpected authentication response.',
  invalid_two_factor_code: 'The verification code was not accepted.',
  local_account_cleanup_failed: 'The local workspace could not safely finish the account change.',
  local_workspace_busy: 'The workspace is still syncing. Wait for the current sync to finish and try again.',
  local_workspace_database_error:
    'The local workspace database could not be written. Close any other copy of the app and try again.',
  local_workspace_unavailable:
    'The local workspace folder could not be opened. Check that the app data folder is accessible.',
  authentication_network_error: 'Quorvane could not be reached. Check your connection and try again.',
  not_authenticated: 'Sign in to continue.',
  authentication_rate_limited: 'Too many authentication attempts. Please wait and try again.',
  authentication_server_error: 'Quorvane could not complete authentication.',
  two_factor_required: 'Enter your six-digit verification code to continue.',
  verification_required: 'Verify your email address before loading shops.',
  local_workspace_unsafe:
    'The local workspace folder is unsafe to use: part of its path is a link or is not a folder.',
});

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

const optionalText = (value) => value === undefined || (typeof value === 'string' && value.length <= 400);

export function isStructuredAuthError(value) {
  if (!isPlainObject(value)) return false;
  if (!Object.keys(value).every((key) => ERROR_RECORD_KEYS.has(key))) return false;
  if (!Object.hasOwn(AUTH_ERROR_MESSAGES, value.code) || AUTH_ERROR_MESSAGES[value.code] !== value.message) return false;
  if (![value.stage, value.responseKind, value.detail, value.contentType, value.requestId].every(optionalText)) return false;
  if (value.httpStatus !== undefined && !(Number.isInteger(value.httpStatus) && value.httpStatus >= 100 && value.httpStatus <= 599)) {
    return false;
  }
  if (value.attempts !== undefined && !(Number.isInteger(value.attempts) && value.attempts >= 1 && value.attempts <= 10)) {
    return false;
  }
  return true;
}

function responseLine(error) {
  if (error.httpStatus !== undefined) {
    return ['HTTP ' + error.httpStatus, error.contentType, error.responseKind].filter(Boolean).join(' · ');
  }
  const kind = error.responseKind ? ` (${error.responseKind})` : '';
  return `No response was received${kind}`;
}

// The text shown for a failed step: a structured sign-in error with its
// diagnostic lines, else the failure's own presentable message, else the
// step's fixed text.
export function signInErrorText(reason, fallback) {
  if (!isStructuredAuthError(reason)) return authFailureText(reason, fallback);
  const lines = [reason.message];
  if (reason.stage) lines.push(`Stage: ${reason.stage}`);
  lines.push(`Response: ${responseLine(reason)}`);
  if (reason.detail) lines.push(`Detail: ${reason.detail}`);
  if (reason.attempts !== undefined) lines.push(`Attempts: ${reason.attempts}`);
  if (reason.requestId) lines.push(`Request ID: ${reason.requestId}`);
  lines.push(`Error code: ${reason.code}`);
  return lines.join('\n');
}

function namesVerification(reason) {
  const code = errorCode(reason) ?? (isPlainObject(reason) ? reason.code : null);
  return code === 'verification_required';
}

// A session status must name its user; anything else is an incomplete answer.
export function isSessionStatus(value) {
  return isPlainObject(value) && isPlainObject(value.user) && typeof value.user.id === 'string' && value.user.id.trim() !== '';
}

export function needsVerification(session) {
  return session.verificationRequired === true || session.user.emailVerified === false;
}

function accountList(answer) {
  if (!isPlainObject(answer) || !Array.isArray(answer.accounts)) return [];
  return answer.accounts
    .filter((account) => isPlainObject(account) && typeof account.id === 'string' && isPlainObject(account.user))
    .map((account) => ({
      id: account.id,
      name: account.user.name || account.user.email || account.id,
      email: account.user.email ?? null,
      isActive: account.isActive === true,
      verificationRequired: account.verificationRequired === true,
    }));
}

export function traceList(answer) {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter(isPlainObject)
    .map((entry) => ({
      at: String(entry.at ?? ''),
      request: String(entry.request ?? ''),
      token: String(entry.token ?? ''),
      httpStatus: Number.isInteger(entry.httpStatus) ? entry.httpStatus : null,
      note: String(entry.note ?? ''),
    }));
}

export function traceText(entries) {
  return entries
    .map((entry) => [entry.at, entry.request, entry.token, entry.httpStatus ?? '—', entry.note].join('\t'))
    .join('\n');
}

// state: the store (or a plain object with the same fields).
// workspace: {boot(accountId, session) -> {ok, error?}, clear(), openDemo()}.
export function createSignIn({ app, invoke, listen, bridgeAvailable, workspace, preferences, clearSession = () => {} }) {
  const guard = createExclusiveGuard();
  const unsubscribers = [];
  let awaitingTwoFactor = false;

  function showError(reason, fallback, state = 'error') {
    app.authError = signInErrorText(reason, fallback);
    app.authState = state;
    loadTrace();
  }

  async function loadTrace() {
    if (!bridgeAvailable) return;
    try {
      app.authTrace = traceList(await invoke('auth_trace', {}));
      app.authTraceError = null;
    } catch {
      app.authTraceError = SIGN_IN_TEXTS.trace;
    }
  }

  async function loadAccounts() {
    try {
      const answer = await invoke('auth_accounts', {});
      app.accounts = accountList(answer);
    } catch {
      // The account menu keeps its last list; the workspace does not depend on it.
    }
  }

  function signedOut() {
    workspace.clear();
    clearSession();
    app.session = null;
    app.accountId = null;
    app.source = null;
    app.addingAccount = false;
    app.authState = 'signed-out';
  }

  // Makes a session the active one and boots its workspace.
  async function activate(session, { afterTwoFactor = false } = {}) {
    if (!isSessionStatus(session)) {
      showError(null, SIGN_IN_TEXTS.incomplete, app.session ? 'signed-in' : 'error');
      return false;
    }
    const accountId = session.user.id.trim();
    if (app.accountId && app.accountId !== accountId) {
      workspace.clear();
      clearSession();
    }
    app.session = session;
    app.accountId = accountId;
    app.addingAccount = false;
    app.authNotice = null;
    await loadAccounts();
    if (needsVerification(session)) {
      app.source = null;
      app.authState = 'verification-required';
      return false;
    }
    app.source = 'native';
    const booted = await workspace.boot(accountId, session);
    if (app.accountId !== accountId) return false;
    if (!booted.ok) {
      if (afterTwoFactor && errorCode(booted.error) === 'two_factor_required') {
        try {
          await invoke('auth_cancel_two_factor', {});
        } catch {
          // The attempt is abandoned either way; the notice says what to do.
        }
        signedOut();
        app.authNotice = SIGN_IN_TEXTS.browserCheck;
        return false;
      }
      app.authError = signInErrorText(booted.error, SIGN_IN_TEXTS.workspace);
    }
    if (!session.localOnly) {
      let again = null;
      try {
        again = await invoke('auth_session', {});
      } catch {
        again = null;
      }
      if (!isSessionStatus(again) || again.user.id.trim() !== accountId) {
        signedOut();
        showError(null, SIGN_IN_TEXTS.accountChanged);
        return false;
      }
    }
    app.authState = 'signed-in';
    return true;
  }

  function onFlow(result) {
    if (isPlainObject(result) && result.status === 'requires_two_factor') {
      awaitingTwoFactor = true;
      app.authError = null;
      app.authState = 'two-factor-required';
      return Promise.resolve(false);
    }
    if (isPlainObject(result) && isSessionStatus(result.session)) {
      awaitingTwoFactor = false;
      // Not behind the guard: the event may arrive while the attempt that
      // caused it is still being wound up, and must not be dropped.
      return activate(result.session);
    }
    showError(null, SIGN_IN_TEXTS.incomplete, app.session && app.source === 'native' ? 'signed-in' : 'error');
    return Promise.resolve(false);
  }

  function onError(record) {
    app.addingAccount = false;
    const signedIn = app.authState === 'signed-in' && app.session !== null;
    showError(record, SIGN_IN_TEXTS.begin, signedIn ? 'signed-in' : 'error');
  }

  async function init() {
    if (!bridgeAvailable) {
      app.authState = 'signed-out';
      return;
    }
    try {
      // The shell subscribes at once; awaiting its answer anyway would hold
      // the session read back until the first screen had been mounted, laid
      // out and loaded, when the point of starting it first is that the
      // native side restores the session meanwhile. Only a subscription
      // that really is pending is waited for.
      for (const [name, handler] of [[AUTH_FLOW_EVENT, onFlow], [AUTH_ERROR_EVENT, onError]]) {
        const stop = listen(name, handler);
        unsubscribers.push(typeof stop?.then === 'function' ? await stop : stop);
      }
    } catch {
      app.authError = SIGN_IN_TEXTS.register;
      app.authState = 'error';
      return;
    }
    app.authState = 'restoring';
    let session;
    try {
      session = await invoke('auth_session', {});
    } catch (reason) {
      app.authError = SIGN_IN_TEXTS.restore;
      app.authState = namesVerification(reason) ? 'verification-required' : 'signed-out';
      return;
    }
    if (session === null || session === undefined) {
      await loadAccounts();
      app.authState = 'signed-out';
      return;
    }
    await guard.run(() => activate(session));
  }

  // Asks the native side to open the browser sign-in. Nothing is sent in the
  // browser preview or while another step runs; otherwise `starting` marks
  // the attempt in the state first. The value is true once the page is
  // opening, or the failure.
  async function begin(starting) {
    if (!bridgeAvailable) {
      app.authError = PREVIEW_TEXTS.signIn;
      return { started: false };
    }
    if (guard.busy) return { started: false };
    starting();
    return guard.run(async () => {
      try {
        const answer = await invoke('auth_begin', {});
        app.callbackMode = isPlainObject(answer) ? answer.callbackMode ?? null : null;
        return true;
      } catch (reason) {
        return reason;
      }
    });
  }

  async function signIn() {
    const result = await begin(() => {
      app.authError = null;
      app.authNotice = null;
      app.authState = 'authorizing';
    });
    if (!result.started) return false;
    if (result.value === true) {
      app.authState = 'awaiting-callback';
      return true;
    }
    showError(result.value, SIGN_IN_TEXTS.begin);
    return false;
  }

  async function addAccount() {
    const result = await begin(() => {
      app.addingAccount = true;
    });
    if (!result.started) return false;
    if (result.value === true) return true;
    app.addingAccount = false;
    app.authError = signInErrorText(result.value, SIGN_IN_TEXTS.addAccount);
    return false;
  }

  // The steps that act on one account or code share a shape: the argument is
  // checked first (a refused one is shown and nothing is sent), then the
  // command runs behind the guard, so a second step while one is running
  // answers false. A failed command shows its text, with `fallback` when it
  // has none to show, and answers false (leaving `failedState`, if given);
  // a successful one's answer goes on to `proceed`.
  async function guardedStep({ value, check, command, argument, fallback, failedState = null, proceed }) {
    let checked;
    try {
      checked = check(value);
    } catch (error) {
      app.authError = error.message;
      return false;
    }
    const result = await guard.run(async () => {
      let answer;
      try {
        answer = await invoke(command, { [argument]: checked });
      } catch (reason) {
        app.authError = signInErrorText(reason, fallback);
        if (failedState) app.authState = failedState;
        return false;
      }
      return proceed(answer, checked);
    });
    return result.started ? result.value : false;
  }

  function verifyTwoFactor(value) {
    return guardedStep({
      value,
      check: checkedTwoFactorCode,
      command: 'auth_verify_two_factor',
      argument: 'code',
      fallback: SIGN_IN_TEXTS.twoFactor,
      failedState: 'two-factor-required',
      proceed: (outcome) => {
        if (isPlainObject(outcome) && outcome.status === 'requires_two_factor') {
          app.authError = SIGN_IN_TEXTS.twoFactor;
          app.authState = 'two-factor-required';
          return false;
        }
        if (!isPlainObject(outcome) || !isSessionStatus(outcome.session)) {
          showError(null, SIGN_IN_TEXTS.incomplete);
          return false;
        }
        awaitingTwoFactor = false;
        app.authError = null;
        return activate(outcome.session, { afterTwoFactor: true });
      },
    });
  }

  async function cancelTwoFactor() {
    try {
      await invoke('auth_cancel_two_factor', {});
    } catch (reason) {
      app.authError = signInErrorText(reason, SIGN_IN_TEXTS.cancelTwoFactor);
    }
    awaitingTwoFactor = false;
    app.authState = app.session && app.source === 'native' ? 'signed-in' : 'signed-out';
  }

  function switchAccount(value) {
    return guardedStep({
      value,
      check: checkedAccountId,
      command: 'auth_switch_account',
      argument: 'accountId',
      fallback: SIGN_IN_TEXTS.switchAccount,
      proceed: (session) => {
        workspace.clear();
        clearSession();
        app.accountId = null;
        return activate(session);
      },
    });
  }

  function removeAccount(value) {
    return guardedStep({
      value,
      check: checkedAccountId,
      command: 'auth_logout',
      argument: 'accountId',
      fallback: SIGN_IN_TEXTS.logout,
      proceed: async (answer, accountId) => {
        preferences.forgetActiveShop(accountId);
        if (accountId !== app.accountId) {
          await loadAccounts();
          return true;
        }
        signedOut();
        const next = isPlainObject(answer) ? answer.activeSession : null;
        if (isSessionStatus(next)) return activate(next);
        await loadAccounts();
        return true;
      },
    });
  }

  // Signing out of the demo only leaves it; signing out natively removes
  // the active account from this device.
  function signOut() {
    if (app.source === 'demo') {
      signedOut();
      return Promise.resolve(true);
    }
    if (!app.accountId) return Promise.resolve(false);
    return removeAccount(app.accountId);
  }

  function openDemo() {
    if (bridgeAvailable) return false;
    app.authError = null;
    workspace.openDemo();
    app.authState = 'signed-in';
    return true;
  }

  function dismissError() {
    app.authError = null;
    app.authNotice = null;
  }

  function dispose() {
    for (const stop of unsubscribers.splice(0)) stop?.();
  }

  return {
    init,
    signIn,
    addAccount,
    verifyTwoFactor,
    cancelTwoFactor,
    switchAccount,
    removeAccount,
    signOut,
    openDemo,
    loadTrace,
    dismissError,
    dispose,
    // Exposed for the event handlers' tests and for the native side's replay.
    onFlow,
    onError,
    get awaitingTwoFactor() {
      return awaitingTwoFactor;
    },
  };
}
