// The native side for browser tests: the fake platform on loopback, the
// headless driver (the application's services and dispatcher without a
// window) signed in through a stand-in browser, and a test bridge that puts
// `window.__QUORVANE_IPC__` into a page the way the desktop shell does,
// forwarding every command to the driver as one JSON line and handing the
// driver's event lines to the page's listeners.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { REPO_DIR, openBuiltPage } from './harness.mjs';

const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

function tempDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}

// Reads the first line a child prints, within `timeout`.
function firstLine(stream, timeout, what) {
  return new Promise((ok, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error(`timed out waiting for ${what}`)), timeout);
    const onData = (chunk) => {
      text += chunk;
      const end = text.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        stream.off('data', onData);
        ok(text.slice(0, end));
      }
    };
    stream.setEncoding('utf8');
    stream.on('data', onData);
    stream.once('end', () => {
      clearTimeout(timer);
      fail(new Error(`${what}: the process ended first`));
    });
  });
}

// The test controls of a loopback HTTPS fixture: GET without a body, POST
// with one (as JSON); answers {status, text, json} (json null when the body
// is not JSON).
export function jsonControl(port, ca) {
  return function control(path, body) {
    return new Promise((ok, fail) => {
      const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
      const req = httpsRequest(
        {
          host: '127.0.0.1',
          port,
          path,
          method: data ? 'POST' : 'GET',
          ca,
          headers: data ? { 'Content-Type': 'application/json', 'Content-Length': data.length } : {},
        },
        (res) => {
          let text = '';
          res.setEncoding('utf8');
          res.on('data', (chunk) => (text += chunk));
          res.on('end', () => {
            let json = null;
            try {
              json = JSON.parse(text);
            } catch {
              // not every control answer is JSON
            }
            ok({ status: res.statusCode, text, json });
          });
        },
      );
      req.on('error', fail);
      req.end(data ?? undefined);
    });
  };
}

