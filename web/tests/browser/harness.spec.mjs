// The harness itself, on a page of its own: the static server, the loopback
// guard and the test bridge (against a stand-in driver speaking the same
// JSON lines), so a failure in the app's tests is never the harness's.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, newPage, resolveStatic, serveStatic } from './harness.mjs';
import { attachBridge, startDriver } from './driver-bridge.mjs';

const fixtures = join(dirname(fileURLToPath(import.meta.url)), 'fixtures');

describe('static server', () => {
  let server;
  before(async () => {
    server = await serveStatic(fixtures);
  });
  after(() => server.close());

  it('listens on loopback only', () => {
    assert.match(server.origin, /^http:\/\/127\.0\.0\.1:\d+$/);
  });

  it('answers files with their content type and refuses the rest', async () => {
    const cases = [
      { path: '/', status: 200, type: 'text/html; charset=utf-8' },
      { path: '/index.html', status: 200, type: 'text/html; charset=utf-8' },
      { path: '/page.css?v=1', status: 200, type: 'text/css; charset=utf-8' },
      { path: '/echo-driver.mjs', status: 200, type: 'text/javascript; charset=utf-8' },
      { path: '/missing.js', status: 404 },
      { path: '/%2e%2e/harness.mjs', status: 404 },
      { path: '/..%2fharness.mjs', status: 404 },
      { path: '/%E0%A4%A', status: 404 },
    ];
    for (const c of cases) {
      const answer = await fetch(server.origin + c.path);
      assert.equal(answer.status, c.status, c.path);
      if (c.type) assert.equal(answer.headers.get('content-type'), c.type, c.path);
    }
    const post = await fetch(`${server.origin}/index.html`, { method: 'POST', body: 'x' });
    assert.equal(post.status, 405);
  });

  it('never resolves a path outside its folder', () => {
    for (const path of ['/../harness.mjs', '/fixtures/../../harness.mjs', '/%2e%2e%2fharness.mjs', '/a\0b']) {
      assert.equal(resolveStatic(fixtures, path), null, path);
    }
    assert.equal(resolveStatic(fixtures, '/'), join(fixtures, 'index.html'));
  });
});

describe('browser and test bridge', () => {
  let browser;
  let server;
  let driver;
  before(async () => {
    browser = await launchBrowser();
    server = await serveStatic(fixtures);
    driver = startDriver({
      driverPath: join(fixtures, 'echo-driver.mjs'),
      platform: { origin: 'https://127.0.0.1:1', caFile: '/nonexistent' },
      dataHome: '/nonexistent',
      opener: '/bin/true',
    });
  });
  after(async () => {
    await browser?.close();
    await server?.close();
    await driver?.stop();
  });

  it('loads a served page and refuses any host but loopback', async () => {
    const { context, page, blocked } = await newPage(browser);
    await page.goto(`${server.origin}/index.html`);
    assert.equal(await page.textContent('#bridge'), 'no bridge');
    assert.equal(await page.$eval('h1', (h) => getComputedStyle(h).color), 'rgb(1, 2, 3)');
    const outside = await page.evaluate(() =>
      fetch('https://example.com/').then(() => 'reached', (error) => `refused: ${error.name}`),
    );
    assert.equal(outside, 'refused: TypeError');
    assert.deepEqual(blocked, ['https://example.com/']);
    await context.close();
  });

  it('forwards commands, answers and rejections, and delivers events until unlistened', async () => {
    const { context, page } = await newPage(browser);
    const log = await attachBridge(page, driver);
    await page.goto(`${server.origin}/index.html`);
    assert.equal(await page.textContent('#bridge'), 'bridge present');

    const results = await page.evaluate(async () => {
      const ipc = window.__QUORVANE_IPC__;
      const seen = [];
      const stop = ipc.listen('test://event', (payload) => seen.push(payload));
      const settle = (promise) => promise.then((ok) => ({ ok }), (error) => ({ error }));
      const echoed = await settle(ipc.invoke('echo', { request: { shopId: '101' } }));
      const failed = await settle(ipc.invoke('fail', {}));
      const unknown = await settle(ipc.invoke('no_such_command', {}));
      const maximized = await settle(ipc.invoke('plugin:window|is_maximized', {}));
      const opened = await settle(ipc.invoke('plugin:opener|open_url', { url: 'https://example.com/x' }));
      await ipc.invoke('emit', { event: 'test://event', payload: { n: 1 } });
      await new Promise((ok) => setTimeout(ok, 300));
      stop();
      await ipc.invoke('emit', { event: 'test://event', payload: { n: 2 } });
      await new Promise((ok) => setTimeout(ok, 300));
      return { echoed, failed, unknown, maximized, opened, seen, frozen: Object.isFrozen(ipc) };
    });

    assert.deepEqual(results.echoed, { ok: { command: 'echo', args: { request: { shopId: '101' } } } });
    assert.deepEqual(results.failed, {
      error: { code: 'echo_failed', message: 'The echo failed.', retryable: false },
    });
    assert.deepEqual(results.unknown, { error: 'Command no_such_command not found' });
    assert.deepEqual(results.maximized, { ok: false });
    assert.deepEqual(results.opened, { ok: null });
    assert.deepEqual(results.seen, [{ n: 1 }]);
    assert.equal(results.frozen, true);
    assert.deepEqual(log.opened, ['https://example.com/x']);
    assert.deepEqual(
      log.commands.map((c) => c.command),
      ['echo', 'fail', 'no_such_command', 'plugin:window|is_maximized', 'plugin:opener|open_url', 'emit', 'emit'],
    );
    await context.close();
  });
});
