// The renderer served the way the desktop serves it, for the browser tests
// and the render benchmark: the built files behind page-render-server
// (which answers every request through the application's own page-render
// handler, policy and framing rule included) on one loopback origin, and a
// stand-in host page (fixtures/page-render/host.html) on another that frames
// it and records the messages it hears.

import { spawn } from 'node:child_process';
import { copyFileSync, cpSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), 'fixtures', 'page-render');

export function renderServerPath() {
  const path = process.env.QV_PAGE_RENDER_SERVER;
  if (!path || !existsSync(path)) {
    throw new Error(`page-render-server not found (set QV_PAGE_RENDER_SERVER to <build>/tests/tools/page-render-server; got ${JSON.stringify(path ?? null)})`);
  }
  return path;
}

// A copy of the built files with the given fixture files added beside
// them, so that a document's script can load from the renderer's own
// origin, which is the only http origin its policy lets scripts come from.
export function renderRoot(dist, fixtureFiles = []) {
  const root = mkdtempSync(join(tmpdir(), 'qv-render-root-'));
  cpSync(dist, root, { recursive: true });
  for (const name of fixtureFiles) copyFileSync(join(FIXTURES, name), join(root, name));
  return { root, remove: () => rmSync(root, { recursive: true, force: true }) };
}

// Starts page-render-server over `root`, letting `frameAncestors` frame it;
// answers { origin, close() } once it prints its port.
export async function startRenderServer({ root, frameAncestors, server = renderServerPath() }) {
  const args = ['--root', root];
  for (const origin of frameAncestors) args.push('--frame-ancestor', origin);
  const child = spawn(server, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((ok) => child.once('exit', (code, signal) => ok({ code, signal })));
  const lines = createInterface({ input: child.stdout });
  const port = await new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error('page-render-server printed no port within 10 s')), 10000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = /^port (\d+)$/.exec(line.trim());
      if (match) ok(Number(match[1]));
      else fail(new Error(`page-render-server's first line was ${JSON.stringify(line)}`));
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      fail(error);
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      fail(new Error(`page-render-server ended before it listened (code ${code}, signal ${signal})`));
    });
  });
  lines.on('line', () => {});
  return {
    origin: `http://127.0.0.1:${port}`,
    async close() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGTERM'), 3000);
      await exited;
      clearTimeout(timer);
    },
  };
}

// The renderer's address for a host on `hostOrigin`; `host: null` leaves
// the host out of the address, a text names another one.
export function renderAddress(renderOrigin, hostOrigin, { host = hostOrigin } = {}) {
  const address = `${renderOrigin}/page-render.html`;
  return host === null ? address : `${address}#host=${encodeURIComponent(host)}`;
}

export function hostAddress(hostOrigin, address) {
  return `${hostOrigin}/host.html?render=${encodeURIComponent(address)}`;
}

// Opens the host page framing `address` and answers the renderer's frame.
export async function openHost(page, hostOrigin, address) {
  await page.goto(hostAddress(hostOrigin, address));
  return page.frame({ name: 'renderer' });
}

// The messages the host heard from the renderer's window (of one type when
// given), in order.
export function rendererMessages(page, type) {
  return page.evaluate(
    (t) => window.received.filter((m) => m.fromRenderer && (!t || m.data?.type === t)).map((m) => ({ ...m.data, origin: m.origin, at: m.at })),
    type ?? null,
  );
}

export function sendToRenderer(page, message, targetOrigin) {
  return page.evaluate(([m, o]) => window.sendToRenderer(m, o ?? undefined), [message, targetOrigin ?? null]);
}
