// The built front end in a plain browser (no desktop bridge): the sign-in
// view, the demo workspace, keyboard and palette navigation, the narrow
// layout, refused writes and the simulated sync.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
  checkRowDensity,
  distDir,
  expectAttribute,
  expectInPage,
  expectValue,
  expectView,
  flow,
  launchBrowser,
  newPage,
  openBuiltPage,
  screenshot,
  serveStatic,
  waitUntil,
} from './harness.mjs';

const DESKTOP_ONLY = 'This action is available only in the desktop application.';
const PALETTE = '[role="dialog"][aria-label="Command palette"]';
const SECTIONS = 'nav[aria-label="Sections"]';

describe('browser preview', { timeout: 90000 }, () => {
  let preview;
  let server;
  let page;
  let blocked;
  let problems;

  before(async () => {
    preview = await openBuiltPage();
    ({ server, page, blocked, problems } = preview);
  });

  after(() => preview?.close());

  const step = flow(it, () => page);

  const heading = () => page.locator('main#qv-workspace h1:visible').first();
  // The rail button of a view, by its title; a view with a badge adds the
  // badge's count to the name.
  const rail = (title) => page.locator('nav[aria-label="Activity"]')
    .getByRole('button', { name: new RegExp(`^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}(, .+)?$`) });

  async function openDeviceSettings() {
    await page.setViewportSize({ width: 1280, height: 800 });
    await rail('Settings').click();
    await page.locator(`${SECTIONS}:visible`).getByRole('button', { name: 'This device', exact: true }).click();
    await page.getByLabel('Sync schedule').waitFor();
  }

  step('starts signed out at the sign-in view, without a bridge', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out');
    await expectAttribute(page, '#qv-root', 'data-source', '');
    await page.getByRole('heading', { level: 1, name: 'Sign in to Quorvane' }).waitFor();
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).waitFor();
    await page.getByRole('button', { name: 'Open demo workspace' }).waitFor();
    assert.equal(await page.evaluate(() => typeof window.__QUORVANE_IPC__), 'undefined');
    await screenshot(page, 'preview-sign-in');
  });

  step('opens the demo workspace in the full frame', async () => {
    await page.getByRole('button', { name: 'Open demo workspace' }).click();
    await expectAttribute(page, '#qv-root', 'data-source', 'demo');
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in');
    await expectView(page, 'Today');
    for (const title of ['Today', 'Products', 'Orders', 'Customers', 'Sync & activity', 'Settings']) {
      await rail(title).waitFor();
    }
    await page.locator('footer[aria-label="Status bar"]').waitFor();
    await page.locator('[aria-label="Switch shop"]').waitFor();
    await expectAttribute(page, '#qv-live', 'aria-live', 'polite');
    await screenshot(page, 'preview-today');
  });

  step('opens views with Ctrl and a digit outside text fields', async () => {
    const shortcuts = [
      ['2', 'Products'],
      ['3', 'Orders'],
      ['4', 'Customers'],
      ['5', 'Incentives'],
      ['6', 'Marketing'],
      ['7', 'Content'],
      ['8', 'Logistics'],
      ['9', 'Finance'],
      ['1', 'Today'],
    ];
    for (const [digit, title] of shortcuts) {
      await page.keyboard.press(`Control+${digit}`);
      await expectView(page, title);
    }
    await page.keyboard.press('Control+2');
    await expectView(page, 'Products');
    await screenshot(page, 'preview-products');
  }, { prerequisite: false });

  step('focuses the search field with Ctrl+F, where Ctrl+5 does not navigate', async () => {
    await rail('Products').click();
    await expectView(page, 'Products');
    await heading().focus();
    await page.keyboard.press('Control+f');
    await expectInPage(
      page,
      'focused element after Ctrl+F',
      () => {
        const active = document.activeElement;
        const first = document.querySelector('main#qv-workspace input[type="search"], main#qv-workspace [role="searchbox"]');
        return active !== null && active === first ? 'the first search field of the workspace' : active?.outerHTML.slice(0, 120) ?? null;
      },
      undefined,
      'the first search field of the workspace',
    );
    await page.keyboard.type('ab');
    await page.keyboard.press('Control+5');
    // Give a wrong navigation the time to happen before checking it did not.
    await page.waitForTimeout(300);
    await expectView(page, 'Products');
    assert.equal(await page.evaluate(() => document.activeElement?.value), 'ab');
  }, { prerequisite: false });

  step('navigates through the command palette', async () => {
    await heading().focus();
    await page.keyboard.press('Control+k');
    const palette = page.locator(PALETTE);
    await palette.waitFor();
    const input = palette.locator('input');
    assert.equal(await input.getAttribute('placeholder'), 'Type a command or search…');
    await input.fill('Sync');
    const option = palette.getByRole('option', { name: 'Go to Sync & activity' });
    await option.waitFor();
    await screenshot(page, 'preview-palette');
    await option.click();
    await palette.waitFor({ state: 'hidden' });
    await expectView(page, 'Sync & activity');

    // Escape closes it without choosing anything.
    await page.keyboard.press('Control+k');
    await palette.waitFor();
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'hidden' });
    await expectView(page, 'Sync & activity');
  }, { prerequisite: false });

  step('runs the simulated manual sync over the five demo datasets', async () => {
    await rail('Sync & activity').click();
    await expectView(page, 'Sync & activity');
    await page.getByRole('button', { name: 'Sync now', exact: true }).click();
    await expectAttribute(page, '[data-run-status]', 'data-run-status', 'syncing', { timeout: 5000 });
    // The demo opens with every dataset complete from an earlier run, so the
    // end state alone proves nothing: watch the rows move while it runs.
    const seen = new Set();
    await waitUntil(
      async () => {
        const view = await page.evaluate(() => ({
          states: [...document.querySelectorAll('table[aria-label="Resources"] tr[data-resource]')].map((r) => r.dataset.state),
          status: document.querySelector('[data-run-status]')?.getAttribute('data-run-status'),
        }));
        for (const state of view.states) seen.add(state);
        return view.status !== 'syncing' && view;
      },
      { timeout: 30000, interval: 50, what: 'the simulated run to end' },
    );
    assert.ok(seen.has('active'), `row states seen during the run: ${[...seen].join(', ')}`);
    await expectInPage(
      page,
      'resource rows after the simulated run',
      () => {
        const rows = [...document.querySelectorAll('table[aria-label="Resources"] tr[data-resource]')];
        return JSON.stringify({ rows: rows.length, notComplete: rows.filter((r) => r.dataset.state !== 'complete').length });
      },
      undefined,
      JSON.stringify({ rows: 5, notComplete: 0 }),
    );
    await screenshot(page, 'preview-sync');

    await page.getByRole('button', { name: 'Cancel sync', exact: true }).click();
    await expectInPage(
      page,
      'alerts after Cancel sync',
      (text) => [...document.querySelectorAll('[role="alert"]')].some((a) => a.textContent.includes(text)),
      'Sync cancellation is available only in the native application.',
      true,
    );
  }, { prerequisite: false });

  step('refuses device settings changes before sending anything', async () => {
    await openDeviceSettings();
    await page.getByLabel('Sync schedule').selectOption({ label: 'Every hour' });
    await page.getByRole('button', { name: 'Apply changes', exact: true }).click();
    await expectInPage(
      page,
      'alerts after Apply changes',
      (text) => [...document.querySelectorAll('[role="alert"]')].some((a) => a.textContent.includes(text)),
      DESKTOP_ONLY,
      true,
    );
    assert.equal(await page.evaluate(() => typeof window.__QUORVANE_IPC__), 'undefined');
    await page.getByRole('heading', { name: 'Storage' }).waitFor();
    await page.getByText('Storage usage is available in the native application.').first().waitFor();
    await page.getByRole('button', { name: 'Export diagnostics report' }).waitFor();
    await screenshot(page, 'preview-this-device');

    // The refused change is still a draft: another Settings section asks.
    const question = page.getByRole('dialog', { name: 'Unsaved changes' });
    const general = () => page.locator(`${SECTIONS}:visible`).getByRole('button', { name: 'General', exact: true }).click();
    await general();
    await question.getByText('Settings → This device has changes that are not saved yet.').waitFor();
    await question.getByRole('button', { name: 'Stay here' }).click();
    assert.equal(await page.getByLabel('Sync schedule').locator('option:checked').textContent(), 'Every hour');
    await general();
    await question.getByRole('button', { name: 'Discard changes' }).click();
    await expectView(page, 'Settings');
    await page.locator(`${SECTIONS}:visible`).getByRole('button', { name: 'This device', exact: true }).click();
    await page.getByLabel('Sync schedule').waitFor();
    assert.notEqual(await page.getByLabel('Sync schedule').locator('option:checked').textContent(), 'Every hour');
  }, { prerequisite: false });

  // ---- Products --------------------------------------------------------------

  const section = (label) => page.locator(`${SECTIONS}:visible`).getByRole('button', { name: label, exact: true });
  const shownCount = () => page.locator('main#qv-workspace .qv-view__count:visible').first().textContent();
  const productRows = () =>
    page.evaluate(() => [...document.querySelectorAll('table[aria-label="Products"] tbody tr')].map((r) => r.dataset.recordId));

  async function openProducts(label) {
    await page.setViewportSize({ width: 1280, height: 800 });
    await rail('Products').click();
    await expectView(page, 'Products');
    await section(label).click();
  }

  step('lists the demo products with search over titles and SKUs, and filters', async () => {
    await openProducts('Products');
    const search = page.locator('main#qv-workspace input[type="search"]:visible');
    await search.fill('');
    await expectValue('product count', shownCount, '12 products');
    // Title words in any order and case; a variant's SKU finds its product.
    for (const [terms, ids] of [
      ['darjeeling FLUSH', ['5101']],
      ['tea-dar-250', ['5101']],
      ['ware-', ['5105', '5106']],
      ['no such thing', []],
    ]) {
      await search.fill(terms);
      await expectValue(`rows for "${terms}"`, async () => JSON.stringify((await productRows()).sort()), JSON.stringify(ids));
    }
    await page.getByRole('button', { name: 'Clear search and filters' }).click();
    await expectValue('product count after clearing', shownCount, '12 products');

    await page.getByLabel('Status', { exact: true }).selectOption('draft');
    await expectValue('draft products', async () => JSON.stringify(await productRows()), JSON.stringify(['5112']));
    await page.getByLabel('Status', { exact: true }).selectOption('all');
    await page.getByLabel('Stock', { exact: true }).selectOption('out-of-stock');
    // A product is as out of stock as its emptiest enabled variant.
    await expectValue('count of out-of-stock products', shownCount, '3 of 12 products');
    await page.getByLabel('Stock', { exact: true }).selectOption('all');
    // The demo products carry no image address: every row keeps its
    // placeholder and none draws an image element that could show broken.
    await expectValue('rows with an image placeholder', () => page.locator('table[aria-label="Products"] tbody [data-image-state="none"]').count(), 12);
    assert.equal(await page.locator('table[aria-label="Products"] tbody img').count(), 0);
    await screenshot(page, 'preview-products-list');
  }, { prerequisite: false });

  step('draws the product rows compact or comfortable and remembers the choice', async () => {
    await openProducts('Products');
    await checkRowDensity(page, () => page.locator('table[aria-label="Products"] tbody tr').first(), 'quorvane:product-density', 'preview-products-comfortable');
  }, { prerequisite: false });

  step('says what Property sets and Badges hold on this device', async () => {
    await openProducts('Property sets');
    await page.getByText('No property sets are stored on this device').waitFor();
    await screenshot(page, 'preview-products-property-sets');
    await openProducts('Badges');
    await page.getByText('Product badges are mirrored but not shown yet').waitFor();
    assert.equal(await page.getByText('does not keep them locally yet').count(), 0);
  }, { prerequisite: false });

  step('opens a demo product in the inspector and refuses its change before sending', async () => {
    await openProducts('Products');
    await page.locator('table[aria-label="Products"] tr[data-record-id="5101"]').click();
    const inspector = page.locator('aside[aria-label="Inspector"]');
    await inspector.getByRole('heading', { name: 'First Flush Darjeeling, 100 g' }).waitFor();
    await expectValue(
      'variants in the inspector',
      () => inspector.locator('[data-variant-id]').evaluateAll((rows) => rows.map((r) => r.dataset.variantId).join(',')),
      '51011,51012',
    );
    await inspector.getByRole('button', { name: 'Edit product', exact: true }).click();
    const form = inspector.locator('form[data-operation="product.edit"]');
    await form.waitFor();
    assert.equal(await form.locator('[data-field="body.title"] input').inputValue(), 'First Flush Darjeeling, 100 g');
    await form.getByRole('button', { name: 'Send', exact: true }).click();
    await expectInPage(
      page,
      'alerts after sending the change',
      (text) => [...document.querySelectorAll('aside[aria-label="Inspector"] [role="alert"]')].some((a) => a.textContent.includes(text)),
      DESKTOP_ONLY,
      true,
    );
    assert.equal(await page.evaluate(() => typeof window.__QUORVANE_IPC__), 'undefined');
    await screenshot(page, 'preview-products-inspector');
    await form.getByRole('button', { name: 'Cancel', exact: true }).click();
    await inspector.getByRole('button', { name: 'Close inspector' }).click();
  }, { prerequisite: false });

  step('draws the demo category tree and lists a category with the categories below it', async () => {
    await openProducts('Categories');
    const tree = page.locator('table[aria-label="Categories"]');
    await tree.waitFor();
    const shownCategories = () => tree.locator('tr[data-category-id]').evaluateAll((rows) => rows.map((r) => `${r.dataset.categoryId}@${r.getAttribute('aria-level')}`).join(' '));
    await expectValue('category rows', shownCategories, '701@1 702@2 703@2 704@2 705@1 706@2 707@1 708@1 709@1');
    await tree.getByRole('button', { name: 'Collapse Tea', exact: true }).click();
    await expectValue('category rows with Tea collapsed', shownCategories, '701@1 705@1 706@2 707@1 708@1 709@1');
    await screenshot(page, 'preview-products-categories');
    await tree.locator('tr[data-category-id="705"]').getByRole('button', { name: 'Show products' }).click();
    await expectView(page, 'Products');
    await expectValue('products of Teaware and below', async () => JSON.stringify((await productRows()).sort()), JSON.stringify(['5105', '5106', '5109']));
    await page.getByRole('button', { name: 'Show every category' }).click();
    await expectValue('product count without the category', shownCount, '12 products');
  }, { prerequisite: false });

  step('lists the demo stock exceptions by the low-stock threshold', async () => {
    await openProducts('Inventory');
    await page.locator('table[aria-label="Stock exceptions"]').waitFor();
    await expectValue('exceptions at the default threshold', shownCount, '3 products out of stock · 3 low stock');
    await screenshot(page, 'preview-products-inventory');
    await page.getByLabel('Low stock threshold').fill('2');
    await expectValue('exceptions at threshold 2', shownCount, '3 products out of stock · 0 low stock');
    await page.getByLabel('Low stock threshold').fill('5');
  }, { prerequisite: false });

  // ---- Product workbench --------------------------------------------------------

  const TAB_ORDER = ['overview', 'profile', 'content', 'media', 'inventory', 'pricing', 'vendors', 'cross-sells', 'rating', 'outputs', 'buyer-form', 'analytics', 'orders'];
  const workbench = () => page.locator('.qv-workbench');
  const tabs = () => page.getByRole('tablist', { name: 'Product workbench' });
  const shownPanel = () => page.locator('[role="tabpanel"][data-panel]').getAttribute('data-panel');
  const focusedTab = () => page.evaluate(() => document.activeElement?.dataset?.tab ?? null);
  const sectionState = (key) => page.locator(`[data-section="${key}"]`).getAttribute('data-section-state');

  async function openWorkbench(id) {
    await openProducts('Products');
    await page.locator('main#qv-workspace input[type="search"]:visible').fill('');
    await page.locator(`table[aria-label="Products"] tr[data-record-id="${id}"]`).click();
    await page.locator('aside[aria-label="Inspector"]').getByRole('button', { name: 'Open workbench' }).click();
    await page.locator(`.qv-workbench[data-product-id="${id}"]`).waitFor();
  }

  async function chooseTab(id) {
    await tabs().locator(`[data-tab="${id}"]`).click();
    await expectValue('shown tab', shownPanel, id);
  }

  step('opens a product in its workbench and walks the tabs with the keyboard', async () => {
    await openWorkbench('5101');
    await tabs().locator('[data-tab="overview"]').focus();
    await expectValue('focused tab at the start', focusedTab, 'overview');
    // Right moves on through every tab and wraps; Left goes back; Home and End jump.
    for (const id of [...TAB_ORDER.slice(1), 'overview']) {
      await page.keyboard.press('ArrowRight');
      await expectValue('tab after ArrowRight', async () => `${await focusedTab()} ${await shownPanel()}`, `${id} ${id}`);
      assert.equal(await tabs().locator(`[data-tab="${id}"]`).getAttribute('aria-selected'), 'true');
    }
    for (const [key, id] of [['ArrowLeft', 'orders'], ['Home', 'overview'], ['End', 'orders'], ['ArrowLeft', 'analytics']]) {
      await page.keyboard.press(key);
      await expectValue(`tab after ${key}`, async () => `${await focusedTab()} ${await shownPanel()}`, `${id} ${id}`);
    }
    // Only the selected tab is in the Tab order.
    assert.deepEqual(await tabs().locator('[role="tab"][tabindex="0"]').evaluateAll((all) => all.map((t) => t.dataset.tab)), ['analytics']);
  });

  step('shows the stored sections of a fully synced product', async () => {
    await chooseTab('overview');
    await page.locator('tr[data-overview-section="images"][data-state="ready"]').waitFor();
    await screenshot(page, 'preview-workbench-overview');

    await chooseTab('content');
    await expectValue('articles', () => page.locator('[data-article-id]').evaluateAll((r) => r.map((x) => x.dataset.articleId).join(',')), '9102,9101,9103');
    await page.getByRole('button', { name: 'Read article Brewing a first flush' }).click();
    await expectInPage(page, 'article body', () => document.querySelector('[data-article]')?.textContent.includes('muscatel'), undefined, true);

    await chooseTab('media');
    await expectValue('gallery images', () => page.locator('[data-section="media-copy"] [data-image-id] img').count(), 3);
    await screenshot(page, 'preview-workbench-media');

    await chooseTab('pricing');
    // Canonical decimals keep their exact digits and the shop's currency.
    await page.locator('tr[data-extra-price-id="4406"]').waitFor();
    assert.match(await page.locator('tr[data-extra-price-id="4406"]').textContent(), /€30\.50/);
    assert.match(await page.locator('tr[data-subscription-price-id="7702"]').textContent(), /Not priced/);
    assert.match(await page.locator('tr[data-subscription-price-id="7703"]').textContent(), /Removed/);
    await screenshot(page, 'preview-workbench-pricing');

    await chooseTab('vendors');
    await expectValue('vendors of the product', () => page.locator('[data-vendor-id]').evaluateAll((r) => r.map((x) => x.dataset.vendorId).join(',')), '301,302');

    await chooseTab('cross-sells');
    assert.match(await page.locator('tr[data-cross-sell-id="8803"]').textContent(), /not stored on this device/);

    await chooseTab('analytics');
    await page.locator('[data-chart] svg').waitFor();
    await page.getByRole('radio', { name: '90 days' }).click();
    assert.equal(await page.getByRole('radio', { name: '90 days' }).getAttribute('aria-checked'), 'true');
    await page.locator('[data-chart] svg').waitFor();
    await screenshot(page, 'preview-workbench-analytics');
  });

  step('opens a change of the workbench with its operation, and Escape closes it', async () => {
    await chooseTab('cross-sells');
    await page.locator('[data-panel="cross-sells"] [data-write="cross-sell"]').click();
    const dialog = page.getByRole('dialog', { name: 'Add cross-sell' });
    const form = dialog.locator('form[data-operation="product.cross-sell.add"]');
    await form.waitFor();
    assert.equal(await form.locator('[data-field="path.product_id"] input').inputValue(), '5101');
    await screenshot(page, 'preview-workbench-change');
    await form.getByRole('button', { name: 'Send', exact: true }).click();
    await expectInPage(
      page,
      'refusal in the dialog',
      (text) => [...document.querySelectorAll('[role="dialog"] [role="alert"]')].some((a) => a.textContent.includes(text)),
      DESKTOP_ONLY,
      true,
    );
    await page.keyboard.press('Escape');
    await expectValue('dialogs open', () => page.getByRole('dialog').count(), 0);

    // A change about one item starts from that item.
    await page.locator('tr[data-cross-sell-id="8801"]').getByRole('button', { name: 'Edit' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit cross-sell' }).locator('form[data-operation="product.cross-sell.edit"]');
    await edit.waitFor();
    assert.equal(await edit.locator('[data-field="path.cross_sell_id"] input').inputValue(), '8801');
    await page.keyboard.press('Escape');
    await expectValue('dialogs open', () => page.getByRole('dialog').count(), 0);
  });

  step('says which sections are empty, never synced, refused, failed or cut short', async () => {
    await workbench().getByRole('button', { name: 'Back to products' }).click();
    await openWorkbench('5105');
    for (const [tab, key, state] of [
      ['content', 'articles', 'unsynced'],
      ['inventory', 'virtualInventory', 'unsynced'],
      ['pricing', 'extraPrices', 'empty'],
      ['cross-sells', 'crossSells', 'forbidden'],
      ['media', 'videos', 'error'],
      ['media', 'images', 'ready'],
      ['rating', 'ratings', 'error'],
    ]) {
      await chooseTab(tab);
      await expectValue(`state of ${key}`, () => sectionState(key), state);
    }
    await chooseTab('media');
    assert.equal(await page.locator('[data-section="images"] [data-section-note]').textContent(), 'Showing the first 4 of 260 images.');
    assert.match(await page.locator('[data-section="media-copy"]').textContent(), /Never refreshed on this device/);
    await chooseTab('rating');
    await screenshot(page, 'preview-workbench-states');
  });

  step('lays the workbench out in a narrow window and right to left', async () => {
    await page.setViewportSize({ width: 900, height: 800 });
    await chooseTab('pricing');
    const [list, panel] = await Promise.all([page.locator('main#qv-workspace').boundingBox(), page.locator('[role="tabpanel"]').boundingBox()]);
    assert.ok(panel.x + panel.width <= list.x + list.width + 1, 'the workbench panel runs past the workspace');
    await screenshot(page, 'preview-workbench-narrow');

    await openDeviceSettings();
    await page.getByLabel('Layout direction').selectOption({ label: 'Right to left' });
    await openWorkbench('5101');
    await tabs().locator('[data-tab="overview"]').focus();
    // In a right-to-left layout the left arrow moves on.
    await page.keyboard.press('ArrowLeft');
    await expectValue('tab after ArrowLeft in RTL', shownPanel, 'profile');
    await chooseTab('pricing');
    await screenshot(page, 'preview-workbench-rtl');
    await openDeviceSettings();
    await page.getByLabel('Layout direction').selectOption({ label: 'Automatic' });
    await page.keyboard.press('Control+2');
  }, { prerequisite: false });

  step('shows the sidebar as an overlay in a narrow window, closed by Escape and by navigation', async () => {
    await page.setViewportSize({ width: 900, height: 800 });
    await page.keyboard.press('Control+2');
    await expectView(page, 'Products');
    const sections = page.locator(`${SECTIONS}:visible`);
    const sectionsShown = (shown) => expectValue(`sidebar shown (${SECTIONS})`, async () => (await sections.count()) > 0, shown);
    await sectionsShown(false);

    await heading().focus();
    await page.keyboard.press('Control+b');
    await sectionsShown(true);
    // An overlay lies over the workspace instead of pushing it aside.
    const [bar, main] = await Promise.all([sections.first().boundingBox(), page.locator('main#qv-workspace').boundingBox()]);
    assert.ok(bar.x + bar.width > main.x, `sidebar ${JSON.stringify(bar)} beside workspace ${JSON.stringify(main)}`);
    await page.keyboard.press('Escape');
    await sectionsShown(false);

    await page.keyboard.press('Control+b');
    await sectionsShown(true);
    await page.keyboard.press('Control+3');
    await expectView(page, 'Orders');
    await sectionsShown(false);

    // Wide again: the sidebar is part of the frame.
    await page.setViewportSize({ width: 1280, height: 800 });
    await sectionsShown(true);
    const [wideBar, wideMain] = await Promise.all([sections.first().boundingBox(), page.locator('main#qv-workspace').boundingBox()]);
    assert.ok(wideBar.x + wideBar.width <= wideMain.x + 1, 'the docked sidebar overlaps the workspace');
  }, { prerequisite: false });

  step('applies the layout direction chosen on This device at once and at the next start', async () => {
    await openDeviceSettings();
    const direction = page.getByLabel('Layout direction');
    const rootDir = () => page.evaluate(() => document.documentElement.getAttribute('dir'));
    for (const [label, dir] of [['Right to left', 'rtl'], ['Left to right', 'ltr'], ['Automatic', 'ltr'], ['Right to left', 'rtl']]) {
      await direction.selectOption({ label });
      await expectValue(`document direction after choosing "${label}"`, rootDir, dir);
    }
    await page.reload();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out');
    await expectValue('document direction at the next start', rootDir, 'rtl');
  }, { prerequisite: false });

  it('asked its own server for nothing but its files, and threw no error', () => {
    // Demo images keep their remote addresses; the context refuses them, so
    // only what reached the static server is checked here.
    const notFiles = server.requests.filter((url) => !/^\/(index\.html|assets\/[^/?#]+|favicon\.ico)(\?.*)?$/.test(url));
    assert.deepEqual(notFiles, []);
    assert.deepEqual(problems.filter((p) => p.startsWith('page error')), []);
    if (blocked.length > 0) console.log(`refused outside requests: ${[...new Set(blocked.map((u) => new URL(u).host))].join(', ')}`);
  });
});

describe('layout direction at start-up', { timeout: 60000 }, () => {
  let browser;
  let server;
  before(async () => {
    server = await serveStatic(distDir());
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  it('follows the browser language unless a direction was stored', async () => {
    const cases = [
      { locale: 'en-US', stored: null, dir: 'ltr' },
      { locale: 'fa-IR', stored: null, dir: 'rtl' },
      { locale: 'he', stored: null, dir: 'rtl' },
      { locale: 'fr-FR', stored: null, dir: 'ltr' },
      { locale: 'fa-IR', stored: 'ltr', dir: 'ltr' },
      { locale: 'en-US', stored: 'rtl', dir: 'rtl' },
      { locale: 'ar-EG', stored: 'sideways', dir: 'rtl' },
    ];
    for (const c of cases) {
      const { context, page } = await newPage(browser, { locale: c.locale });
      if (c.stored !== null) {
        await page.addInitScript((value) => localStorage.setItem('quorvane.preference.layout-direction', value), c.stored);
      }
      await page.goto(`${server.origin}/index.html`);
      await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out');
      assert.equal(await page.evaluate(() => document.documentElement.getAttribute('dir')), c.dir, JSON.stringify(c));
      await context.close();
    }
  });
});
