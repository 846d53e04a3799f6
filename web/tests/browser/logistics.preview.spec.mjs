// The Logistics view in a plain browser (no desktop bridge), over the demo
// workspace: the six lists with their inspectors and stored records (shown
// as text, never as markup), the shipments paged and searched a page at a
// time, refused changes, and the refused, unsynced and failed lists of
// another shop.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { chooseShop, expectValue, expectView, flow, openBuiltPage, openDemoWorkspace, screenshot, sectionView } from './harness.mjs';

const DESKTOP_ONLY = 'This action is available only in the desktop application.';
const TABS = ['Warehouse', 'Shipping', 'Shipments', 'Returns', 'Profiles', 'Packages'];
// The tea house stores 45 shipments: five recent ones, then 7040 down to 7001.
const older = (from, to) => Array.from({ length: from - to + 1 }, (_, i) => String(from - i));
const SHIPMENT_PAGES = [['7105', '7104', '7103', '7102', '7101', ...older(7040, 7026)], older(7025, 7006), older(7005, 7001)];

describe('Logistics view in the browser preview', { timeout: 90000 }, () => {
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
    tabs: 'Logistics sections',
    panel: 'qv-logistics-panel',
  });
  const count = () => page.locator('.qv-view__count').textContent();
  const range = () => page.locator('#qv-logistics-panel .qv-pagination__range').textContent();

  step('opens Logistics with its six lists', async () => {
    await openDemoWorkspace(page);
    await page.keyboard.press('Control+8');
    await expectView(page, 'Logistics');
    const names = await tablist().getByRole('tab').allTextContents();
    assert.deepEqual(names.map((n) => n.trim()), TABS);
    await openTab('Warehouse');
    await expectValue('warehouse rows', rowIds, '4101,4102');
    assert.equal(await count(), '2 warehouses');
  });

  step('opens a warehouse with its stored record', async () => {
    await page.locator('#qv-logistics-panel tr[data-record-id="4101"]').click();
    await inspector().getByRole('heading', { name: 'Riverside workshop' }).waitFor();
    await inspector().locator('[data-record-facts]').getByText('Deliveries before noon, ring the workshop bell.').waitFor();
    await screenshot(page, 'logistics-warehouse');
  });

  step('shows delivery methods, shipments, returns, profiles and packages', async () => {
    await openTab('Shipping');
    await expectValue('methods', rowIds, '3101,3102,3103');
    await page.locator('#qv-logistics-panel tr[data-record-id="3102"]').click();
    await inspector().getByText('From 49.00 EUR').waitFor();
    // Couriers and services are their own groups of changes.
    await inspector().getByRole('region', { name: 'Couriers' }).waitFor();
    await inspector().getByRole('region', { name: 'Services' }).waitFor();
    await screenshot(page, 'logistics-shipping');
    // The edit starts from what the stored method says, and from nothing
    // where it says nothing.
    await inspector().getByRole('button', { name: 'Edit delivery method' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit delivery method' });
    assert.equal(await edit.locator('[data-field="body.type"] select').inputValue(), 'post');
    assert.equal(await edit.locator('[data-field="body.price"] input').inputValue(), '4.90');
    await page.keyboard.press('Escape');
    await page.locator('#qv-logistics-panel tr[data-record-id="3101"]').click();
    await inspector().getByRole('button', { name: 'Edit delivery method' }).click();
    assert.equal(await edit.locator('[data-field="body.type"] select').inputValue(), '');
    await page.keyboard.press('Escape');

    await openTab('Shipments');
    await expectValue('shipments', rowIds, SHIPMENT_PAGES[0].join(','));
    await page.locator('#qv-logistics-panel tr[data-record-id="7104"]').click();
    await inspector().locator('[data-record-facts]').getByText('DE 4402 1187 9').waitFor();
    await screenshot(page, 'logistics-shipment');

    await openTab('Returns');
    await page.locator('#qv-logistics-panel tr[data-record-id="6102"]').click();
    await inspector().locator('[data-record-facts]').getByText('The tin arrived dented.').waitFor();
    await inspector().locator('[data-line-facts]').getByText('Jasmine Pearl Green Tea, 50 g').waitFor();
    await screenshot(page, 'logistics-return');

    await openTab('Profiles');
    await page.locator('#qv-logistics-panel tr[data-record-id="5101"]').click();
    const text = inspector().locator('[data-profile-text] pre', { hasText: 'Steep green teas' });
    assert.match(await text.textContent(), /<b>Never<\/b> use boiling water\./);
    assert.equal(await inspector().locator('b').count(), 0);
    await screenshot(page, 'logistics-profile');

    await openTab('Packages');
    await expectValue('packages', rowIds, '9101,9102,9103');
    assert.match(await page.locator('#qv-logistics-panel tr[data-record-id="9102"]').textContent(), /30 × 30 × 25/);
  });

  step('searches a list, moves through it and across tabs with the keyboard', async () => {
    await openTab('Shipments');
    await page.locator('#qv-logistics-panel tr[data-record-id="7105"]').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.recordId), '7104');
    await page.locator('h1').first().click();
    await page.keyboard.press('Control+f');
    await page.keyboard.type('delivered 880103');
    await expectValue('rows matching "delivered 880103"', rowIds, '7103');
    assert.equal(await count(), '1 of 20 on this page · 45 shipments');
    await page.keyboard.type(' zzz');
    await expectValue('state without matches', emptyState, 'no-match');
    await page.getByRole('button', { name: 'Clear search' }).click();
    await tab('Shipments').focus();
    await page.keyboard.press('ArrowRight');
    await expectValue('tab after ArrowRight', selectedTab, 'Returns');
    await page.keyboard.press('Home');
    await expectValue('tab after Home', selectedTab, 'Warehouse');
  });

  step('pages the shipments and searches only the page on the screen', async () => {
    await openTab('Shipments');
    assert.equal(await count(), '45 shipments');
    assert.equal(await range(), '1–20 of 45');
    await page.getByRole('button', { name: 'Next page' }).click();
    await expectValue('second page', rowIds, SHIPMENT_PAGES[1].join(','));
    assert.equal(await range(), '21–40 of 45');
    assert.equal(await count(), '45 shipments');
    await page.locator('#qv-logistics-panel tr[data-record-id="7018"]').click();
    await inspector().locator('[data-record-facts]').getByText('DE 4402 1018 7').waitFor();
    await screenshot(page, 'logistics-shipments-page-2');

    const search = page.getByRole('searchbox', { name: 'Search this page' });
    await search.fill('returned');
    await expectValue('returned shipments on the second page', rowIds, '7018,7009');
    assert.equal(await count(), '2 of 20 on this page · 45 shipments');
    // A shipment of another page is not found here, but the pages stay.
    await search.fill('7103');
    await expectValue('search on the second page', emptyState, 'no-match');
    await page.getByRole('button', { name: 'Previous page' }).click();
    await expectValue('search on the first page', rowIds, '7103');
    await search.fill('');

    await page.getByRole('button', { name: 'Next page' }).click();
    await page.getByRole('button', { name: 'Next page' }).click();
    await expectValue('last page', rowIds, SHIPMENT_PAGES[2].join(','));
    assert.equal(await range(), '41–45 of 45');
    assert.equal(await page.getByRole('button', { name: 'Next page' }).isDisabled(), true);
    await page.getByRole('button', { name: 'Previous page' }).click();
    await page.getByRole('button', { name: 'Previous page' }).click();
    await expectValue('back on the first page', rowIds, SHIPMENT_PAGES[0].join(','));
  });

  step('refuses every change before anything is sent', async () => {
    await openTab('Packages');
    await page.locator('#qv-logistics-panel tr[data-record-id="9102"]').click();
    await inspector().locator('[data-write="update"]').click();
    const dialog = page.getByRole('dialog', { name: 'Edit package' });
    assert.equal(await dialog.locator('[data-field="path.box_id"] input').inputValue(), '9102');
    assert.equal(await dialog.locator('[data-field="body.name"] input').inputValue(), 'Teapot carton');
    await dialog.getByRole('button', { name: 'Send' }).click();
    await dialog.getByText(DESKTOP_ONLY).waitFor();
    await screenshot(page, 'logistics-write-refused');
    await page.keyboard.press('Escape');

    await page.locator('[data-list-write="create"]').click();
    const create = page.getByRole('dialog', { name: 'New package' });
    await create.getByRole('button', { name: 'Send' }).click();
    await create.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');

    await openTab('Shipping');
    await page.locator('#qv-logistics-panel tr[data-record-id="3101"]').click();
    await inspector().locator('[data-write="person-list"]').click();
    const couriers = page.getByRole('dialog', { name: 'Couriers' });
    await couriers.getByRole('button', { name: 'Send' }).click();
    await couriers.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
    // Nothing can be synced without the desktop.
    assert.equal(await page.locator('[data-sync-list]').count(), 0);
  });

  step('shows refused, unsynced and failing lists of another shop', async () => {
    await chooseShop(page, 'Northwind Ceramics');
    await openTab('Packages');
    await expectValue('refused list', emptyState, 'forbidden');
    await page.getByText('Packages cannot be read for this shop').waitFor();
    await screenshot(page, 'logistics-forbidden');
    await openTab('Returns');
    await expectValue('unsynced list', emptyState, 'unsynced');
    await openTab('Shipments');
    // The failed read is shown above the rows it keeps.
    await expectValue('kept rows', rowIds, '7201');
    await page.locator('[data-read-error]').waitFor();
    await screenshot(page, 'logistics-read-error');
    await chooseShop(page, 'Atlas Cycle Works');
    await openTab('Warehouse');
    await expectValue('unsynced shop', emptyState, 'unsynced');
    await chooseShop(page, 'Copperleaf Tea House');
  });

  step('remembers the rows per page of each list', async () => {
    await openTab('Shipments');
    await page.locator('#qv-logistics-panel .qv-pagination select').selectOption('50');
    await openTab('Packages');
    assert.equal(await page.locator('#qv-logistics-panel .qv-pagination select').inputValue(), '20');
    await openTab('Shipments');
    assert.equal(await page.locator('#qv-logistics-panel .qv-pagination select').inputValue(), '50');
  });

  step('sent nothing to a native side and raised no page errors', async () => {
    assert.deepEqual(blocked, []);
    assert.deepEqual(problems, []);
  });
});
