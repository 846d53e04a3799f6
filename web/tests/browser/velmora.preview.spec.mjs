// The Velmora view in a plain browser (no desktop bridge), over the demo
// workspace: the state buckets, payments summed by month and currency, the
// order inspector, masked buyer details, refused writes, the page settings
// and a shop that never pulled its orders.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { chooseShop, expectValue, expectView, flow, openBuiltPage, openDemoWorkspace, screenshot, sectionView } from './harness.mjs';

const DESKTOP_ONLY = 'This action is available only in the desktop application.';
const TABS = ['Overview', 'All orders', 'Awaiting price', 'Awaiting payment', 'To fulfil', 'Payments', 'Setup'];

describe('Velmora view in the browser preview', { timeout: 90000 }, () => {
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
  const { tablist, rowIds, inspector, emptyState } = sectionView(() => page, { tabs: 'Velmora sections', panel: 'qv-velmora-panel' });
  // A bucket's tab ends in its count, so tabs are found by how their name
  // starts and the selected one is told by its id.
  const tab = (name) => tablist().getByRole('tab', { name, exact: false }).filter({ hasText: new RegExp(`^${name}`) });
  const selectedTab = () => page.evaluate(() => document.querySelector('[aria-label="Velmora sections"] [aria-selected="true"]')?.dataset.tab ?? null);

  async function openTab(name, id) {
    await tab(name).click();
    await expectValue(`selected tab after choosing ${name}`, selectedTab, id);
  }

  step('opens Velmora on its overview with the count of each state', async () => {
    await openDemoWorkspace(page);
    await page.locator('nav[aria-label="Activity"]').getByRole('button', { name: 'Velmora' }).click();
    await expectView(page, 'Velmora');
    const names = await tablist().getByRole('tab').allTextContents();
    assert.deepEqual(names.map((n) => n.replace(/\d+$/, '').trim()), TABS);
    await openTab('Overview', 'overview');
    const count = (bucket) => page.locator(`[data-bucket="${bucket}"] .qv-velmora__card-count`).textContent();
    assert.equal(await count('requests'), '2');
    assert.equal(await count('unpaid'), '2');
    assert.equal(await count('fulfilment'), '3');
    assert.equal(await count('all'), '12');
    assert.match(await page.locator('[data-refreshed-at]').textContent(), /^Pulled /);
    // The tea house keeps full buyer details: no privacy notice.
    assert.equal(await page.getByText('Buyer details stored masked on this device').count(), 0);
    await screenshot(page, 'velmora-overview');
  });

  step('lists each state and opens an order in the inspector', async () => {
    await page.locator('[data-bucket="requests"]').click();
    await expectValue('selected tab', selectedTab, 'requests');
    await expectValue('requests', rowIds, '70112,70111');
    await openTab('Awaiting payment', 'unpaid');
    await expectValue('unpaid', rowIds, '70110,70109');
    await openTab('To fulfil', 'fulfilment');
    await expectValue('to fulfil', rowIds, '70108,70107,70105');
    await page.locator('#qv-velmora-panel tr[data-record-id="70108"]').click();
    await inspector().getByRole('heading', { name: 'Cast iron teapots, custom glaze' }).waitFor();
    const buyer = inspector().locator('[data-buyer]');
    await buyer.getByText('leon.h@example.de').waitFor();
    await inspector().locator('[data-receiver]').getByText('Kastanienallee 9').waitFor();
    assert.equal(await inspector().getByRole('progressbar').getAttribute('aria-valuenow'), '60');
    await screenshot(page, 'velmora-inspector');
  });

  step('searches the list and moves through it with the keyboard', async () => {
    await openTab('All orders', 'all');
    await page.locator('#qv-velmora-panel tr[data-record-id="70112"]').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.recordId), '70111');
    await page.locator('h1').first().click();
    await page.keyboard.press('Control+f');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('type')), 'search');
    await page.keyboard.type('hotel');
    await expectValue('rows matching "hotel"', rowIds, '70104');
    assert.match(await page.locator('.qv-view__count').textContent(), /^1 of 12 orders$/);
    await page.keyboard.type(' zzz');
    await expectValue('state without matches', emptyState, 'no-match');
    await page.getByRole('button', { name: 'Clear search' }).click();
    await expectValue('rows after clearing', () => page.locator('#qv-velmora-panel tr[data-record-id]').count(), 12);
  });

  step('sums payments by month and currency to the cent', async () => {
    await openTab('Payments', 'payments');
    const rows = await page.evaluate(() =>
      [...document.querySelectorAll('[data-payments] tbody tr')].map((r) => `${r.dataset.month} ${r.dataset.currency} ${r.querySelector('[data-total]').textContent}`));
    assert.deepEqual(rows, ['2026-12 EUR 144.40', '2026-12 USD 66', '2026-11 EUR 750.00']);
    await screenshot(page, 'velmora-payments');
  });

  step('refuses every change before anything is sent', async () => {
    await openTab('To fulfil', 'fulfilment');
    await page.locator('#qv-velmora-panel tr[data-record-id="70108"]').click();
    await inspector().locator('[data-write="state"]').click();
    const dialog = page.getByRole('dialog', { name: 'Set delivery state' });
    assert.equal(await dialog.locator('[data-field="path.velmora_id"] input').inputValue(), '70108');
    assert.equal(await dialog.locator('[data-field="body.state"] select').inputValue(), 'PreparingOrder');
    await dialog.getByRole('button', { name: 'Send' }).click();
    await dialog.getByText(DESKTOP_ONLY).waitFor();
    await screenshot(page, 'velmora-write-refused');
    await page.keyboard.press('Escape');
    await expectValue('dialogs after Escape', () => page.getByRole('dialog').count(), 0);

    await inspector().locator('[data-item-write="price"]').first().click();
    const price = page.getByRole('dialog', { name: 'Set price' });
    assert.equal(await price.locator('[data-field="path.item_id"] input').inputValue(), '6');
    await price.getByRole('button', { name: 'Send' }).click();
    await price.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');

    await page.locator('[data-create]').click();
    const create = page.getByRole('dialog', { name: 'New invoice' });
    await create.getByRole('button', { name: 'Send' }).click();
    await create.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
    // The preview has no refresh: nothing can be pulled without the desktop.
    assert.equal(await page.locator('[data-refresh]').count(), 0);
  });

  step('shows the page settings and refuses to change them', async () => {
    await openTab('Setup', 'setup');
    await page.locator('[data-settings]').getByText('Ask for a quote').waitFor();
    await page.locator('[data-setup] [data-write="settings"]').click();
    const dialog = page.getByRole('dialog', { name: 'Edit settings' });
    assert.equal(await dialog.locator('[data-field="body.title"] input').inputValue(), 'Ask for a quote');
    await dialog.getByRole('button', { name: 'Send' }).click();
    await dialog.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
    await screenshot(page, 'velmora-setup');
  });

  step('hides buyer details a shop keeps masked, and notes unopened orders', async () => {
    await chooseShop(page, 'Northwind Ceramics');
    await openTab('All orders', 'all');
    await page.getByText('Buyer details stored masked on this device').waitFor();
    assert.match(await page.locator('[data-unopened]').textContent(), /2 stored orders could not be opened/);
    await page.locator('#qv-velmora-panel tr[data-record-id="80203"]').click();
    const buyer = inspector().locator('[data-buyer]');
    await buyer.getByText('Hidden on this device').first().waitFor();
    assert.equal(await inspector().getByText('eleanor@example.co.uk').count(), 0);
    assert.equal(await inspector().getByText('Eleanor Shaw').count(), 0);
    assert.equal(await page.locator('#qv-velmora-panel').getByText('Eleanor Shaw').count(), 0);
    await inspector().locator('[data-receiver]').getByText('3 Royal Crescent').waitFor();
    await screenshot(page, 'velmora-masked');
  });

  step('says when a shop never pulled its orders', async () => {
    await chooseShop(page, 'Atlas Cycle Works');
    await openTab('All orders', 'all');
    await expectValue('never pulled', emptyState, 'never');
    assert.equal(await page.locator('[data-refreshed-at]').textContent(), 'Never pulled from Quorvane');
    await screenshot(page, 'velmora-never-pulled');
    await chooseShop(page, 'Copperleaf Tea House');
  });

  step('lays the view out in a narrow window and right to left', async () => {
    await openTab('Awaiting price', 'requests');
    await page.locator('#qv-velmora-panel tr[data-record-id="70112"]').click();
    await page.setViewportSize({ width: 900, height: 800 });
    const [main, aside] = await Promise.all([page.locator('main#qv-workspace').boundingBox(), inspector().boundingBox()]);
    assert.ok(aside.x + aside.width <= main.x + main.width + 1, 'the inspector runs past the workspace');
    await screenshot(page, 'velmora-narrow');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'rtl'));
    await screenshot(page, 'velmora-rtl');
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'ltr'));
  });

  step('sent nothing to a native side and raised no page errors', async () => {
    assert.deepEqual(blocked, []);
    assert.deepEqual(problems, []);
  });
});
