// The Orders view against the real native side: the headless driver behind
// a test bridge, signed in through a stand-in browser against the fake
// platform, whose shop serves the hand-made orders and customers. The list
// shows the whole list the driver's own order read answers, read again each
// time the view opens and paged on screen, an order opens in its
// full detail with its timeline read from the platform, and a delivery
// state change is sent, shown as syncing until the run that brings it back
// ends, and then read in the list. Needs QV_DRIVER and a Secret Service
// (run under scripts/with-secret-service).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { expectAttribute, expectValue, expectView, flow, screenshot, waitUntil } from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';
// An order of the fixture without a delivery state, whose state this test
// changes.
const ORDER = '7002';
// The whole order list is read in pages of this many.
const PAGE = 200;

describe('Orders view through the headless driver', { timeout: 240000 }, () => {
  let native;
  let side;
  let page;
  let sent;
  let problems;

  before(async () => {
    native = await openNativeShop({
      shops: [{ id: SHOP, name: 'north', title: 'North', currency: 'EUR' }],
      syncData: {
        shop: SHOP,
        resources: [manifestEntry('resources'), manifestEntry('shop')],
        records: { shop: [{ id: 101, name: 'North', title: 'North', updated_at: '2026-01-01T00:00:00Z' }] },
        orders: true,
        customers: true,
      },
    });
    ({ side, page, sent, problems } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const sentNamed = (name) => sent.commands.filter((c) => c.command === name);
  const listReads = () => sentNamed('local_orders');
  const rowIds = () => page.evaluate(() => [...document.querySelectorAll('.qv-orders tr[data-record-id]')].map((r) => r.dataset.recordId));
  const detail = () => page.locator('[data-order-detail]');
  const cell = (id, column) => page.locator(`.qv-orders tr[data-record-id="${id}"] [data-column="${column}"]`).textContent().then((t) => t.trim()).catch(() => null);

  async function driverPage() {
    const answer = await side.driver.call('local_orders', {
      request: { expectedAccountId: ACCOUNT, shopId: SHOP, includeOpen: true, limit: PAGE, offset: 0 },
    });
    assert.ok('ok' in answer, JSON.stringify(answer));
    return answer.ok;
  }

  step('signs in and mirrors the shop, orders included', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 150000 });
    // The fixtures hold records the desktop must refuse.
    assert.ok(['succeeded', 'partial'].includes(ended.lastRun?.status), JSON.stringify(ended.lastRun));
    assert.ok((await driverPage()).total > 0, 'the launch sync stored no orders');
  });

  step('lists the whole stored list the native order read answers, read again each time the view opens', async () => {
    const reads = sentNamed('local_orders').length;
    await page.keyboard.press('Control+3');
    await expectView(page, 'Orders');
    const stored = await driverPage();
    assert.ok(stored.total <= PAGE, 'the fixture fits one read');
    await expectValue('listed orders', async () => (await rowIds()).join(','), stored.items.slice(0, 20).map((o) => o.id).join(','), { timeout: 20000 });
    assert.equal(await page.locator('.qv-view__count').textContent(), `${stored.total} orders`);
    const first = stored.items.find((o) => o.id === '7001');
    assert.equal(await cell('7001', 'order'), first.reference);
    assert.equal(await cell('7001', 'fulfillment'), 'Shipped');
    // The rail counts paid orders not yet shipped among the held ones.
    const toHandle = stored.items.filter((o) => ['paid', 'cod'].includes(o.status) && !o.rejectReason && !o.withdrawn && !['shipped', 'delivered'].includes(o.fulfillmentStatus)).length;
    const badge = page.locator('[data-badge="orders"]');
    if (toHandle === 0) assert.equal(await badge.count(), 0);
    else await expectValue('rail badge', () => badge.textContent(), String(toHandle), { timeout: 20000 });
    await screenshot(page, 'orders-native-list');
    // Opening the view again reads the list again, whether the view was
    // left in between or is still the one shown.
    assert.ok(sentNamed('local_orders').length > reads);
    for (const via of ['Control+1', null]) {
      const before = listReads().length;
      if (via) {
        await page.keyboard.press(via);
        await expectView(page, 'Today');
      }
      await page.keyboard.press('Control+3');
      await expectView(page, 'Orders');
      await waitUntil(() => listReads().length > before, { what: `the list read after ${via ? 'coming back' : 'opening it again'}` });
      assert.deepEqual(listReads().at(-1).args.request, { expectedAccountId: ACCOUNT, shopId: SHOP, includeOpen: true, limit: PAGE, offset: 0 });
    }
  });

  step('opens with the rows per page remembered for the list, paging on screen', async () => {
    await page.keyboard.press('Control+1');
    await expectView(page, 'Today');
    await page.evaluate(() => localStorage.setItem('quorvane:page-size:orders-all', '50'));
    await page.keyboard.press('Control+3');
    await expectView(page, 'Orders');
    await expectValue('rows per page', () => page.locator('.qv-orders .qv-pagination select').inputValue(), '50', { timeout: 20000 });
    const stored = await driverPage();
    await expectValue('rows shown', async () => (await rowIds()).length, Math.min(50, stored.total));
    const reads = listReads().length;
    await page.locator('.qv-orders .qv-pagination select').selectOption('20');
    await expectValue('rows shown', async () => (await rowIds()).length, Math.min(20, stored.total));
    // Another page size is cut from the list held, not read again.
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(listReads().length, reads);
  });

  step('opens an order in full detail and reads its timeline from the platform', async () => {
    await page.locator(`.qv-orders tr[data-record-id="${ORDER}"]`).focus();
    await page.keyboard.press('Enter');
    await detail().waitFor();
    await detail().locator('[data-read="timeline"]').click();
    await detail().locator('[data-timeline] li', { hasText: 'Order placed.' }).waitFor({ timeout: 20000 });
    const read = sentNamed('api_execute').at(-1).args.request;
    assert.equal(read.operation, 'order.timeline.read');
    assert.deepEqual(read.params, { shop_id: SHOP, basket_id: ORDER, order_type: 'virtual' });
    await screenshot(page, 'orders-native-detail');
  });

  step('sends a delivery state change, shows it syncing until done, and lists the new state', async () => {
    await detail().locator('[data-write="state"]').click();
    const dialog = page.getByRole('dialog', { name: 'Change delivery state' });
    await dialog.waitFor();
    await dialog.locator('[data-field="body.state"] select').selectOption('PreparingOrder');
    // Every state the detail shows for the change, in order.
    await page.evaluate(() => {
      window.__writeStates = [];
      new MutationObserver(() => {
        const state = document.querySelector('[data-order-detail] [data-write-state]')?.getAttribute('data-write-state');
        if (state && window.__writeStates.at(-1) !== state) window.__writeStates.push(state);
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-write-state'] });
    });
    const mark = side.driver.events.length;
    await dialog.getByRole('button', { name: 'Send' }).click();
    await waitUntil(() => sentNamed('api_execute').some((c) => c.args.request.operation === 'order.state.set'), { what: 'the state change' });
    const execute = sentNamed('api_execute').filter((c) => c.args.request.operation === 'order.state.set').at(-1).args.request;
    assert.deepEqual(execute.params, { shop_id: SHOP, basket_id: ORDER });
    assert.equal(execute.body.state, 'PreparingOrder');
    await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 60000 });
    await expectValue('write states', () => page.evaluate(() => window.__writeStates.join(',')), 'syncing,done', { timeout: 20000 });
    const start = sentNamed('start_sync').at(-1).args.request ?? sentNamed('start_sync').at(-1).args;
    assert.deepEqual(start.resources, ['baskets']);
    assert.equal(await detail().locator('[data-step="preparing"]').getAttribute('data-state'), 'current');
    await screenshot(page, 'orders-native-write-done');
    await page.keyboard.press('Escape');
    await expectValue('fulfillment in the list', () => cell(ORDER, 'fulfillment'), 'Preparing', { timeout: 20000 });
    assert.equal((await driverPage()).items.find((o) => o.id === ORDER).fulfillmentStatus, 'preparing');
  });

  step('raised no page errors', async () => {
    assert.deepEqual(problems, []);
  });
});
