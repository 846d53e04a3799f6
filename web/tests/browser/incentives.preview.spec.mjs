// The Incentives view in a plain browser (no desktop bridge), over the demo
// workspace: the overview's counts and usage, each kind with its opened
// codes and inspector, the discount codes paged, the lottery editor
// prefilled from the stored settings, the product picker in front of a
// coupon edit, every change refused before anything is sent, and the
// refused and unsynced lists of other shops.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { chooseShop, expectValue, expectView, flow, openBuiltPage, openDemoWorkspace, screenshot, sectionView } from './harness.mjs';

const DESKTOP_ONLY = 'This action is available only in the desktop application.';
const TABS = ['Overview', 'Discount codes', 'Coupons', 'Offers', 'Gift cards', 'Lotteries', 'Cashback'];
const spring = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => String(2120 + from + i));

describe('Incentives view in the browser preview', { timeout: 90000 }, () => {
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
  const { tablist, rowIds, inspector, emptyState, openTab } = sectionView(() => page, {
    tabs: 'Incentive sections',
    panel: 'qv-incentives-panel',
  });
  const count = () => page.locator('.qv-view__count').textContent();
  const row = (id) => page.locator(`#qv-incentives-panel tr[data-record-id="${id}"]`);
  const focusInDialog = () => page.evaluate(() => document.activeElement?.closest('[role="dialog"]') != null);

  step('opens the overview with counts and usage per kind', async () => {
    await openDemoWorkspace(page);
    await page.keyboard.press('Control+5');
    await expectView(page, 'Incentives');
    const names = await tablist().getByRole('tab').allTextContents();
    assert.deepEqual(names.map((n) => n.trim()), TABS);
    await openTab('Overview');
    await expectValue('overview rows', rowIds, 'discount-codes,coupons,offers,gift-card-types,lotteries,cashbacks');
    await expectValue('discount codes line', () => row('discount-codes').textContent(), 'Discount codes2582 uses');
    assert.equal(await row('cashbacks').textContent(), 'Cashback rules2360.85 EUR paid back');
    await screenshot(page, 'incentives-overview');
    // A line opens its kind.
    await row('coupons').focus();
    await page.keyboard.press('Enter');
    await expectValue('coupon rows', rowIds, '2201,2202,2203');
  });

  step('lists discount codes with their opened codes, a page at a time', async () => {
    await openTab('Discount codes');
    await expectValue('first page', rowIds, ['2101', '2102', '2103', '2104', '2105', ...spring(0, 14)].join(','));
    assert.equal(await count(), '25 discount codes');
    assert.match(await row('2101').textContent(), /WELCOME10/);
    // A code that could not be opened here is never guessed at.
    assert.match(await row('2104').textContent(), /Not opened on this device/);
    await page.getByRole('button', { name: 'Next page' }).click();
    await expectValue('second page', rowIds, spring(15, 19).join(','));
    await page.getByRole('button', { name: 'Previous page' }).click();
    await row('2102').click();
    await inspector().getByRole('heading', { name: 'Newsletter friends' }).waitFor();
    await inspector().getByText('7 of 100').waitFor();
    await screenshot(page, 'incentives-discount-code');
    // The editor starts from the stored code.
    await inspector().locator('[data-write="update"]').click();
    const edit = page.getByRole('dialog', { name: 'Edit discount code' });
    assert.equal(await edit.locator('[data-field="path.discount_code_id"] input').inputValue(), '2102');
    assert.equal(await edit.locator('[data-field="body.code"] input').inputValue(), 'LEAFLETTER');
    assert.equal(await edit.locator('[data-field="body.percent"] input').inputValue(), '15');
    await edit.getByRole('button', { name: 'Send' }).click();
    await edit.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
  });

  step('searches the page and moves between rows with the keyboard', async () => {
    await row('2101').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.recordId), '2102');
    await page.locator('h1').first().click();
    await page.keyboard.press('Control+f');
    await page.keyboard.type('staff');
    await expectValue('rows matching "staff"', rowIds, '2103');
    assert.equal(await count(), '1 of 20 on this page · 25 discount codes');
    await page.getByRole('searchbox', { name: 'Search this page' }).fill('');
  });

  step('offers products to a coupon before its editor and refuses the change', async () => {
    await openTab('Coupons');
    await row('2202').click();
    await inspector().locator('[data-write="update"]').click();
    const edit = page.getByRole('dialog', { name: 'Edit coupon' });
    await edit.locator('[data-product-picker]').waitFor();
    await edit.locator('input[data-product-id="5101"]').check();
    await edit.locator('input[data-product-id="5105"]').check();
    await screenshot(page, 'incentives-product-picker');
    await edit.getByRole('button', { name: 'Continue' }).click();
    // The picker's buttons are gone; the keyboard stays with the dialog.
    await expectValue('focus after the picker', focusInDialog, true);
    const products = JSON.parse(await edit.locator('[data-field="body.products"] textarea').inputValue());
    assert.deepEqual(products, { 5101: null, 5105: null });
    assert.equal(await edit.locator('[data-field="body.code"] input').inputValue(), 'LOYAL20');
    await edit.getByRole('button', { name: 'Send' }).click();
    await edit.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
  });

  step('prefills the lottery editor from its stored settings', async () => {
    await openTab('Lotteries');
    await expectValue('lottery rows', rowIds, '2501,2502,2503');
    await row('2501').click();
    await inspector().locator('[data-write="update"]').click();
    const edit = page.getByRole('dialog', { name: 'Edit lottery' });
    const field = (name) => edit.locator(`[data-field="body.${name}"] input, [data-field="body.${name}"] select, [data-field="body.${name}"] textarea`).first();
    assert.equal(await field('title').inputValue(), 'Advent calendar');
    assert.equal(await field('quantity').inputValue(), '24');
    assert.equal(await field('chance').inputValue(), '12.5');
    assert.equal(await field('prize_mode').inputValue(), 'discount');
    assert.equal(await field('discount').inputValue(), '20');
    // Only the prize mode's own members are filled in.
    assert.equal(await field('amount').inputValue(), '');
    await screenshot(page, 'incentives-lottery-editor');
    await edit.getByRole('button', { name: 'Send' }).click();
    await edit.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
    await row('2502').click();
    await inspector().locator('[data-write="update"]').click();
    assert.equal(await field('prize_mode').inputValue(), 'product');
    assert.equal(await field('product_id').inputValue(), '5120');
    await page.keyboard.press('Escape');
    await row('2503').click();
    await inspector().locator('[data-lottery-note]').waitFor();
  });

  step('shows gift card types and refuses reading their issued cards', async () => {
    await openTab('Gift cards');
    await expectValue('types', rowIds, '2601,2602');
    assert.match(await row('2602').textContent(), /Gift card type 2602.*No expiry/);
    await row('2601').click();
    await inspector().getByRole('region', { name: 'Issued cards' }).waitFor();
    await inspector().locator('[data-write="cards"]').click();
    const cards = page.getByRole('dialog', { name: 'Issued cards' });
    await cards.getByRole('button', { name: 'Send' }).click();
    await cards.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
    await openTab('Offers');
    await expectValue('offers', rowIds, '2301,2302');
    await row('2301').click();
    await inspector().getByText('No limit').waitFor();
    await openTab('Cashback');
    await expectValue('cashbacks', rowIds, '2401,2402');
    await page.locator('[data-list-write="create"]').click();
    const create = page.getByRole('dialog', { name: 'New cashback rule' });
    await create.getByRole('button', { name: 'Send' }).click();
    await create.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[data-sync-list]').count(), 0);
  });

  step('shows refused and unsynced lists of other shops', async () => {
    await chooseShop(page, 'Northwind Ceramics');
    await openTab('Coupons');
    await expectValue('refused list', emptyState, 'forbidden');
    await openTab('Lotteries');
    await expectValue('unsynced list', emptyState, 'unsynced');
    await openTab('Offers');
    await expectValue('empty list', emptyState, 'empty');
    await openTab('Overview');
    await expectValue('refused coupons in the overview', () => row('coupons').getAttribute('data-overview-state'), 'forbidden');
    await screenshot(page, 'incentives-overview-ceramics');
    await chooseShop(page, 'Atlas Cycle Works');
    await openTab('Discount codes');
    await expectValue('unsynced shop', emptyState, 'unsynced');
    await chooseShop(page, 'Copperleaf Tea House');
  });

  step('lays the view out in a narrow window and right to left', async () => {
    await openTab('Coupons');
    await row('2202').click();
    await inspector().waitFor();
    await page.setViewportSize({ width: 720, height: 800 });
    const [main, aside] = await Promise.all([page.locator('main#qv-workspace').boundingBox(), inspector().boundingBox()]);
    assert.ok(aside.x + aside.width <= main.x + main.width + 1, 'the inspector runs past the workspace');
    await screenshot(page, 'incentives-narrow');
    await inspector().locator('[data-write="update"]').click();
    await page.getByRole('dialog', { name: 'Edit coupon' }).locator('[data-product-picker]').waitFor();
    await screenshot(page, 'incentives-narrow-product-picker');
    await page.keyboard.press('Escape');
    await openTab('Overview');
    await screenshot(page, 'incentives-narrow-overview');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'rtl'));
    await openTab('Coupons');
    await row('2202').click();
    await inspector().waitFor();
    await screenshot(page, 'incentives-rtl');
    await inspector().locator('[data-write="update"]').click();
    const edit = page.getByRole('dialog', { name: 'Edit coupon' });
    await edit.getByRole('button', { name: 'Skip' }).click();
    await edit.locator('[data-field="body.title"] input').waitFor();
    await screenshot(page, 'incentives-rtl-coupon-editor');
    await page.keyboard.press('Escape');
    await expectValue('dialogs after Escape', () => page.getByRole('dialog').count(), 0);
    await openTab('Overview');
    await screenshot(page, 'incentives-rtl-overview');
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'ltr'));
  });

  step('sent nothing to a native side and raised no page errors', async () => {
    assert.deepEqual(blocked, []);
    assert.deepEqual(problems, []);
  });
});