// The fake platform over HTTPS with a throwaway CA made for this run.
export async function startFakePlatform() {
  const certDir = tempDir('qv-browser-cert-');
  const made = spawnSync('/bin/sh', [join(REPO_DIR, 'tests/fixtures/make_test_cert.sh'), certDir], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  if (made.status !== 0) throw new Error(`make_test_cert.sh failed: ${made.stderr}`);
  const caFile = join(certDir, 'ca.pem');
  const ca = readFileSync(caFile);

  const child = spawn(
    PYTHON,
    [
      join(REPO_DIR, 'tests/fixtures/fake_platform.py'),
      '--exit-on-stdin-eof',
      '--cert',
      join(certDir, 'server.pem'),
      '--key',
      join(certDir, 'server.key'),
    ],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const port = Number(await firstLine(child.stdout, 30000, "the fake platform's port"));
  if (!(port > 0 && port < 65536)) throw new Error(`bad port line from the fake platform: ${port}`);
  child.stdout.resume();
  const origin = `https://127.0.0.1:${port}`;

  const control = jsonControl(port, ca);

  async function stop() {
    if (child.exitCode === null) {
      child.stdin.end(); // it exits on the end of its input
      const exited = new Promise((ok) => child.once('exit', ok));
      const timer = setTimeout(() => child.kill('SIGTERM'), 3000);
      await exited;
      clearTimeout(timer);
    }
    rmSync(certDir, { recursive: true, force: true });
  }

  // The server's certificate and key, for another loopback server that the
  // driver is to trust through the same --ca-file.
  const certFile = join(certDir, 'server.pem');
  const keyFile = join(certDir, 'server.key');

  return { origin, port, caFile, certFile, keyFile, control, stop };
}

// The stand-in for the system browser: records each address it is asked to
// open and visits it at once, following the authorize page's redirect to the
// driver's loopback callback (which completes the sign-in).
export function writeOpener(folder, caFile) {
  const script = join(folder, 'browser.py');
  writeFileSync(
    script,
    `#!/usr/bin/env python3
import os, ssl, sys, urllib.error, urllib.request
# Nothing of the browser's may reach the driver's output.
devnull = os.open(os.devnull, os.O_WRONLY)
os.dup2(devnull, 1)
os.dup2(devnull, 2)
folder = ${JSON.stringify(folder)}
with open(os.path.join(folder, 'urls'), 'a') as urls:
    urls.write(sys.argv[1] + '\\n')
context = ssl.create_default_context(cafile=${JSON.stringify(caFile)})
try:
    answer = urllib.request.urlopen(sys.argv[1], context=context, timeout=30)
    status = answer.status
except urllib.error.HTTPError as error:
    status = error.code
with open(os.path.join(folder, 'status'), 'a') as out:
    out.write(str(status) + '\\n')
`,
  );
  chmodSync(script, 0o700);
  return script;
}

// The headless driver as a child: `call` sends one command line and settles
// with its answer line; event lines go to `onEvent` subscribers. Media
// requests for each of `mediaHosts` go to the fake platform's port; `env`
// adds variables to the driver's environment.
export function startDriver({ driverPath, platform, dataHome, opener, mediaHosts = [], env }) {
  if (!driverPath || !existsSync(driverPath)) {
    throw new Error(`quorvane-driver not found at ${driverPath} (set QV_DRIVER to the test build's driver)`);
  }
  const child = spawn(
    driverPath,
    [
      '--auth-origin', platform.origin,
      '--api-origin', platform.origin,
      '--ca-file', platform.caFile,
      '--data-home', dataHome,
      '--opener', opener,
      ...mediaHosts.flatMap((host) => ['--media-route', `${host}=${platform.port}`]),
    ],
    { stdio: ['pipe', 'pipe', 'pipe'], env: env ? { ...process.env, ...env } : process.env },
  );
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => (stderr += chunk));

  let nextId = 1;
  const pending = new Map();
  const events = [];
  const subscribers = new Set();
  const strays = [];

  createInterface({ input: child.stdout }).on('line', (line) => {
    let value;
    try {
      value = JSON.parse(line);
    } catch {
      strays.push(line);
      return;
    }
    if (value && typeof value.event === 'string') {
      events.push(value);
      for (const subscriber of subscribers) subscriber(value.event, value.payload);
      return;
    }
    const waiter = value ? pending.get(value.id) : undefined;
    if (!waiter) {
      strays.push(line);
      return;
    }
    pending.delete(value.id);
    waiter(value);
  });
  const ended = new Promise((ok) => child.once('exit', (code) => ok(code)));
  ended.then(() => {
    for (const [id, waiter] of pending) waiter({ id, error: { code: 'driver_exited', message: 'the driver exited' } });
    pending.clear();
  });

  // Settles with {ok: answer} or {error: rejection}, like the driver's line.
  function call(command, args) {
    const id = nextId++;
    const line = { id, command };
    if (args !== undefined) line.args = args;
    return new Promise((ok) => {
      pending.set(id, (answer) => ok('error' in answer ? { error: answer.error } : { ok: answer.ok }));
      child.stdin.write(`${JSON.stringify(line)}\n`);
    });
  }

  // Resolves with the first event named `name` (or any of the names in an
  // array), from the `since`th event line on, that `match` accepts.
  function waitForEvent(name, { match = () => true, since = 0, timeout = 60000 } = {}) {
    const names = Array.isArray(name) ? name : [name];
    const accepts = (event, payload) => names.includes(event) && match(payload, event);
    const found = events.slice(since).find((e) => accepts(e.event, e.payload));
    if (found) return Promise.resolve(found.payload);
    return new Promise((ok, fail) => {
      const timer = setTimeout(() => {
        subscribers.delete(subscriber);
        fail(new Error(`timed out waiting for the event ${names.join(' or ')}; driver stderr:\n${stderr}`));
      }, timeout);
      const subscriber = (event, payload) => {
        if (accepts(event, payload)) {
          clearTimeout(timer);
          subscribers.delete(subscriber);
          ok(payload);
        }
      };
      subscribers.add(subscriber);
    });
  }

  async function stop() {
    if (child.exitCode === null) {
      child.stdin.end(); // it answers what is pending, then exits
      const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
      await ended;
      clearTimeout(timer);
    }
    return child.exitCode;
  }

  return {
    call,
    events,
    waitForEvent,
    onEvent(subscriber) {
      subscribers.add(subscriber);
      return () => subscribers.delete(subscriber);
    },
    stderr: () => stderr,
    strays,
    stop,
  };
}

// Commands the desktop shell answers itself, never the dispatcher: window
// controls and the link opener. Window controls do nothing here; links are
// recorded, never opened.
function shellCommand(command, args, opened) {
  if (command === 'plugin:window|is_maximized') return { ok: false };
  if (command.startsWith('plugin:window|')) return { ok: null };
  if (command === 'plugin:opener|open_url') {
    opened.push(args?.url);
    return { ok: null };
  }
  return null;
}

// Installs the test bridge in `page` (before any of its scripts run) and
// returns the log of what the page sent: `commands` ({command, args} in
// order, each given `answer`, {ok} or {error}, once it is answered) and
// `opened` (links handed to the opener).
// `renderOrigin`, when given, is the origin the page-render page is served
// from (the shell's own renderer scheme cannot load in the test browser).
export async function attachBridge(page, driver, { renderOrigin } = {}) {
  const commands = [];
  const opened = [];
  await page.exposeBinding('__qvTestInvoke', async (source, command, args) => {
    // Only the application's own page talks to the driver, as in the shell;
    // a framed page (the isolated renderer) never does.
    if (source.frame !== page.mainFrame()) return { error: { code: 'invalid_command', message: 'Commands come only from the main page.' } };
    const sent = { command, args };
    commands.push(sent);
    if (typeof command !== 'string') return { error: { code: 'invalid_command', message: 'Command name must be text.' } };
    sent.answer = shellCommand(command, args, opened) ?? (await driver.call(command, args));
    return sent.answer;
  });
  await page.addInitScript((renderOrigin) => {
    if (window !== window.top) return;
    const listeners = new Map();
    const invoke = window.__qvTestInvoke;
    // Event lines arrive through page.evaluate from the test.
    Object.defineProperty(window, '__qvTestDispatch', {
      value(event, payload) {
        for (const handler of [...(listeners.get(event) ?? [])]) {
          try {
            handler(payload);
          } catch (error) {
            console.error(error);
          }
        }
      },
    });
    const bridge = Object.freeze({
      ...(renderOrigin ? { renderOrigin } : {}),
      invoke(command, args) {
        return invoke(command, args).then((answer) => ('error' in answer ? Promise.reject(answer.error) : answer.ok));
      },
      listen(event, handler) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event).add(handler);
        return () => listeners.get(event)?.delete(handler);
      },
    });
    Object.defineProperty(window, '__QUORVANE_IPC__', { value: bridge, enumerable: false });
  }, renderOrigin ?? null);
  const unsubscribe = driver.onEvent((event, payload) => {
    page
      .evaluate(([name, value]) => window.__qvTestDispatch?.(name, value), [event, payload])
      .catch(() => {}); // the page may be navigating or closed; the event is lost as in the shell
  });
  page.once('close', unsubscribe);
  return { commands, opened };
}

