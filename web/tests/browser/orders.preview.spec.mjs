// The Orders view in a plain browser (no desktop bridge), over the demo
// workspace: the order queue and its type sections, the open-orders toggle,
// the inspector and the full detail of an order (stages, delivery, money
// with unknown amounts, chat), refused writes and platform reads, the
// returns list, the rail badge and keyboard use.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { checkRowDensity, chooseShop, expectValue, expectView, flow, openBuiltPage, screenshot } from './harness.mjs';

const DESKTOP_ONLY = 'This action is available only in the desktop application.';
const SECTIONS = 'nav[aria-label="Sections"]';

describe('Orders view in the browser preview', { timeout: 90000 }, () => {
  let preview;
  let page;
  let problems;
  let server;

  before(async () => {
    preview = await openBuiltPage();
    ({ page, problems, server } = preview);
  });

  after(() => preview?.close());

  const step = flow(it, () => page);
  const section = (label) => page.locator(`${SECTIONS}:visible`).getByRole('button', { name: label, exact: true });
  const rowIds = () => page.evaluate(() => [...document.querySelectorAll('.qv-orders tr[data-record-id]')].map((r) => r.dataset.recordId).join(','));
  const rowCount = () => page.locator('.qv-orders tr[data-record-id]').count();
  const count = () => page.locator('.qv-view__count').textContent().catch(() => null);
  const inspector = () => page.locator('aside[aria-label="Inspector"]');
  const detail = () => page.locator('[data-order-detail]');

  step('lists the demo orders with their stored columns, the badge and the privacy notice', async () => {
    await page.getByRole('button', { name: 'Open demo workspace' }).click();
    await expectView(page, 'Today');
    // Paid or cash-on-delivery orders not yet shipped; the badge is drawn
    // for the eye, and its count is in the button's name.
    assert.equal(await page.locator('[data-badge="orders"]').textContent(), '4');
    await page.locator('nav[aria-label="Activity"]').getByRole('button', { name: 'Orders, 4 to handle', exact: true }).waitFor();
    await page.keyboard.press('Control+3');
    await expectView(page, 'Orders');
    await expectValue('order rows', rowCount, 12);
    assert.equal(await count(), '12 orders');
    const first = page.locator('.qv-orders tr[data-record-id="70231"]');
    for (const [column, text] of [['order', 'CT-1048'], ['customer', 'Maren Holt'], ['status', 'Paid'], ['payment', 'Paid'],
      ['fulfillment', 'In the queue'], ['type', 'Physical'], ['items', '3']]) {
      assert.equal((await first.locator(`[data-column="${column}"]`).textContent()).trim(), text, column);
    }
    assert.match(await first.locator('[data-column="amount"]').textContent(), /63\.00/);
    // An order without a known amount does not read as nothing paid.
    assert.equal((await page.locator('tr[data-record-id="70221"] [data-column="amount"]').textContent()).trim(), 'Unknown');
    await page.getByText('Buyer details stored masked on this device').waitFor();
    await screenshot(page, 'orders-list');
  });

  step('names what a shop without orders has none of', async () => {
    await chooseShop(page, 'Atlas Cycle Works');
    await page.locator('[data-state="empty"]').getByText('No orders', { exact: true }).waitFor();
    await section('Physical').click();
    await page.locator('[data-state="empty"]').getByText('No physical orders', { exact: true }).waitFor();
    await section('All orders').click();
    await chooseShop(page, 'Copperleaf Tea House');
    await expectValue('order rows', rowCount, 12);
  });

  step('draws the rows compact or comfortable and remembers the choice', async () => {
    await checkRowDensity(page, () => page.locator('.qv-orders tr[data-record-id]').first(), 'quorvane:order-density', 'orders-comfortable');
  });

  step('filters the whole list by type and says what it shows, and hides open orders on request', async () => {
    await section('Physical').click();
    await expectValue('physical rows', rowCount, 9);
    assert.equal(await count(), '9 physical orders of 12 stored');
    await section('Service').click();
    await expectValue('service rows', rowCount, 0);
    await page.locator('[data-state="page-empty"]').waitFor();
    await section('All orders').click();
    await expectValue('rows', rowCount, 12);
    await page.locator('[data-include-open]').uncheck();
    await expectValue('rows without open orders', rowCount, 11);
    assert.ok(!(await rowIds()).split(',').includes('70225'));
    await page.locator('[data-include-open]').check();
    await expectValue('rows with open orders', rowCount, 12);
  });

  step('searches the whole list and remembers the rows per page of each list', async () => {
    await page.locator('h1').first().click();
    await page.keyboard.press('Control+f');
    await page.keyboard.type('holt');
    await expectValue('rows matching "holt"', rowIds, '70231,70226');
    assert.equal(await count(), '2 of 12 orders');
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Backspace');
    await page.locator('.qv-orders .qv-pagination select').selectOption('50');
    await section('Physical').click();
    await expectValue('physical rows', rowCount, 9);
    assert.equal(await page.locator('.qv-orders .qv-pagination select').inputValue(), '20');
    await section('All orders').click();
    await expectValue('rows', rowCount, 12);
    assert.equal(await page.locator('.qv-orders .qv-pagination select').inputValue(), '50');
  });

  step('selects an order with Space, opens its detail with Enter and closes both with Escape', async () => {
    await page.locator('tr[data-record-id="70231"]').focus();
    await page.keyboard.press('Space');
    await inspector().getByRole('heading', { name: 'Order CT-1048' }).waitFor();
    assert.equal(await inspector().locator('[data-stage="payment"]').getAttribute('data-state'), 'done');
    await page.locator('tr[data-record-id="70231"]').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.recordId), '70230');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await detail().waitFor();
    assert.equal(await detail().locator('[data-step="check-queue"]').getAttribute('data-state'), 'current');
    assert.equal(await detail().locator('[data-step="shipped"]').getAttribute('data-state'), 'todo');
    const money = await detail().locator('[data-money]').textContent();
    assert.match(money, /Paid from customer wallet\s*€10\.00/);
    assert.match(money, /Quorvane fee\s*€1\.26/);
    assert.match(money, /Settlement\s*Open/);
    assert.match(await detail().locator('[data-destination]').textContent(), /Bergen, Vestland · NO/);
    await detail().getByText('Could the Sencha be gift-wrapped?').waitFor();
    // Each chat message can be deleted on its own.
    assert.equal(await detail().locator('[data-message] [data-write="chat-delete"]').count(), 2);
    await screenshot(page, 'orders-detail');
    await detail().evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await screenshot(page, 'orders-detail-end');
    await page.keyboard.press('Escape');
    await expectValue('detail after Escape', () => detail().count(), 0);
    await inspector().waitFor();
    await page.keyboard.press('Escape');
    await expectValue('inspector after Escape', () => inspector().count(), 0);
  });

  step('refuses writes and platform reads before anything is sent', async () => {
    await page.locator('tr[data-record-id="70227"]').dblclick();
    await detail().waitFor();
    assert.equal(await detail().locator('[data-step="delivered"]').getAttribute('data-state'), 'done');
    await detail().locator('[data-write="state"]').click();
    const dialog = page.getByRole('dialog', { name: 'Change delivery state' });
    await dialog.waitFor();
    // The form starts at the step after the stored one.
    await dialog.getByRole('button', { name: 'Send' }).click();
    await dialog.getByText(DESKTOP_ONLY).waitFor();
    await screenshot(page, 'orders-write-refused');
    await page.keyboard.press('Escape');
    await expectValue('dialogs after Escape', () => page.getByRole('dialog').count(), 0);
    await detail().waitFor();
    await detail().locator('[data-read="timeline"]').click();
    await detail().getByRole('alert').filter({ hasText: DESKTOP_ONLY }).waitFor();
    await detail().locator('[data-read="settlement"]').click();
    await detail().getByRole('region', { name: 'Money flow' }).getByRole('alert').filter({ hasText: DESKTOP_ONLY }).waitFor();
    await detail().locator('[data-write="bills-sync"]').click();
    const sync = page.getByRole('dialog', { name: 'Bring bills up to date' });
    await sync.getByRole('button', { name: 'Send' }).click();
    await sync.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
    await expectValue('dialogs after Escape', () => page.getByRole('dialog').count(), 0);
    await page.keyboard.press('Escape');
  });

  step('lays the list and the detail out in a narrow window and right to left', async () => {
    await section('All orders').click();
    await page.locator('tr[data-record-id="70231"]').click();
    await inspector().waitFor();
    await page.setViewportSize({ width: 900, height: 800 });
    const [main, aside] = await Promise.all([page.locator('main#qv-workspace').boundingBox(), inspector().boundingBox()]);
    assert.ok(aside.x + aside.width <= main.x + main.width + 1, 'the inspector runs past the workspace');
    await screenshot(page, 'orders-narrow');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'rtl'));
    await page.locator('tr[data-record-id="70231"]').dblclick();
    await detail().waitFor();
    await screenshot(page, 'orders-rtl-detail');
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'ltr'));
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
  });

  step('lists the return requests with their count and moves between them with the arrows', async () => {
    await section('Returns').click();
    await expectValue('return rows', rowCount, 2);
    assert.equal(await count(), '2 return requests');
    await page.locator('.qv-orders tr[data-record-id="97001"]').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.recordId), '97000');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.recordId), '97001');
    await page.keyboard.press('Control+f');
    await page.keyboard.type('accepted');
    await expectValue('rows matching "accepted"', rowIds, '97000');
    assert.equal(await count(), '1 of 2 return requests');
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Backspace');
    await expectValue('return rows', rowCount, 2);
  });

  step('changes a return\'s state on the order its stored line names', async () => {
    const returns = page.locator('[aria-label="Return request"]');
    const basket = (dialog) => dialog.locator('[data-field="path.basket_id"] input').inputValue();
    await page.locator('.qv-orders tr[data-record-id="97001"]').click();
    await expectValue('order of the return', () => returns.locator('dd').first().textContent(), '#70227');
    await returns.locator('[data-write="return-state"]').click();
    const dialog = page.getByRole('dialog', { name: 'Change return state' });
    assert.equal(await basket(dialog), '70227');
    assert.equal(await dialog.locator('[data-field="path.item_id"] input').inputValue(), '81010');
    await screenshot(page, 'orders-return-state');
    await dialog.getByRole('button', { name: 'Send' }).click();
    await dialog.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
    // A line this device does not store leaves the order to the merchant.
    await page.locator('.qv-orders tr[data-record-id="97000"]').click();
    await returns.locator('[data-line-state="missing"]').waitFor();
    await returns.locator('[data-write="return-state"]').click();
    assert.equal(await basket(page.getByRole('dialog', { name: 'Change return state' })), '');
    await page.keyboard.press('Escape');
    await page.setViewportSize({ width: 900, height: 800 });
    await screenshot(page, 'orders-returns-narrow');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('asked its own server for nothing but its files, and threw no error', () => {
    const notFiles = server.requests.filter((url) => !/^\/(index\.html|assets\/[^/?#]+|favicon\.ico)(\?.*)?$/.test(url));
    assert.deepEqual(notFiles, []);
    assert.deepEqual(problems.filter((p) => p.startsWith('page error')), []);
  });
});
