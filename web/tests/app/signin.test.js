import { describe, expect, it, vi } from 'vitest';
import { AUTH_ERROR_EVENT, AUTH_FLOW_EVENT, SIGN_IN_TEXTS, createSignIn, signInErrorText } from '../../src/app/signin.js';
import { appState, fakeNative, memoryStorage, session } from './fakes.js';
import { createPreferences } from '../../src/shell/preferences.js';

// A workspace double that records boots and can fail them.
function fakeWorkspace(result = { ok: true }) {
  return {
    boots: [],
    cleared: 0,
    demo: 0,
    boot: vi.fn(async function boot(accountId, s) {
      this.boots.push(accountId);
      return typeof result === 'function' ? result(accountId, s) : result;
    }),
    clear: vi.fn(function clear() {
      this.cleared += 1;
    }),
    openDemo: vi.fn(),
  };
}

function setup({ handlers = {}, workspace = fakeWorkspace(), bridgeAvailable = true, state = {}, listen } = {}) {
  const native = fakeNative({ auth_accounts: { activeAccountId: null, accounts: [] }, auth_trace: [], ...handlers });
  const app = appState(state);
  const storage = memoryStorage();
  const preferences = createPreferences(storage);
  const signIn = createSignIn({
    app,
    invoke: native.invoke,
    listen: listen ?? native.listen,
    bridgeAvailable,
    workspace,
    preferences,
  });
  return { app, native, signIn, workspace, storage };
}

const accountsAnswer = (ids, active) => ({
  activeAccountId: active,
  accounts: ids.map((id) => ({ id, user: { id, name: `User ${id}` }, isActive: id === active, verificationRequired: false })),
});

describe('restoring the previous session', () => {
  it('boots the restored account and ends signed in after re-reading the session', async () => {
    const { app, native, signIn, workspace } = setup({
      handlers: { auth_session: session('17'), auth_accounts: accountsAnswer(['17'], '17') },
    });
    await signIn.init();
    expect(native.listening(AUTH_FLOW_EVENT) && native.listening(AUTH_ERROR_EVENT)).toBe(true);
    expect(workspace.boots).toEqual(['17']);
    expect(app).toMatchObject({ authState: 'signed-in', accountId: '17', source: 'native', authError: null });
    expect(app.accounts.map((a) => a.name)).toEqual(['User 17']);
    expect(native.commands().filter((c) => c === 'auth_session')).toHaveLength(2);
  });

  it('asks for the session within the call that starts it', async () => {
    const { native, signIn } = setup({ handlers: { auth_session: null } });
    const done = signIn.init();
    // Nothing has been awaited yet: the page mounts its first screen right
    // after this call, and the read must already be on its way.
    expect(native.commands()).toEqual(['auth_session']);
    await done;
  });

  it('waits for a subscription that is still pending before asking for the session', async () => {
    const native = fakeNative();
    let subscribed;
    const pending = new Promise((resolve) => (subscribed = resolve));
    const { native: shell, signIn } = setup({
      handlers: { auth_session: null },
      listen: (name, handler) => pending.then(() => native.listen(name, handler)),
    });
    const done = signIn.init();
    await Promise.resolve();
    expect(shell.commands()).toEqual([]);
    subscribed();
    await done;
    expect(native.listening(AUTH_FLOW_EVENT) && native.listening(AUTH_ERROR_EVENT)).toBe(true);
    expect(shell.commands()[0]).toBe('auth_session');
  });

  it('reads the account list and stays signed out when there is no session', async () => {
    const { app, native, signIn, workspace } = setup({ handlers: { auth_session: null } });
    await signIn.init();
    expect(app.authState).toBe('signed-out');
    expect(native.commands()).toContain('auth_accounts');
    expect(workspace.boot).not.toHaveBeenCalled();
  });

  it.each([
    ['a plain failure', { code: 'secure_storage_unavailable', message: 'x' }, 'signed-out'],
    ['a failure that names verification', { code: 'verification_required', message: 'Verify your email address before loading shops.' }, 'verification-required'],
  ])('turns %s into the restore text', async (_, failure, state) => {
    const { app, signIn } = setup({ handlers: { auth_session: () => Promise.reject(failure) } });
    await signIn.init();
    expect(app.authState).toBe(state);
    expect(app.authError).toBe(SIGN_IN_TEXTS.restore);
  });

  it('stops at an error when the callback events cannot be registered', async () => {
    const { app, native, signIn } = setup({
      listen: () => {
        throw new Error('no events');
      },
    });
    await signIn.init();
    expect(app.authState).toBe('error');
    expect(app.authError).toBe(SIGN_IN_TEXTS.register);
    expect(native.calls).toHaveLength(0);
  });

  it('is signed out without calling anything in browser preview', async () => {
    const { app, native, signIn } = setup({ bridgeAvailable: false });
    await signIn.init();
    expect(app.authState).toBe('signed-out');
    expect(native.calls).toHaveLength(0);
  });

  it('stops at verification before booting an unverified session', async () => {
    const { app, signIn, workspace } = setup({ handlers: { auth_session: session('5', { verificationRequired: true }) } });
    await signIn.init();
    expect(app.authState).toBe('verification-required');
    expect(workspace.boot).not.toHaveBeenCalled();
  });

  it('refuses a workspace whose session changed account while it loaded', async () => {
    let reads = 0;
    const { app, signIn } = setup({
      handlers: { auth_session: () => (reads++ === 0 ? session('1') : session('2')) },
    });
    await signIn.init();
    expect(app.authState).toBe('error');
    expect(app.authError).toBe(SIGN_IN_TEXTS.accountChanged);
    expect(app.accountId).toBeNull();
  });
});

