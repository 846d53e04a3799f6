// Browser test harness: Debian's Chromium driven through playwright-core,
// the built front end served from a tiny static server on loopback, and
// screenshots written where the test run keeps its output.
//
// Nothing here may reach beyond 127.0.0.1: the static server binds loopback
// only, and every browser context refuses requests to any other host.
//
// Run from web/ (CTest runs them as web_browser_preview_tests and
// web_browser_native_tests):
//   npm run build && node --test tests/browser/harness.spec.mjs tests/browser/preview.spec.mjs
//   QV_DRIVER=<build>/quorvane-driver ../scripts/with-secret-service node --test tests/browser/native.spec.mjs
// QV_WEB_DIST picks another built page, QV_TEST_OUTPUT another folder for
// the screenshots (default: output/ beside this file), QV_CHROMIUM another
// browser binary.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const WEB_DIR = resolve(here, '..', '..');
export const REPO_DIR = resolve(WEB_DIR, '..');

export const CHROMIUM_PATH = process.env.QV_CHROMIUM || '/usr/bin/chromium';

// The built front end: CTest points at its build folder's copy, a developer
// run uses web/dist from `npm run build`.
export function distDir() {
  const dir = resolve(process.env.QV_WEB_DIST || join(WEB_DIR, 'dist'));
  if (!existsSync(join(dir, 'index.html'))) {
    throw new Error(`no built front end in ${dir} (run \`npm run build\` in web/, or build the qv_assets target)`);
  }
  return dir;
}

export function outputDir() {
  const dir = resolve(process.env.QV_TEST_OUTPUT || join(here, 'output'));
  mkdirSync(dir, { recursive: true });
  return dir;
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.map': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.ico': 'image/x-icon',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.txt': 'text/plain; charset=utf-8',
  '.wasm': 'application/wasm',
};

export function contentType(path) {
  return CONTENT_TYPES[extname(path).toLowerCase()] ?? 'application/octet-stream';
}

// Maps a request path to a file below `root`, or null when it names none
// (including any attempt to climb out of `root`).
export function resolveStatic(root, urlPath) {
  let path;
  try {
    path = decodeURIComponent(String(urlPath).split('?')[0].split('#')[0]);
  } catch {
    return null;
  }
  if (path.includes('\0')) return null;
  if (path === '' || path.endsWith('/')) path += 'index.html';
  const file = normalize(join(root, path));
  if (file !== root && !file.startsWith(root + sep)) return null;
  try {
    return statSync(file).isFile() ? file : null;
  } catch {
    return null;
  }
}

// Serves `root` on 127.0.0.1 at an ephemeral port. GET and HEAD only.
export async function serveStatic(root) {
  const base = resolve(root);
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const file = resolveStatic(base, new URL(req.url, 'http://127.0.0.1').pathname);
    if (!file) {
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('not found');
      return;
    }
    const body = readFileSync(file);
    res.writeHead(200, {
      'Content-Type': contentType(file),
      'Content-Length': body.length,
      'Cache-Control': 'no-store',
    });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', ok);
  });
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

function isLoopback(url) {
  try {
    const { hostname, protocol } = new URL(url);
    if (protocol === 'data:' || protocol === 'blob:' || protocol === 'about:') return true;
    return hostname === '127.0.0.1' || hostname === 'localhost' || hostname === '[::1]';
  } catch {
    return false;
  }
}

// Starts headless Chromium. A missing browser is a failure, never a skip:
// a test run without it would prove nothing.
export async function launchBrowser() {
  if (!existsSync(CHROMIUM_PATH)) {
    throw new Error(`Chromium is missing at ${CHROMIUM_PATH} (scripts/install-deps installs the chromium package)`);
  }
  return chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [
      // Running as root (CI containers) needs this.
      '--no-sandbox',
      // No name may resolve: the pages only ever talk to 127.0.0.1, and the
      // browser's own background services have nowhere to go.
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-domain-reliability',
      '--no-first-run',
      '--no-default-browser-check',
    ],
  });
}

