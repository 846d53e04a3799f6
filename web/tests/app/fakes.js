// Small fakes shared by the application tests: a scripted native side, an
// in-memory storage, and a state object shaped like the store.
import { emptyWorkspaceRecords } from '../../src/app/workspaceRecords.js';

export function memoryStorage(initial = {}) {
  const values = new Map(Object.entries(initial));
  return {
    getItem: (key) => (values.has(key) ? values.get(key) : null),
    setItem: (key, value) => values.set(key, String(value)),
    removeItem: (key) => values.delete(key),
    dump: () => Object.fromEntries(values),
  };
}

// handlers: command -> answer value, or function(args) returning/throwing.
// A thrown or rejected value reaches the caller as the command's rejection.
export function fakeNative(handlers = {}) {
  const calls = [];
  const listeners = new Map();
  async function invoke(command, args = {}) {
    calls.push({ command, args });
    if (!Object.hasOwn(handlers, command)) {
      throw { code: 'not_found', message: `Command ${command} not found` };
    }
    const handler = handlers[command];
    return typeof handler === 'function' ? handler(args) : handler;
  }
  function listen(name, handler) {
    listeners.set(name, handler);
    return () => listeners.delete(name);
  }
  return {
    invoke,
    listen,
    calls,
    handlers,
    emit: (name, payload) => listeners.get(name)?.(payload),
    commands: () => calls.map((call) => call.command),
    listening: (name) => listeners.has(name),
  };
}

export function appState(overrides = {}) {
  return {
    authState: 'signed-out',
    authError: null,
    authNotice: null,
    authTrace: [],
    authTraceError: null,
    addingAccount: false,
    source: null,
    accountId: null,
    session: null,
    accounts: [],
    shops: [],
    shopId: null,
    favouriteShopIds: [],
    connection: 'online',
    booting: false,
    workspace: {
      switchingShop: false,
      shopChangeAnnouncement: null,
      ...emptyWorkspaceRecords(),
    },
    selection: { product: null, order: null, customer: null },
    sync: { snapshot: null, controller: null, lastCompletedAt: null, preferences: null, error: null, cancelling: false },
    ...overrides,
  };
}

export function session(id, extra = {}) {
  return {
    user: { id, name: `User ${id}`, email: `${id}@example.com`, premium: false, emailVerified: true, twoFactorEnabled: false },
    expiresAt: null,
    verificationRequired: false,
    localOnly: false,
    grantedWriteScopes: [],
    missingScopes: [],
    ...extra,
  };
}

export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Timers the test runs by hand.
export function manualTimers() {
  let next = 1;
  const pending = new Map();
  return {
    schedule(fn, ms) {
      const id = next++;
      pending.set(id, { fn, ms });
      return id;
    },
    cancel(id) {
      pending.delete(id);
    },
    get size() {
      return pending.size;
    },
    pending: () => [...pending.values()],
    runAll(limit = 1000) {
      for (let i = 0; i < limit && pending.size > 0; i += 1) {
        const [id, { fn }] = pending.entries().next().value;
        pending.delete(id);
        fn();
      }
    },
  };
}