describe('browser sign-in', () => {
  it('waits for the callback after auth_begin, then activates the flow result', async () => {
    const { app, native, signIn } = setup({
      handlers: { auth_session: null, auth_begin: { status: 'opening_browser', expiresAt: null, callbackMode: 'loopback' } },
    });
    await signIn.init();
    await signIn.signIn();
    expect(app.authState).toBe('awaiting-callback');
    expect(app.callbackMode).toBe('loopback');
    native.handlers.auth_session = session('9');
    await native.emit(AUTH_FLOW_EVENT, { status: 'authenticated', session: session('9') });
    expect(app).toMatchObject({ authState: 'signed-in', accountId: '9' });
  });

  it('shows the fixed text when auth_begin fails without a presentable message, and loads the trace', async () => {
    const trace = [{ at: '2026-12-18T04:00:00Z', request: 'token', token: 'ab12', httpStatus: 500, note: 'server' }];
    const { app, signIn } = setup({
      handlers: { auth_session: null, auth_begin: () => Promise.reject({ code: 'x', message: 'bad\u0007text' }), auth_trace: trace },
    });
    await signIn.init();
    await signIn.signIn();
    await Promise.resolve();
    expect(app.authState).toBe('error');
    expect(app.authError).toBe(SIGN_IN_TEXTS.begin);
    expect(app.authTrace).toEqual(trace);
  });

  it('refuses a second attempt while one is starting', async () => {
    let release;
    const { native, signIn } = setup({
      handlers: { auth_session: null, auth_begin: () => new Promise((resolve) => (release = resolve)) },
    });
    await signIn.init();
    const first = signIn.signIn();
    expect(await signIn.signIn()).toBe(false);
    release({ status: 'opening_browser', callbackMode: 'loopback' });
    await first;
    expect(native.commands().filter((c) => c === 'auth_begin')).toHaveLength(1);
  });

  it('asks for the second factor, rejects a malformed code locally and keeps the state on a refused one', async () => {
    const { app, native, signIn } = setup({
      handlers: {
        auth_session: null,
        auth_verify_two_factor: () => Promise.reject({ code: 'invalid_two_factor_code', message: 'The verification code was not accepted.' }),
      },
    });
    await signIn.init();
    await native.emit(AUTH_FLOW_EVENT, { status: 'requires_two_factor' });
    expect(app.authState).toBe('two-factor-required');

    expect(await signIn.verifyTwoFactor('12a456')).toBe(false);
    expect(app.authError).toBe('Enter the 6-digit verification code.');
    expect(native.commands()).not.toContain('auth_verify_two_factor');

    await signIn.verifyTwoFactor(' 123456 ');
    expect(native.calls.find((c) => c.command === 'auth_verify_two_factor').args).toEqual({ code: '123456' });
    expect(app.authState).toBe('two-factor-required');
    expect(app.authError).toMatch(/^The verification code was not accepted\./);
  });

  it('activates the session a correct code returns', async () => {
    const { app, native, signIn } = setup({
      handlers: { auth_session: null, auth_verify_two_factor: { status: 'authenticated', session: session('3') } },
    });
    await signIn.init();
    await native.emit(AUTH_FLOW_EVENT, { status: 'requires_two_factor' });
    native.handlers.auth_session = session('3');
    expect(await signIn.verifyTwoFactor('654321')).toBe(true);
    expect(app).toMatchObject({ authState: 'signed-in', accountId: '3' });
  });

  it('cancels the attempt when the shop list asks for the check again right after the code', async () => {
    const workspace = fakeWorkspace({ ok: false, error: { code: 'two_factor_required', message: 'Enter your six-digit verification code to continue.' } });
    const { app, native, signIn } = setup({
      workspace,
      handlers: { auth_session: null, auth_cancel_two_factor: null, auth_verify_two_factor: { status: 'authenticated', session: session('3') } },
    });
    await signIn.init();
    await native.emit(AUTH_FLOW_EVENT, { status: 'requires_two_factor' });
    await signIn.verifyTwoFactor('654321');
    expect(native.commands()).toContain('auth_cancel_two_factor');
    expect(app.authState).toBe('signed-out');
    expect(app.authNotice).toBe(SIGN_IN_TEXTS.browserCheck);
  });

  it.each([
    ['no session', { status: 'authenticated' }],
    ['a session without its user', { status: 'authenticated', session: { user: {} } }],
  ])('fails a flow result with %s as incomplete', async (_, result) => {
    const { app, native, signIn, workspace } = setup({ handlers: { auth_session: null } });
    await signIn.init();
    await native.emit(AUTH_FLOW_EVENT, result);
    expect(app.authState).toBe('error');
    expect(app.authError).toBe(SIGN_IN_TEXTS.incomplete);
    expect(workspace.boot).not.toHaveBeenCalled();
  });

  it('keeps a signed-in workspace when the error event arrives for an extra sign-in', async () => {
    const { app, native, signIn } = setup({ handlers: { auth_session: session('1') } });
    await signIn.init();
    native.emit(AUTH_ERROR_EVENT, { code: 'authentication_cancelled', message: 'Authentication was cancelled. Please try again.' });
    expect(app.authState).toBe('signed-in');
    expect(app.authError).toContain('Authentication was cancelled.');
  });
});

