#!/usr/bin/env node
// How long the renderer takes to draw a long shop page: 200 sections of
// three text columns, a button and an image (a data address), with a slider
// in every 10th section and Vue custom code in every 25th.
//
// The renderer is the release build's own front end (the files it embeds,
// <build>/src/app/assets/web-dist; without them QV_WEB_DIST or a production
// Vite build of web/), served through page-render-server, that
// is through the application's page-render handler with its policy header,
// and framed in Debian's Chromium by a host page on another loopback
// origin, as the workbench frames it. Nothing leaves 127.0.0.1.
//
// One run: the host posts a load of the page and waits for the renderer's
// height message, which it sends once the page is drawn; the time between
// the two, measured in the host page, is the figure. After each run an
// empty page is loaded (a different height, so the next run's height is
// posted again). After two warm-up runs, the median of 10 runs is printed; the
// last line is `render_ms <N>`. The target is at most 300 ms; the figure
// is printed, never judged.
//
//   node bench/render_bench.mjs [build folder, default build/release]
//
// page-render-server is taken from <build>/tests/tools/, else from
// QV_PAGE_RENDER_SERVER; when neither has it, its target is built in the
// build folder (it is part of every build folder, like the driver).

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, newPage, serveStatic, waitUntil } from '../web/tests/browser/harness.mjs';
import { FIXTURES, openHost, renderAddress, startRenderServer } from '../web/tests/browser/page-render-host.mjs';
import { benchmarkDocument, loadMessage, pageDocument } from '../web/tests/browser/fixtures/page-render/documents.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const WARM_UP = 2;
const RUNS = 10;
const SECTIONS = 200;
const TARGET_MS = 300;
// An empty page is at most a window high; 200 drawn sections are far taller.
const EMPTY_MAX_PX = 2000;
const FULL_MIN_PX = 20000;

function renderServer(build) {
  const own = join(build, 'tests', 'tools', 'page-render-server');
  if (existsSync(own)) return own;
  if (process.env.QV_PAGE_RENDER_SERVER && existsSync(process.env.QV_PAGE_RENDER_SERVER)) return process.env.QV_PAGE_RENDER_SERVER;
  console.log(`building page-render-server in ${build}`);
  execFileSync('cmake', ['--build', build, '--target', 'page-render-server'], { stdio: 'inherit' });
  return own;
}

// The files the release build embeds; else QV_WEB_DIST; else a production
// Vite build of web/ into a temporary folder (removed at the end).
function releaseFiles(build) {
  const embedded = join(build, 'src', 'app', 'assets', 'web-dist');
  if (existsSync(join(embedded, 'page-render.html'))) return { dist: embedded, remove() {} };
  const given = process.env.QV_WEB_DIST;
  if (given && existsSync(join(given, 'page-render.html'))) return { dist: given, remove() {} };
  const dist = mkdtempSync(join(tmpdir(), 'qv-render-bench-dist-'));
  console.log(`no built front end in ${embedded}: building web/ into ${dist}`);
  execFileSync('npx', ['vite', 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'error'], { cwd: join(REPO, 'web'), stdio: 'inherit' });
  return { dist, remove: () => rmSync(dist, { recursive: true, force: true }) };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Posts `message` from the host page and answers the milliseconds until the
// renderer's next height message within [low, high] (so that a late height
// of the page before cannot end the run), and that height.
function timedLoad(page, message, [low, high]) {
  return page.evaluate(
    ([m, lo, hi]) =>
      new Promise((ok, fail) => {
        const timer = setTimeout(() => fail(new Error('no height message within 30 s')), 30000);
        let start;
        const heard = (event) => {
          if (event.source !== document.getElementById('renderer').contentWindow) return;
          if (event.data?.type !== 'qv-render:height' || !(event.data.height >= lo && event.data.height <= hi)) return;
          const end = performance.now();
          window.removeEventListener('message', heard);
          clearTimeout(timer);
          ok({ ms: end - start, height: event.data.height });
        };
        window.addEventListener('message', heard);
        start = window.sendToRenderer(m);
      }),
    [message, low, high],
  );
}

async function main() {
  const build = resolve(process.argv[2] ?? join(REPO, 'build', 'release'));
  const server = renderServer(build);
  const files = releaseFiles(build);

  const host = await serveStatic(FIXTURES);
  const render = await startRenderServer({ root: files.dist, frameAncestors: [host.origin], server });
  const browser = await launchBrowser();
  try {
    const { page, problems } = await newPage(browser, { width: 1280, height: 800 });
    await openHost(page, host.origin, renderAddress(render.origin, host.origin));
    await waitUntil(() => page.evaluate(() => window.received.some((m) => m.fromRenderer && m.data?.type === 'qv-render:ready')), {
      timeout: 30000,
      what: 'the renderer saying ready',
    });

    const big = loadMessage(benchmarkDocument(SECTIONS));
    const empty = loadMessage(pageDocument([], { title: 'Empty' }));
    const figures = [];
    for (let run = 0; run < WARM_UP + RUNS; run += 1) {
      const { ms, height } = await timedLoad(page, big, [FULL_MIN_PX, Infinity]);
      if (run === 0) {
        const drawn = await page.frame({ name: 'renderer' }).evaluate(() => document.querySelectorAll('section.section').length);
        if (drawn !== SECTIONS) throw new Error(`the renderer drew ${drawn} sections of ${SECTIONS}`);
        const errors = await page.evaluate(() => window.received.filter((m) => m.fromRenderer && m.data?.type === 'qv-render:error').map((m) => m.data.message));
        if (errors.length) throw new Error(`the renderer reported errors: ${errors.join('; ')}`);
        console.log(`page height ${height} px, ${SECTIONS} sections drawn`);
      }
      if (run >= WARM_UP) figures.push(ms);
      await timedLoad(page, empty, [0, EMPTY_MAX_PX]);
    }
    if (problems.length) console.log(`page problems: ${problems.join('; ')}`);
    const result = median(figures);
    console.log(`runs_ms ${figures.map((f) => f.toFixed(1)).join(' ')}`);
    console.log(`target_ms ${TARGET_MS} (${result <= TARGET_MS ? 'met' : 'missed'})`);
    console.log(`render_ms ${Math.round(result)}`);
  } finally {
    await browser.close();
    await render.close();
    await host.close();
    files.remove();
  }
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
