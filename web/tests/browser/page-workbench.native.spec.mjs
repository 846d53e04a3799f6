// The landing-page workbench against the real native side: the headless
// driver behind a test bridge over the fake platform's builder pages, and the
// isolated renderer served from its own loopback origin by the page-render
// server. A text is edited in place inside the renderer, a section moved,
// and Save sends only the content, syncs the pages and reads the page again;
// a page file exported from one page and imported into another carries the
// same sections. Needs QV_DRIVER, QV_PAGE_RENDER_SERVER and a Secret Service
// (run under scripts/with-secret-service).

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { distDir, expectAttribute, expectValue, expectView, flow, screenshot, waitUntil } from './harness.mjs';

const SHOP = '101';
const HOME_PAGE = '6101';
const DRAFT_PAGE = '6102';
const EDITED_TEXT = 'Made by hand in North';

// The renderer's own origin: the page-render server over the same built
// files. The harness picks its page's port only after the bridge is in
// place, so the server lets any loopback port frame it.
async function startRenderServer() {
  const binary = process.env.QV_PAGE_RENDER_SERVER;
  assert.ok(binary, 'QV_PAGE_RENDER_SERVER names the page-render-server binary');
  const child = spawn(binary, ['--root', distDir(), '--frame-ancestor', 'http://127.0.0.1:*'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((ok, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error('page-render-server did not say its port')), 10000);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /^port (\d+)\n/.exec(text);
      if (match) {
        clearTimeout(timer);
        ok(match[1]);
      }
    });
    child.once('exit', (code) => fail(new Error(`page-render-server ended with ${code}`)));
  });
  return {
    origin: `http://127.0.0.1:${port}`,
    stop: () =>
      new Promise((done) => {
        if (child.exitCode !== null) return done();
        child.once('exit', done);
        child.stdin.end();
      }),
  };
}