describe('the structured sign-in error', () => {
  it('adds the diagnostic lines to a known code with its own message', () => {
    const text = signInErrorText(
      {
        code: 'authentication_server_error',
        message: 'Quorvane could not complete authentication.',
        stage: 'token exchange',
        responseKind: 'json',
        detail: 'unexpected status',
        httpStatus: 502,
        contentType: 'application/json',
        requestId: 'req-42',
        attempts: 3,
      },
      'fallback',
    );
    expect(text.split('\n')).toEqual([
      'Quorvane could not complete authentication.',
      'Stage: token exchange',
      'Response: HTTP 502 · application/json · json',
      'Detail: unexpected status',
      'Attempts: 3',
      'Request ID: req-42',
      'Error code: authentication_server_error',
    ]);
  });

  it.each([
    ['an unknown key', { code: 'not_authenticated', message: 'Sign in to continue.', extra: 1 }, 'Sign in to continue.'],
    ['a message that is not the code\'s own', { code: 'not_authenticated', message: 'Something else.' }, 'Something else.'],
    ['attempts out of range', { code: 'not_authenticated', message: 'Sign in to continue.', attempts: 11 }, 'Sign in to continue.'],
  ])('shows only the message for %s', (_, record, expected) => {
    expect(signInErrorText(record, 'fallback')).toBe(expected);
  });

  it('describes a missing response', () => {
    const text = signInErrorText({ code: 'authentication_network_error', message: 'Quorvane could not be reached. Check your connection and try again.' }, 'x');
    expect(text).toContain('Response: No response was received');
  });
});