// Everything a native browser test needs, started in order; `stop` ends it
// in reverse and removes the temporary folders. `dataHome` is the driver's
// --data-home; `mediaHosts` and `env` as for startDriver.
export async function startNativeSide({ driverPath = process.env.QV_DRIVER, setup, mediaHosts, env } = {}) {
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
    throw new Error('no session bus: run under scripts/with-secret-service (the driver keeps sessions in the Secret Service)');
  }
  const platform = await startFakePlatform();
  const dataHome = tempDir('qv-browser-data-');
  const browserDir = tempDir('qv-browser-opener-');
  let driver = null;
  try {
    if (setup) await setup(platform);
    const opener = writeOpener(browserDir, platform.caFile);
    driver = startDriver({ driverPath, platform, dataHome, opener, mediaHosts, env });
  } catch (error) {
    await platform.stop();
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(browserDir, { recursive: true, force: true });
    throw error;
  }
  const openedUrls = () => {
    try {
      return readFileSync(join(browserDir, 'urls'), 'utf8').split('\n').filter(Boolean);
    } catch {
      return [];
    }
  };
  return {
    platform,
    driver,
    dataHome,
    openedUrls,
    async stop() {
      const code = await driver.stop();
      await platform.stop();
      rmSync(dataHome, { recursive: true, force: true });
      rmSync(browserDir, { recursive: true, force: true });
      return code;
    },
  };
}

// One manifest entry of the fake platform's sync data, with every member
// the engine requires.
export const manifestEntry = (name, dependencies = []) => ({
  name,
  response_key: name,
  scope: 'backoffice:shop:read',
  permission_region: 'shop',
  dependencies,
  supports_deleted: false,
  description: '',
});

// The native side over a fake platform loaded with `shops` and `syncData`
// (as its /__test/shops and /__test/sync/data controls take them), and the
// built front end opened, signed out, in a fresh page bridged to the
// driver: openBuiltPage's members, `side` and `sent`. close() undoes it all
// and fails when the driver did not exit cleanly; a failed opening undoes
// what it had opened before it throws. `mediaHosts` and `env` as for
// startDriver; `renderOrigin` as for attachBridge; `setup(platform)`, when given, runs after the platform is
// loaded and before the driver starts.
export async function openNativeShop({ shops, syncData, mediaHosts, env, setup, renderOrigin }) {
  const side = await startNativeSide({
    mediaHosts,
    env,
    async setup(platform) {
      const loaded = await platform.control('/__test/shops', { shops });
      assert.equal(loaded.status, 200, loaded.text);
      const data = await platform.control('/__test/sync/data', syncData);
      assert.equal(data.status, 200, data.text);
      if (setup) await setup(platform);
    },
  });
  const stopSide = async () => {
    const code = await side.stop();
    assert.equal(code, 0, `the driver exited with ${code}:\n${side.driver.stderr()}`);
  };
  let sent;
  let shown;
  try {
    shown = await openBuiltPage({
      async prepare(page) {
        sent = await attachBridge(page, side.driver, { renderOrigin });
      },
    });
  } catch (error) {
    await stopSide().catch(() => {});
    throw error;
  }
  return {
    ...shown,
    side,
    sent,
    async close() {
      try {
        await shown.close();
      } finally {
        await stopSide();
      }
    },
  };
}