describe('Page workbench through the headless driver', { timeout: 300000 }, () => {
  let renderer;
  let native;
  let side;
  let page;
  let sent;
  let problems;
  let blocked;

  before(async () => {
    renderer = await startRenderServer();
    native = await openNativeShop({
      // The storefront address is the name's; the title only names the shop.
      shops: [{ id: SHOP, name: 'north', title: 'Northwind Café', currency: 'EUR' }],
      syncData: { shop: SHOP, resources: [manifestEntry('resources'), manifestEntry('shop')], page_builder: true },
      renderOrigin: renderer.origin,
    });
    ({ side, page, sent, problems, blocked } = native);
  });

  after(async () => {
    await native?.close();
    await renderer?.stop();
  });

  const step = flow(it, () => page);
  const sentNamed = (name) => sent.commands.filter((c) => c.command === name);
  const workbench = () => page.locator('.qv-page-wb');
  const dirtyText = () => workbench().locator('[data-page-dirty]').textContent().catch(() => null);
  const renderFrame = () => page.frames().find((f) => f.url().startsWith(`${renderer.origin}/`)) ?? null;
  const calls = async () => (await side.platform.control('/__test/calls')).json.requests;
  const pageUpdates = async (id) => (await calls()).filter((c) => c.method === 'PUT' && c.path === `/shops/${SHOP}/pages/${id}`);

  async function openPage(id) {
    await page.locator(`#qv-content-panel tr[data-record-id="${id}"]`).click();
    await expectValue(`phase of page ${id}`, () => workbench().getAttribute('data-phase').catch(() => null), 'ready', { timeout: 20000 });
    await expectValue('renderer ready', () => page.locator('.qv-page-canvas').getAttribute('data-render-ready'), 'true', { timeout: 20000 });
  }

  async function saveAndConfirm(id) {
    const before = (await pageUpdates(id)).length;
    const mark = side.driver.events.length;
    await workbench().getByRole('button', { name: 'Save', exact: true }).click();
    await waitUntil(async () => (await pageUpdates(id)).length > before, { what: `the update of page ${id}`, timeout: 20000 });
    await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 60000 });
    await expectValue('header after the save', dirtyText, 'Everything saved', { timeout: 20000 });
    await expectValue('save note once the copy is confirmed', () => workbench().locator('[data-change-note]').count(), 0, { timeout: 20000 });
    return (await pageUpdates(id)).at(-1);
  }

  step('signs in and mirrors the builder pages', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 150000 });
    // One edge page is refused by the list, so the run ends partial.
    assert.ok(['succeeded', 'partial'].includes(ended.lastRun?.status), JSON.stringify(ended.lastRun));
  });

  step('opens a builder page in the workbench with the renderer on its own origin', async () => {
    await page.keyboard.press('Control+7');
    await expectView(page, 'Content');
    await page.locator('[role="tablist"][aria-label="Content sections"]').getByRole('tab', { name: 'Landing pages', exact: true }).click();
    await openPage(HOME_PAGE);
    assert.equal(await workbench().locator('[data-page-heading]').textContent(), `PAGE · #${HOME_PAGE}`);
    assert.equal(await workbench().locator('[data-page-state]').textContent(), 'Published');
    assert.equal(await dirtyText(), 'Everything saved');
    const read = sentNamed('local_page_document').at(-1).args.request;
    assert.equal(read.pageId, HOME_PAGE);

    const frame = renderFrame();
    assert.ok(frame, 'the renderer frame is on the render origin');
    assert.match(frame.url(), new RegExp(`#host=${encodeURIComponent(new URL(page.url()).origin).replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`));
    await frame.locator('[data-qv-uid="hero-6101"][data-qv-path="0"]').waitFor({ timeout: 20000 });
    // The renderer cannot reach the desktop: no bridge in its window.
    assert.equal(await frame.evaluate(() => typeof window.__QUORVANE_IPC__), 'undefined');
    assert.deepEqual(
      await workbench().locator('.qv-page-sections__label').allTextContents(),
      ['Hero', 'Three columns', 'Image'],
    );
    await screenshot(page, 'page-workbench-native-builder');

    // The live page is on the shop's subdomain, named by the shop's name.
    await workbench().getByRole('button', { name: 'Open live page' }).click();
    await waitUntil(() => sent.opened.length > 0, { what: 'the live page handed to the opener' });
    assert.match(sent.opened.at(-1), /^https:\/\/north\.quorvane\.shop\/pages\/[a-z0-9_-]+$/);
    assert.equal(await workbench().locator('[role="alert"]').count(), 0);
  });

  step('edits a text in place in the renderer and moves a section', async () => {
    const frame = renderFrame();
    const title = frame.locator('[data-qv-uid="hero-6101"][data-qv-path="0"]');
    const inspected = () => workbench().locator('.qv-page-inspector__head h3').textContent().catch(() => null);
    // Every element can be reached from the keyboard as well: the section
    // list, then the inspector's list of the elements inside.
    await workbench().locator('.qv-page-sections__pick').first().focus();
    await page.keyboard.press('Enter');
    await expectValue('inspector on the section root', inspected, 'XSection');
    await workbench().getByRole('navigation', { name: 'Elements inside' }).getByRole('button').first().focus();
    await page.keyboard.press('Enter');
    await expectValue('inspector on the first element inside', inspected, 'XText');
    await expectValue('the renderer marking the selection', async () => (await title.getAttribute('class')).includes('-qv-selected'), true);

    await title.click();
    await expectValue('inspector after the pick', () => workbench().locator('.qv-page-inspector__head h3').textContent().catch(() => null), 'XText');
    await title.dblclick();
    await expectValue('in-place editing', () => title.getAttribute('contenteditable'), 'true');
    await page.keyboard.press('Control+A');
    await page.keyboard.type(EDITED_TEXT);
    await title.evaluate((el) => el.blur());
    await expectValue('header after the text edit', dirtyText, 'Unsaved: content');

    await workbench().getByRole('button', { name: 'Move Hero down' }).click();
    assert.deepEqual(
      await workbench().locator('.qv-page-sections__label').allTextContents(),
      ['Three columns', 'Hero', 'Image'],
    );
    // The renderer draws the draft: the hero now follows the columns.
    await expectValue('drawn section order', () =>
      frame.evaluate(() => [...document.querySelectorAll('[data-qv-path=""]')].map((el) => el.dataset.qvUid).join(',')),
    'columns-6101,hero-6101,image-6101');
    await screenshot(page, 'page-workbench-native-edited');
  });

  step('saves only the content, syncs the pages and reads the page again', async () => {
    const readsBefore = sentNamed('local_page_document').length;
    const update = await saveAndConfirm(HOME_PAGE);
    assert.deepEqual(Object.keys(update.json), ['content']);
    const sections = update.json.content.sections;
    assert.deepEqual(sections.map((s) => s.uid), ['columns-6101', 'hero-6101', 'image-6101']);
    assert.match(sections[1].object.children[0].data.value, new RegExp(EDITED_TEXT));

    const syncs = sentNamed('start_sync').map((c) => c.args.request ?? c.args);
    assert.ok(syncs.some((s) => JSON.stringify(s.resources) === '["pages"]'), JSON.stringify(syncs));
    assert.ok(sentNamed('local_page_document').length > readsBefore, 'the page was read again');
    await screenshot(page, 'page-workbench-native-saved');
  });

  step('exports the page as a .landing file and imports it into another page', async () => {
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      workbench().getByRole('button', { name: 'Export .landing' }).click(),
    ]);
    assert.equal(download.suggestedFilename(), 'Builder home.landing');
    const text = readFileSync(await download.path(), 'utf8');
    const file = JSON.parse(text);
    assert.equal(text, JSON.stringify(file, null, 4));
    assert.equal(file.title, 'Builder home');
    assert.deepEqual(file.content.sections.map((s) => s.uid), ['columns-6101', 'hero-6101', 'image-6101']);

    await workbench().getByRole('button', { name: 'Back to landing pages' }).click();
    await openPage(DRAFT_PAGE);
    await workbench().locator('[data-landing-input]').setInputFiles({ name: 'Builder home.landing', mimeType: 'application/json', buffer: Buffer.from(text) });
    await expectValue('import note', () => workbench().locator('[data-change-note]').textContent().catch(() => null),
      'Loaded 3 sections from Builder home.landing. Save to keep them.');
    assert.match(await dirtyText(), /^Unsaved: content, settings/);

    const update = await saveAndConfirm(DRAFT_PAGE);
    assert.deepEqual(update.json.content.sections, file.content.sections);
    assert.equal(update.json.title, 'Builder home');
  });

  step('names a storefront link clicked in the preview instead of following it', async () => {
    await workbench().getByRole('button', { name: 'Preview', exact: true }).click();
    const frame = renderFrame();
    const before = frame.url();
    const openings = sentNamed('plugin:opener|open_url').length;
    await frame.locator('[data-qv-component="XButton"]').first().click();
    await expectValue('link note', () => workbench().locator('[data-link-note]').textContent().catch(() => null),
      'This link opens on the storefront: https://north.quorvane.shop/products');
    assert.equal(frame.url(), before);
    assert.equal(sentNamed('plugin:opener|open_url').length, openings);
  });

  step('hands the pages a document embeds to the renderer', async () => {
    await workbench().getByRole('button', { name: 'Back to landing pages' }).click();
    const reads = sentNamed('local_page_document').length;
    await openPage('6107');
    await waitUntil(() => {
      const ids = sentNamed('local_page_document').slice(reads).map((c) => c.args.request.pageId);
      return ['6107', '6101', '6199'].every((id) => ids.includes(id));
    }, { what: 'the reads of the embedded pages' });
    // The synced page is drawn inside the embedding one.
    await renderFrame().locator('[data-qv-uid="columns-6101"]').first().waitFor({ timeout: 20000 });
    await screenshot(page, 'page-workbench-native-embeds');
  });

  step('inserts a library section after the selected one, and Discard drops the whole draft', async () => {
    const labels = () => workbench().locator('.qv-page-sections__label').allTextContents();
    await workbench().locator('.qv-page-sections__pick').first().click();
    const side = workbench().getByRole('group', { name: 'Side panel' });
    await side.getByRole('button', { name: 'Add', exact: true }).click();
    await workbench().getByPlaceholder('Search sections by title or tag…').fill('marquee');
    await workbench().locator('.qv-page-library__entry', { hasText: 'Infinite Marquee' }).click();
    await side.getByRole('button', { name: 'Sections', exact: true }).click();
    await expectValue('sections after the insert', async () => (await labels()).join('|'), 'Embed Page|Infinite Marquee|Embed Page');
    await workbench().getByRole('tab', { name: /^Settings/ }).click();
    await workbench().locator('[data-setting="title"]').fill('Embedded pages, renamed');
    await expectValue('header after two edits', dirtyText, 'Unsaved: content, settings');
    await screenshot(page, 'page-workbench-native-settings');

    const updates = (await pageUpdates('6107')).length;
    await workbench().getByRole('button', { name: 'Discard' }).click();
    await expectValue('header after Discard', dirtyText, 'Everything saved');
    assert.equal(await workbench().locator('[data-setting="title"]').inputValue(), 'Embedded pages');
    await workbench().getByRole('tab', { name: /^Builder/ }).click();
    assert.deepEqual(await labels(), ['Embed Page', 'Embed Page']);
    assert.equal((await pageUpdates('6107')).length, updates);
  });

  step('keeps unsaved edits while another view is open, and asks before they are dropped', async () => {
    const question = () => page.getByRole('dialog', { name: 'Unsaved changes' });
    const contentTab = (name) => page.locator('[role="tablist"][aria-label="Content sections"]').getByRole('tab', { name, exact: true });
    await workbench().getByRole('tab', { name: /^Settings/ }).click();
    await workbench().locator('[data-setting="title"]').fill('Embedded pages, kept');
    await expectValue('header after the edit', dirtyText, 'Unsaved: settings');
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Control+3');
    await expectView(page, 'Orders');
    await page.keyboard.press('Control+7');
    await expectView(page, 'Content');
    assert.equal(await dirtyText(), 'Unsaved: settings');
    assert.equal(await workbench().locator('[data-setting="title"]').inputValue(), 'Embedded pages, kept');
    // The renderer came back with the frame and says ready again.
    await workbench().getByRole('tab', { name: /^Builder/ }).click();
    await expectValue('renderer ready again', () => page.locator('.qv-page-canvas').getAttribute('data-render-ready'), 'true', { timeout: 20000 });

    await workbench().getByRole('button', { name: 'Back to landing pages' }).click();
    await question().getByText('The page “Embedded pages, kept” has changes that are not saved yet.').waitFor();
    await screenshot(page, 'page-workbench-native-unsaved');
    await question().getByRole('button', { name: 'Stay here' }).click();
    assert.equal(await dirtyText(), 'Unsaved: settings');
    await contentTab('Popups').click();
    await question().getByRole('button', { name: 'Discard changes' }).click();
    await expectValue('Popups chosen', () => contentTab('Popups').getAttribute('aria-selected'), 'true');
    await contentTab('Landing pages').click();
    await expectValue('workbench after the discard', dirtyText, 'Everything saved');
    await expectValue('title after the discard', () => workbench().getByRole('heading', { level: 2 }).textContent(), 'Embedded pages');
  });

  step('raised no page errors and reached no outside host', async () => {
    // The page's stored image lives on the platform's file storage, which the
    // test browser refuses; that refusal is the only failure allowed.
    const storage = 'https://storage.quorvane.com/';
    assert.deepEqual(blocked.filter((url) => !url.startsWith(storage)), []);
    const refusals = blocked.length;
    assert.deepEqual(problems.filter((p) => !(refusals > 0 && p.includes('net::ERR_BLOCKED_BY_CLIENT'))), []);
  });
});