// A fresh context (own storage) whose pages can only reach loopback; what
// was refused is kept in `blocked` so a test can assert nothing tried.
// Page errors and console errors are collected for failure messages.
export async function newPage(browser, { width = 1280, height = 800, locale = 'en-US' } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, locale });
  const blocked = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (isLoopback(url)) return route.continue();
    blocked.push(url);
    return route.abort('blockedbyclient');
  });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  return { context, page, blocked, problems };
}

// The built front end served on loopback and opened in a fresh page of a
// new browser: { server, browser, context, page, blocked, problems }, and
// close() for all of it. `prepare(page)` runs before the page loads (a
// bridge goes in there). A failed opening closes what it had opened before
// it throws.
export async function openBuiltPage({ prepare } = {}) {
  const opened = {
    async close() {
      await opened.context?.close();
      await opened.browser?.close();
      await opened.server?.close();
    },
  };
  try {
    opened.server = await serveStatic(distDir());
    opened.browser = await launchBrowser();
    Object.assign(opened, await newPage(opened.browser));
    await prepare?.(opened.page);
    await opened.page.goto(`${opened.server.origin}/index.html`);
  } catch (error) {
    await opened.close().catch(() => {});
    throw error;
  }
  return opened;
}

export async function screenshot(page, name) {
  const file = join(outputDir(), `${name}.png`);
  await page.screenshot({ path: file, fullPage: false });
  return file;
}

// Polls `probe` until it returns a truthy value; its last value (or error)
// goes into the failure message.
export async function waitUntil(probe, { timeout = 10000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}; last: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
    }
    await new Promise((ok) => setTimeout(ok, interval));
  }
}

// Waits until `read` (run in the page with `arg`) returns `expected`; on
// timeout the failure names what was expected and what the page had.
export async function expectInPage(page, what, read, arg, expected, { timeout = 10000 } = {}) {
  const deadline = Date.now() + timeout;
  let got;
  for (;;) {
    try {
      got = await page.evaluate(read, arg);
    } catch (error) {
      got = `(unreadable: ${error.message.split('\n')[0]})`;
    }
    if (got === expected) return;
    if (Date.now() > deadline) throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(got)}`);
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

// An attribute of the first element matching `selector` (null when absent).
export function expectAttribute(page, selector, name, expected, options) {
  return expectInPage(
    page,
    `${selector} [${name}]`,
    ([s, n]) => document.querySelector(s)?.getAttribute(n) ?? null,
    [selector, name],
    expected,
    options,
  );
}

// The trimmed text of the first element matching `selector` (null when absent).
export function expectText(page, selector, expected, options) {
  return expectInPage(
    page,
    `text of ${selector}`,
    (s) => document.querySelector(s)?.textContent.replace(/\s+/g, ' ').trim() ?? null,
    selector,
    expected,
    options,
  );
}

// The active view's heading: the visible h1 of the workspace (views kept
// alive while hidden keep theirs in the document).
export function expectView(page, title, options) {
  return expectInPage(
    page,
    'heading of the active view',
    () =>
      [...document.querySelectorAll('main#qv-workspace h1')]
        .filter((h) => h.checkVisibility())
        .map((h) => h.textContent.replace(/\s+/g, ' ').trim())
        .join(' | ') || null,
    undefined,
    title,
    options,
  );
}

// Polls `read` (in the test) until it gives `expected`; the failure shows
// the last value read.
export async function expectValue(what, read, expected, { timeout = 10000 } = {}) {
  const deadline = Date.now() + timeout;
  let got;
  for (;;) {
    try {
      got = await read();
    } catch (error) {
      got = `(unreadable: ${error.message.split('\n')[0]})`;
    }
    if (got === expected) return;
    if (Date.now() > deadline) throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(got)}`);
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

