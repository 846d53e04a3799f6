// The Today view in a plain browser (no desktop bridge), over the demo
// workspace: the summary cards (the assistants only where their records
// answer), the last days' traffic and the tips; analytics tabs opened,
// moved through with the keyboard, remembered across a reload and closed;
// a window longer than one read charted whole; the refused and unsynced
// analytics of other shops; and the layout at 720 px and right to left.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { chooseShop, expectValue, expectView, flow, openBuiltPage, openDemoWorkspace, screenshot } from './harness.mjs';

describe('Today view in the browser preview', { timeout: 90000 }, () => {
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
  const tabs = () => page.locator('[role="tablist"][aria-label="Today tabs"]');
  const tabNames = async () => (await tabs().getByRole('tab').allTextContents()).map((t) => t.trim()).join(',');
  const selected = (list) => page.evaluate((label) => document.querySelector(`[aria-label="${label}"] [aria-selected="true"]`)?.textContent.trim() ?? null, list);
  const cards = () => page.evaluate(() => [...document.querySelectorAll('[data-card]')].map((c) => c.dataset.card).join(','));
  const card = (id) => page.locator(`[data-card="${id}"]`).textContent();
  const windowInfo = () =>
    page.evaluate(() => {
      const el = document.querySelector('[data-window]');
      return el ? { rows: Number(el.dataset.rows), total: Number(el.dataset.total), complete: el.dataset.complete, pages: Number(el.dataset.pages) } : null;
    });
  const panelState = () => page.evaluate(() => document.querySelector('#qv-analytics-panel')?.dataset.state ?? null);

  step('shows the shop summary with its cards, traffic and tips', async () => {
    await openDemoWorkspace(page);
    await expectValue('summary cards', cards, 'orders,catalog,storefront,assistants,value');
    assert.match(await card('storefront'), /Open.*2 domains · primary copperleaf-tea\.example/);
    assert.match(await card('assistants'), /2 waiting for approval/);
    // The same figures as the Products stock filter and Inventory.
    assert.match(await card('catalog'), /3 out of stock · 3 low/);
    await expectValue('traffic rows', () => page.locator('[aria-label="Last 7 days"] tbody tr').count(), 7);
    await page.locator('[data-tip="ssl"]').waitFor();
    assert.notEqual(await page.locator('[data-checkpoint]').textContent(), 'Never synced');
    await screenshot(page, 'today-summary');
  });

  step('opens an analytics range longer than one read and charts all of it', async () => {
    await page.locator('[data-add-range]').selectOption('90');
    await page.getByRole('button', { name: 'Open range' }).click();
    await expectValue('tabs', tabNames, 'Today,Last 90 days');
    await expectValue('window read', async () => (await windowInfo())?.complete, 'true', { timeout: 20000 });
    const info = await windowInfo();
    // Hourly rows: more than the 2,048 one read answers, all of them read.
    assert.ok(info.total > 2048, JSON.stringify(info));
    assert.equal(info.rows, info.total);
    assert.equal(info.pages, 2);
    await page.locator('[data-figure="Views"]').waitFor();
    await screenshot(page, 'today-key-figures');
    await page.getByRole('tab', { name: 'Charts' }).click();
    await expectValue('drawn charts', () => page.locator('[data-chart] svg').count(), 2, { timeout: 20000 });
    await screenshot(page, 'today-charts');
  });

  step('moves through tabs and sections with the keyboard', async () => {
    await page.getByRole('tab', { name: 'Charts' }).focus();
    await page.keyboard.press('ArrowRight');
    await expectValue('section after ArrowRight', () => selected('Analytics sections'), 'Product types');
    await page.locator('#qv-analytics-panel tr[data-type="physical"]').waitFor();
    await page.keyboard.press('ArrowRight');
    await expectValue('acquisition', () => selected('Analytics sections'), 'Acquisition');
    await page.locator('[data-sources]').getByText('instagram').waitFor();
    await page.keyboard.press('End');
    await expectValue('section after End', () => selected('Analytics sections'), 'Operations');
    await page.keyboard.press('ArrowLeft');
    await expectValue('journey', () => selected('Analytics sections'), 'Journey');
    await screenshot(page, 'today-journey');
    await tabs().getByRole('tab', { name: 'Last 90 days' }).focus();
    await page.keyboard.press('Home');
    await expectValue('tab after Home', () => selected('Today tabs'), 'Today');
    await page.keyboard.press('End');
    await expectValue('tab after End', () => selected('Today tabs'), 'Last 90 days');
  });

  step('remembers the analytics tabs and their section across a reload', async () => {
    await page.reload();
    await openDemoWorkspace(page);
    await expectValue('tabs after reload', tabNames, 'Today,Last 90 days');
    assert.equal(await selected('Today tabs'), 'Last 90 days');
    await expectValue('section after reload', () => selected('Analytics sections'), 'Journey');
  });

  step('shows refused and missing analytics of other shops, without assistants that did not answer', async () => {
    await chooseShop(page, 'Northwind Ceramics');
    await expectValue('tabs of another shop', tabNames, 'Today');
    await expectValue('ceramics traffic', () => page.locator('[data-traffic-state]').getAttribute('data-traffic-state'), 'forbidden');
    assert.match(await card('storefront'), /Not active.*Domains not synced yet/);
    await page.locator('[data-tip="inactive"]').waitFor();
    await page.locator('[data-add-range]').selectOption('7');
    await page.getByRole('button', { name: 'Open range' }).click();
    await expectValue('refused analytics', panelState, 'forbidden');
    await screenshot(page, 'today-forbidden');
    await page.locator('[role="tablist"][aria-label="Today tabs"] [aria-selected="true"]').focus();
    await page.keyboard.press('Delete');
    await expectValue('tabs after Delete', tabNames, 'Today');

    await chooseShop(page, 'Atlas Cycle Works');
    // The cycle shop's assistant records are refused: no assistants card.
    await expectValue('cards without assistants', cards, 'orders,catalog,storefront,value');
    await expectValue('cycle traffic', () => page.locator('[data-traffic-state]').getAttribute('data-traffic-state'), 'empty');
    await page.locator('[data-tip="analytics"]').waitFor();
    await chooseShop(page, 'Copperleaf Tea House');
  });

  step('lays out at 720 px and right to left', async () => {
    await expectValue('tea house tabs', tabNames, 'Today,Last 90 days');
    await tabs().getByRole('tab', { name: 'Today' }).click();
    await page.setViewportSize({ width: 720, height: 800 });
    await screenshot(page, 'today-narrow');
    await tabs().getByRole('tab', { name: 'Last 90 days' }).click();
    await page.getByRole('tab', { name: 'Product types' }).click();
    await screenshot(page, 'today-narrow-types');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'rtl'));
    await page.getByRole('tab', { name: 'Journey' }).click();
    await screenshot(page, 'today-rtl-journey');
    await tabs().getByRole('tab', { name: 'Today' }).click();
    await screenshot(page, 'today-rtl-summary');
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'ltr'));
  });

  step('sent nothing to a native side and raised no page errors', async () => {
    assert.deepEqual(blocked, []);
    assert.deepEqual(problems, []);
  });
});
