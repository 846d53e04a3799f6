// The Finance view in a plain browser (no desktop bridge), over the demo
// workspace: the report's sums, the bills paged with their stored records,
// tax profiles and country overrides behind one switch, exchange rates with
// the shop's currencies, the sections Quorvane answers on request, refused
// changes, the refused and unsynced lists of other shops, and the layout at
// 720 px and right to left.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { chooseShop, expectValue, expectView, flow, openBuiltPage, openDemoWorkspace, screenshot, sectionView } from './harness.mjs';

const DESKTOP_ONLY = 'This action is available only in the desktop application.';
const TABS = ['Report', 'Billing', 'Gateways', 'Currencies', 'Tax', 'Valuations', 'Customer wallets', 'Subscriptions'];
const bills = (from, to) => Array.from({ length: from - to + 1 }, (_, i) => String(from - i)).join(',');

describe('Finance view in the browser preview', { timeout: 90000 }, () => {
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
  const { tablist, tab, selectedTab, rowIds, inspector, emptyState, openTab } = sectionView(() => page, {
    tabs: 'Finance sections',
    panel: 'qv-finance-panel',
  });
  const count = () => page.locator('.qv-view__count').textContent();
  const cells = (selector) => page.locator(selector).locator('td').allTextContents();

  step('opens Finance with its eight sections and the report', async () => {
    await openDemoWorkspace(page);
    await page.keyboard.press('Control+9');
    await expectView(page, 'Finance');
    const names = await tablist().getByRole('tab').allTextContents();
    assert.deepEqual(names.map((n) => n.trim()), TABS);
    await openTab('Report');
    // Thirty bills: every seventh in GBP (7, 14, 21, 28), every third open.
    await page.locator('[data-report] tr[data-currency="GBP"]').waitFor();
    const gbp = await cells('[data-report] tr[data-currency="GBP"]');
    assert.deepEqual(gbp, ['GBP', '4', '125.50 GBP', '89.75 GBP', '35.75 GBP']);
    assert.equal((await cells('[data-report] tr[data-currency="EUR"]'))[1], '26');
    await page.getByRole('table', { name: 'Order revenue by currency' }).waitFor();
    await screenshot(page, 'finance-report');
  });

  step('pages the bills and opens one with its stored record', async () => {
    await openTab('Billing');
    await expectValue('first page of bills', rowIds, bills(8130, 8111));
    assert.equal(await count(), '30 bills');
    await page.getByRole('button', { name: 'Next page' }).click();
    await expectValue('second page of bills', rowIds, bills(8110, 8101));
    await page.locator('#qv-finance-panel tr[data-record-id="8107"]').click();
    await inspector().getByRole('heading', { name: 'Bill 8107' }).waitFor();
    await inspector().locator('[data-record-facts]').getByText('Order 70207').waitFor();
    await inspector().locator('[data-record-facts]').getByText('GBP').waitFor();
    await screenshot(page, 'finance-bill');
    await page.getByRole('button', { name: 'Previous page' }).click();
    await expectValue('back on the first page', rowIds, bills(8130, 8111));
  });

  step('searches the page of bills and moves through rows and tabs with the keyboard', async () => {
    await page.locator('#qv-finance-panel tr[data-record-id="8130"]').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.recordId), '8129');
    await page.locator('h1').first().click();
    await page.keyboard.press('Control+f');
    await page.keyboard.type('open 70227');
    await expectValue('open bill of order 70227', rowIds, '8127');
    assert.equal(await count(), '1 of 20 on this page · 30 bills');
    await page.getByRole('searchbox', { name: 'Search this page' }).fill('');
    await tab('Billing').focus();
    await page.keyboard.press('ArrowRight');
    await expectValue('tab after ArrowRight', selectedTab, 'Gateways');
    await page.keyboard.press('End');
    await expectValue('tab after End', selectedTab, 'Subscriptions');
  });

  step('switches between tax profiles and country overrides', async () => {
    await openTab('Tax');
    await expectValue('tax profiles', rowIds, '1201,1202');
    assert.equal(await count(), '2 tax profiles');
    await page.locator('[data-list="vats"]').click();
    await expectValue('country overrides', rowIds, '1301,1302');
    await page.locator('#qv-finance-panel tr[data-record-id="1301"]').click();
    await inspector().locator('[data-write="override-set"]').click();
    const dialog = page.getByRole('dialog', { name: 'Set override' });
    assert.equal(await dialog.locator('[data-field="path.vat_id"] input').inputValue(), '40');
    assert.equal(await dialog.locator('[data-field="body.profile_id"] input').inputValue(), '1201');
    await dialog.getByRole('button', { name: 'Send' }).click();
    await dialog.getByText(DESKTOP_ONLY).waitFor();
    await screenshot(page, 'finance-tax-override-refused');
    await page.keyboard.press('Escape');
  });

  step('shows the exchange rates and starts the currencies from the stored shop', async () => {
    await openTab('Currencies');
    await expectValue('exchange rates', rowIds, '1501,1502');
    assert.equal(await page.locator('[data-currencies] strong').textContent(), 'EUR, GBP, USD');
    await page.locator('[data-list-write="currencies"]').click();
    const dialog = page.getByRole('dialog', { name: 'Set currencies' });
    await dialog.waitFor();
    await screenshot(page, 'finance-currencies-form');
    await dialog.getByRole('button', { name: 'Send' }).click();
    await dialog.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
    await page.locator('#qv-finance-panel tr[data-record-id="1501"]').click();
    await inspector().getByRole('heading', { name: 'EUR → GBP' }).waitFor();
    await inspector().locator('[data-write="rate-edit"]').click();
    const edit = page.getByRole('dialog', { name: 'Edit rate' });
    assert.equal(await edit.locator('[data-field="body.rate"] input').inputValue(), '0.8520');
    await page.keyboard.press('Escape');
  });

  step('offers the requests of the sections Quorvane answers, and refuses them here', async () => {
    for (const [name, write] of [['Gateways', 'list'], ['Customer wallets', 'wallets'], ['Subscriptions', 'ribbons']]) {
      await openTab(name);
      await expectValue(`${name} state`, emptyState, 'remote');
      await page.locator(`[data-list-write="${write}"]`).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: 'Send' }).click();
      await dialog.getByText(DESKTOP_ONLY).waitFor();
      if (name === 'Gateways') await screenshot(page, 'finance-gateways-refused');
      await page.keyboard.press('Escape');
    }
    assert.equal(await page.locator('[data-sync-list]').count(), 0);
  });

  step('shows refused and unsynced lists of other shops', async () => {
    await chooseShop(page, 'Northwind Ceramics');
    await openTab('Billing');
    await expectValue('refused bills', emptyState, 'forbidden');
    await page.getByText('Billing cannot be read for this shop').waitFor();
    await screenshot(page, 'finance-forbidden');
    await openTab('Valuations');
    await expectValue('unsynced pricing forms', emptyState, 'unsynced');
    await openTab('Tax');
    await page.locator('[data-list="vats"]').click();
    await expectValue('no country overrides', emptyState, 'empty');
    await openTab('Report');
    await page.locator('[data-report] [data-state="forbidden"]').waitFor();
    await chooseShop(page, 'Atlas Cycle Works');
    await openTab('Currencies');
    await expectValue('unsynced rates', emptyState, 'unsynced');
    await chooseShop(page, 'Copperleaf Tea House');
  });

  step('lays out at 720 px and right to left', async () => {
    await openTab('Billing');
    await page.locator('#qv-finance-panel tr[data-record-id="8130"]').click();
    await page.setViewportSize({ width: 720, height: 800 });
    await screenshot(page, 'finance-narrow');
    await openTab('Gateways');
    await screenshot(page, 'finance-narrow-gateways');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'rtl'));
    await openTab('Report');
    await screenshot(page, 'finance-rtl-report');
    await openTab('Tax');
    await screenshot(page, 'finance-rtl-tax');
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'ltr'));
  });

  step('sent nothing to a native side and raised no page errors', async () => {
    assert.deepEqual(blocked, []);
    assert.deepEqual(problems, []);
  });
});