// Steps of one flow in one page: once a step the rest depend on fails, the
// later ones fail at once, naming it, instead of each waiting out its own
// timeout on a page that never got there. A failing step leaves a
// screenshot of the page (`page()`) named after it. Given the bridge's log
// (`sent()`, see attachBridge), a failing step also names the commands that
// answered with an error, the last first.
export function flow(it, page, sent) {
  let broken = null;
  return function step(name, fn, { prerequisite = true } = {}) {
    it(name, async (t) => {
      if (broken) throw new Error(`not run: the earlier step "${broken}" failed`);
      try {
        await fn(t);
      } catch (error) {
        if (prerequisite) broken = name;
        const shown = page?.();
        if (shown && !shown.isClosed()) {
          await screenshot(shown, `failed-${name.replace(/[^A-Za-z0-9]+/g, '-').slice(0, 60)}`).catch(() => {});
        }
        const refused = (sent?.()?.commands ?? []).filter((c) => c.answer?.error).slice(-6).reverse()
          .map((c) => `${c.command} ${c.answer.error.code}: ${c.answer.error.message}`);
        if (refused.length > 0) {
          throw new Error(`${error.message}\ncommands answered with an error (last first):\n  ${refused.join('\n  ')}`,
            { cause: error });
        }
        throw error;
      }
    });
  };
}

// Opens the demo workspace from the sign-in view of a page without a
// bridge; it starts on Today.
export async function openDemoWorkspace(page) {
  await page.getByRole('button', { name: 'Open demo workspace' }).click();
  await expectView(page, 'Today');
}

// Makes `name` the active shop through the shop switcher and waits until
// the switcher names it.
export async function chooseShop(page, name) {
  await page.locator('[aria-label="Switch shop"]').click();
  await page.locator('[role="group"][aria-label="Shops"]').getByRole('button', { name, exact: true }).click();
  await expectInPage(page, 'active shop', (shop) => document.querySelector('[aria-label="Switch shop"]')?.textContent.includes(shop), name, true);
}

// The parts of a view whose sub-sections are tabs over one list panel:
// the tab list named `tabs`, the panel with the id `panel`, its rows and
// its empty state, and the inspector beside it. `page` is a function
// because a test file opens its page only in its before() hook.
export function sectionView(page, { tabs, panel }) {
  const tablist = () => page().locator(`[role="tablist"][aria-label="${tabs}"]`);
  const tab = (name) => tablist().getByRole('tab', { name, exact: true });
  const selectedTab = () =>
    page().evaluate((label) => document.querySelector(`[aria-label="${label}"] [aria-selected="true"]`)?.textContent.trim() ?? null, tabs);
  const rowIds = () =>
    page().evaluate((id) => [...document.querySelectorAll(`#${id} tr[data-record-id]`)].map((r) => r.dataset.recordId).join(','), panel);
  const rowCount = () => page().locator(`#${panel} tr[data-record-id]`).count();
  const emptyState = () => page().evaluate((id) => document.querySelector(`#${id} [data-state]`)?.getAttribute('data-state') ?? null, panel);
  const inspector = () => page().locator('aside[aria-label="Inspector"]');
  // Chooses a tab by its name and waits until it is the selected one.
  async function openTab(name) {
    await tab(name).click();
    await expectValue(`selected tab after choosing ${name}`, selectedTab, name);
  }
  return { tablist, tab, selectedTab, rowIds, rowCount, emptyState, inspector, openTab };
}

// The list's "Row density" choice: comfortable rows are 8 px taller than
// compact ones, and the choice is kept in local storage under `key`.
export async function checkRowDensity(page, firstRow, key, shotName) {
  const rowHeight = () => firstRow().evaluate((row) => Math.round(row.getBoundingClientRect().height));
  const density = page.getByRole('combobox', { name: 'Row density' });
  assert.equal(await density.inputValue(), 'compact');
  const compact = await rowHeight();
  await density.selectOption({ label: 'Comfortable rows' });
  await expectValue('comfortable row height', rowHeight, compact + 8);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), key), 'comfortable');
  await screenshot(page, shotName);
  await density.selectOption({ label: 'Compact rows' });
  await expectValue('compact row height', rowHeight, compact);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), key), 'compact');
}
