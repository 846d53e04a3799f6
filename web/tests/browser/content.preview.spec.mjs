// The Content view in a plain browser (no desktop bridge), over the demo
// workspace: the section tabs, each list with its inspector, a landing page
// opening its workbench, the popup preview (stored content shown as text,
// never run), refused writes, the empty, refused, unreadable and unsynced
// lists, and the narrow and right-to-left layouts.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { chooseShop, expectValue, expectView, flow, openBuiltPage, openDemoWorkspace, screenshot, sectionView } from './harness.mjs';

const DESKTOP_ONLY = 'This action is available only in the desktop application.';
const TABS = ['Landing pages', 'Section library', 'Legal', 'Popups', 'Blog', 'Blog categories', 'Menus'];

describe('Content view in the browser preview', { timeout: 90000 }, () => {
  let preview;
  let page;
  let blocked;
  let problems;

  before(async () => {
    preview = await openBuiltPage();
    ({ page, blocked, problems } = preview);
  });

  after(() => preview?.close());

  const step = flow(it, () => page);
  const { tablist, tab, selectedTab, rowIds, rowCount, inspector, emptyState, openTab } = sectionView(() => page, {
    tabs: 'Content sections',
    panel: 'qv-content-panel',
  });

  step('opens Content with its seven section tabs and the landing pages', async () => {
    await openDemoWorkspace(page);
    await page.keyboard.press('Control+7');
    await expectView(page, 'Content');
    const names = await tablist().getByRole('tab').allTextContents();
    assert.deepEqual(names.map((n) => n.trim()), TABS);
    await openTab('Landing pages');
    await expectValue('landing page rows', rowCount, 7);
    assert.match(await page.locator('.qv-view__count').textContent(), /^7 landing pages$/);
    await screenshot(page, 'content-pages');
  });

  step('opens a landing page in its workbench, not the inspector', async () => {
    await page.locator('#qv-content-panel tr[data-record-id="5101"]').click();
    const workbench = page.locator('.qv-page-wb');
    await workbench.waitFor();
    assert.equal(await workbench.locator('[data-page-heading]').textContent(), 'PAGE · #5101');
    assert.equal(await workbench.getByRole('heading', { level: 2 }).textContent(), 'Spring harvest 2026');
    assert.equal(await inspector().count(), 0);
    await workbench.getByRole('button', { name: 'Back to landing pages' }).click();
    await expectValue('landing page rows after Back', rowCount, 7);
  });

  step('previews a popup as an outline and its stored content as text', async () => {
    await openTab('Popups');
    await page.locator('#qv-content-panel tr[data-record-id="7401"]').click();
    await inspector().getByRole('heading', { name: 'Ten percent off your first order' }).waitFor();
    await expectValue('document state', () => inspector().locator('[data-document-state]').getAttribute('data-document-state'), 'ready');
    await expectValue('outline entries', () => inspector().locator('[data-outline] li').count(), 1);
    assert.match(await inspector().locator('[data-outline]').textContent(), /Ten percent off your first order\s*· 1 part/);
    await inspector().getByText('Stored content').click();
    assert.match(await inspector().locator('[data-raw-content]').textContent(), /"label": "Claim the offer"/);
    // The stored content is shown as text only: nothing of it became part of this page.
    assert.equal(await inspector().getByRole('button', { name: 'Claim the offer' }).count(), 0);
    assert.equal(await inspector().locator('img, script, iframe').count(), 0);
    await screenshot(page, 'content-popup-preview');
    await openTab('Landing pages');
  });

  step('searches the list and focuses the search with Ctrl+F', async () => {
    await page.locator('#qv-content-panel tr[data-record-id="5103"]').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.recordId), '5105');
    await page.locator('h1').first().click();
    await page.keyboard.press('Control+f');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('type')), 'search');
    await page.keyboard.type('tea club');
    await expectValue('rows matching "tea club"', rowIds, '5102');
    assert.match(await page.locator('.qv-view__count').textContent(), /^1 of 7 landing pages$/);
    await page.keyboard.type(' zzz');
    await expectValue('state without matches', emptyState, 'no-match');
    await page.getByRole('button', { name: 'Clear search' }).click();
    await expectValue('rows after clearing', rowCount, 7);
  });

  step('refuses writes and uploads before anything is sent, and Escape closes the dialog', async () => {
    await openTab('Popups');
    await page.locator('#qv-content-panel tr[data-record-id="7401"]').click();
    await inspector().locator('[data-write="update"]').click();
    const dialog = page.getByRole('dialog', { name: 'Edit popup' });
    await dialog.waitFor();
    // The form starts from the stored popup.
    assert.equal(await dialog.locator('[data-field="body.title"] input').inputValue(), 'Ten percent off your first order');
    await dialog.getByRole('button', { name: 'Send' }).click();
    await dialog.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
    await expectValue('dialogs after Escape', () => page.getByRole('dialog').count(), 0);

    await inspector().locator('[data-write="cover"]').click();
    const upload = page.getByRole('dialog', { name: 'Upload cover image' });
    await upload.getByRole('button', { name: 'Upload' }).click();
    await upload.getByText(DESKTOP_ONLY).waitFor();
    await screenshot(page, 'content-upload-refused');
    await upload.getByRole('button', { name: 'Cancel' }).click();

    await openTab('Landing pages');
    await page.locator('[data-list-write="create"]').click();
    const create = page.getByRole('dialog', { name: 'New page' });
    await create.getByRole('button', { name: 'Send' }).click();
    await create.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
  });

  step('remembers the rows per page of each list', async () => {
    await page.locator('#qv-content-panel .qv-pagination select').selectOption('50');
    await openTab('Section library');
    await expectValue('section rows', rowCount, 4);
    assert.equal(await page.locator('#qv-content-panel .qv-pagination select').inputValue(), '20');
    await openTab('Landing pages');
    assert.equal(await page.locator('#qv-content-panel .qv-pagination select').inputValue(), '50');
  });

  step('moves between tabs with the arrow keys', async () => {
    await tab('Landing pages').focus();
    await page.keyboard.press('ArrowRight');
    await expectValue('tab after ArrowRight', selectedTab, 'Section library');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.tab), 'page-elements');
    await page.keyboard.press('End');
    await expectValue('tab after End', selectedTab, 'Menus');
    await page.keyboard.press('ArrowRight');
    await expectValue('tab after ArrowRight from the last', selectedTab, 'Landing pages');
  });

  step('shows each list with its inspector', async () => {
    await openTab('Section library');
    await page.locator('#qv-content-panel tr[data-record-id="6201"]').click();
    assert.match(await page.locator('[data-section-text]').textContent(), /<section class="hero">/);

    await openTab('Legal');
    await expectValue('legal rows', rowIds, '7303,7302,7301');
    await page.locator('#qv-content-panel tr[data-record-id="7301"]').click();
    assert.match(await page.locator('[data-profile-body]').textContent(), /<b>tags such as this one<\/b>/);
    assert.equal(await inspector().locator('b').count(), 0);
    await screenshot(page, 'content-legal');

    await openTab('Popups');
    await page.locator('#qv-content-panel tr[data-record-id="7402"]').click();
    await inspector().getByText('DE, AT, NL').waitFor();
    await screenshot(page, 'content-popup');

    await openTab('Blog categories');
    await expectValue('category rows', rowCount, 4);
    await page.locator('#qv-content-panel tr[data-record-id="8501"]').click();
    await inspector().locator('[data-write="update"]').click();
    const dialog = page.getByRole('dialog', { name: 'Edit category' });
    assert.equal(await dialog.locator('[data-field="body.category"] input').inputValue(), 'Brewing');
    await dialog.getByRole('button', { name: 'Send' }).click();
    await dialog.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');

    await openTab('Menus');
    await page.locator('#qv-content-panel tr[data-record-id="9601"]').click();
    await inspector().getByText('Black tea').waitFor();
    await screenshot(page, 'content-menus');
  });

  step('mounts the blog pane under the Blog tab', async () => {
    await openTab('Blog');
    await page.locator('#qv-content-panel').waitFor();
    await expectValue('blog pane mounted', () => page.locator('#qv-content-panel > *').count().then((n) => n > 0), true);
    // The pane searches its own articles; the view adds no search of its own.
    assert.equal(await page.locator('.qv-view__toolbar .qv-view__search').count(), 0);
    await screenshot(page, 'content-blog');
  });

  step('shows refused, empty, unreadable and unsynced lists of another shop', async () => {
    await chooseShop(page, 'Northwind Ceramics');
    await openTab('Landing pages');
    await expectValue('ceramics pages', rowIds, '5201,5202');
    await openTab('Section library');
    await expectValue('refused list', emptyState, 'forbidden');
    await page.getByText('Section library cannot be read for this shop').waitFor();
    await screenshot(page, 'content-forbidden');
    await openTab('Popups');
    await expectValue('empty list', emptyState, 'empty');
    await page.getByText('This shop has no popups').waitFor();
    await openTab('Menus');
    await expectValue('unreadable list', emptyState, 'error');
    await page.locator('[data-read-error]').waitFor();
    await screenshot(page, 'content-error');
    await openTab('Legal');
    await expectValue('unsynced list', emptyState, 'unsynced');
    await page.getByText('Legal pages are not stored on this device yet').waitFor();
    await screenshot(page, 'content-unsynced');
    await chooseShop(page, 'Atlas Cycle Works');
    await openTab('Landing pages');
    await expectValue('unsynced shop', emptyState, 'unsynced');
    await chooseShop(page, 'Copperleaf Tea House');
  });

  step('lays the view out in a narrow window and right to left', async () => {
    await openTab('Popups');
    await page.locator('#qv-content-panel tr[data-record-id="7402"]').click();
    await page.setViewportSize({ width: 900, height: 800 });
    const [main, aside] = await Promise.all([page.locator('main#qv-workspace').boundingBox(), inspector().boundingBox()]);
    assert.ok(aside.x + aside.width <= main.x + main.width + 1, 'the inspector runs past the workspace');
    await screenshot(page, 'content-narrow');

    await page.setViewportSize({ width: 1280, height: 800 });
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'rtl'));
    await openTab('Landing pages');
    await tab('Landing pages').focus();
    await page.keyboard.press('ArrowLeft');
    await expectValue('tab after ArrowLeft in RTL', selectedTab, 'Section library');
    await openTab('Popups');
    await page.locator('#qv-content-panel tr[data-record-id="7402"]').click();
    await screenshot(page, 'content-rtl');
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'ltr'));
  });

  step('sent nothing off the machine and raised no page errors', async () => {
    assert.deepEqual(blocked, []);
    assert.deepEqual(problems, []);
  });
});