describe('accounts', () => {
  it('refuses an invalid account id before anything is sent', async () => {
    const { app, native, signIn } = setup({ handlers: { auth_session: session('1') } });
    await signIn.init();
    const before = native.calls.length;
    for (const id of ['', '   ', 'a\u0000b', 'x'.repeat(129), 42]) {
      expect(await signIn.switchAccount(id)).toBe(false);
      expect(app.authError).toBe('The selected account is invalid.');
    }
    expect(native.calls.length).toBe(before);
  });

  it('switches to another account and boots it', async () => {
    const { app, native, signIn, workspace } = setup({
      handlers: { auth_session: session('1'), auth_switch_account: session('2') },
    });
    await signIn.init();
    native.handlers.auth_session = session('2');
    expect(await signIn.switchAccount(' 2 ')).toBe(true);
    expect(native.calls.find((c) => c.command === 'auth_switch_account').args).toEqual({ accountId: '2' });
    expect(workspace.boots).toEqual(['1', '2']);
    expect(app).toMatchObject({ authState: 'signed-in', accountId: '2' });
  });

  it('signs out of the active account: forgets its shop and activates the next session', async () => {
    const { app, native, signIn, storage } = setup({
      handlers: {
        auth_session: session('1'),
        auth_logout: { success: true, activeAccountId: '2', activeSession: session('2') },
      },
    });
    storage.setItem('quorvane:active-shop:1', '44');
    await signIn.init();
    native.handlers.auth_session = session('2');
    await signIn.removeAccount('1');
    expect(storage.getItem('quorvane:active-shop:1')).toBeNull();
    expect(app).toMatchObject({ authState: 'signed-in', accountId: '2' });
  });

  it('returns to the sign-in view when the last account signs out', async () => {
    const { app, signIn, workspace } = setup({
      handlers: { auth_session: session('1'), auth_logout: { success: true, activeSession: null } },
    });
    await signIn.init();
    await signIn.signOut();
    expect(app).toMatchObject({ authState: 'signed-out', accountId: null, source: null, session: null });
    expect(workspace.clear).toHaveBeenCalled();
  });

  it('keeps the current workspace when another account is removed', async () => {
    const { app, signIn, workspace } = setup({
      handlers: { auth_session: session('1'), auth_logout: { success: true, activeAccountId: '1', activeSession: session('1') } },
    });
    await signIn.init();
    await signIn.removeAccount('2');
    expect(app).toMatchObject({ authState: 'signed-in', accountId: '1' });
    expect(workspace.boots).toEqual(['1']);
  });

  it.each([
    ['switching to', (signIn) => signIn.switchAccount('2'), 'auth_switch_account', SIGN_IN_TEXTS.switchAccount],
    ['removing', (signIn) => signIn.removeAccount('2'), 'auth_logout', SIGN_IN_TEXTS.logout],
  ])('keeps the workspace when %s another account fails, with the step\'s own text', async (_, act, command, text) => {
    const { app, signIn, workspace } = setup({ handlers: { auth_session: session('1'), [command]: () => Promise.reject('') } });
    await signIn.init();
    expect(await act(signIn)).toBe(false);
    expect(app.authError).toBe(text);
    expect(app).toMatchObject({ authState: 'signed-in', accountId: '1' });
    expect(workspace.clear).not.toHaveBeenCalled();
  });

  it('runs one account step at a time, refusing the others without sending them', async () => {
    let release;
    const { app, native, signIn } = setup({
      handlers: { auth_session: session('1'), auth_switch_account: () => new Promise((resolve) => (release = resolve)) },
    });
    await signIn.init();
    const first = signIn.switchAccount('2');
    expect(await signIn.removeAccount('1')).toBe(false);
    expect(await signIn.verifyTwoFactor('123456')).toBe(false);
    expect(await signIn.switchAccount('3')).toBe(false);
    native.handlers.auth_session = session('2');
    release(session('2'));
    expect(await first).toBe(true);
    expect(app.accountId).toBe('2');
    expect(native.calls.filter((c) => ['auth_switch_account', 'auth_logout', 'auth_verify_two_factor'].includes(c.command)))
      .toEqual([{ command: 'auth_switch_account', args: { accountId: '2' } }]);
  });

  it('starts another sign-in without leaving the workspace, with its own failure text', async () => {
    const { app, signIn } = setup({
      handlers: { auth_session: session('1'), auth_begin: () => Promise.reject('') },
    });
    await signIn.init();
    await signIn.addAccount();
    expect(app.authState).toBe('signed-in');
    expect(app.authError).toBe(SIGN_IN_TEXTS.addAccount);
  });
});
