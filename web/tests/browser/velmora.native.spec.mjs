// The Velmora view against the real native side: the headless driver
// behind a test bridge, signed in through a stand-in browser against the
// fake platform, whose shop serves its Velmora orders. Opening the view
// only reads the stored copy: with none yet it offers to pull the orders,
// and it pulls when asked (that action or the refresh button) and after a
// change to an order, never on its own. It shows what the driver's own
// Velmora read answers. Needs QV_DRIVER and a
// Secret Service (run under scripts/with-secret-service).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { expectAttribute, expectValue, expectView, flow, screenshot, waitUntil } from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';

describe('Velmora view through the headless driver', { timeout: 240000 }, () => {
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
      },
    });
    ({ side, page, sent, problems } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const sentNamed = (name) => sent.commands.filter((c) => c.command === name);
  const tab = (id) => page.locator(`[role="tablist"][aria-label="Velmora sections"] [data-tab="${id}"]`);
  const rowCount = () => page.locator('#qv-velmora-panel tr[data-record-id]').count();
  const inspector = () => page.locator('aside[aria-label="Inspector"]');
  const countText = () => page.locator('.qv-view__count').textContent().catch(() => null);

  // Every stored order, as the driver's own read answers it.
  async function driverOrders() {
    const items = [];
    let unopened = 0;
    let total = 0;
    let refreshedAt = null;
    for (let offset = 0; ; offset += 200) {
      const answer = await side.driver.call('local_velmora_orders', { request: { expectedAccountId: ACCOUNT, shopId: SHOP, limit: 200, offset } });
      assert.ok('ok' in answer, JSON.stringify(answer));
      items.push(...answer.ok.items);
      unopened += answer.ok.unopened;
      total = answer.ok.total;
      refreshedAt = answer.ok.refreshedAt;
      if (offset + 200 >= total) return { items, unopened, total, refreshedAt };
    }
  }

  step('signs in and mirrors the shop', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    await expectAttribute(page, '#qv-root', 'data-source', 'native');
    await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 150000 });
  });

  step('offers to pull the orders while there is no copy, and pulls only when asked', async () => {
    assert.equal((await driverOrders()).refreshedAt, null, 'the copy was pulled before the view opened');
    await page.locator('nav[aria-label="Activity"]').getByRole('button', { name: 'Velmora' }).click();
    await expectView(page, 'Velmora');
    await tab('all').click();
    const never = page.locator('#qv-velmora-panel [data-state="never"]');
    await never.waitFor({ timeout: 20000 });
    assert.equal(await page.locator('[data-refreshed-at]').textContent(), 'Never pulled from Quorvane');
    await screenshot(page, 'velmora-native-never');
    // Time for a pull to be sent if the view started one on its own.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(sentNamed('refresh_velmora_cache').length, 0);
    await never.getByRole('button', { name: 'Pull Velmora orders' }).click();
    await waitUntil(() => sentNamed('refresh_velmora_cache').length === 1, { what: 'the first pull', timeout: 30000 });
    await expectValue('time of the pull', async () => /^Pulled /.test(await page.locator('[data-refreshed-at]').textContent()), true, { timeout: 30000 });
    const stored = await driverOrders();
    assert.notEqual(stored.refreshedAt, null);
    const shown = stored.items.length;
    assert.ok(shown > 20, `only ${shown} orders were pulled`);
    await expectValue('count of orders', countText, `${shown} orders`, { timeout: 20000 });
    assert.equal(await rowCount(), 20);
    assert.equal(await page.locator('#qv-velmora-panel .qv-pagination__range').textContent(), `1–20 of ${shown}`);
    // The privacy notice follows this device's setting for full customer
    // details.
    const preferences = await side.driver.call('get_sync_preferences', { request: { accountId: ACCOUNT, shopId: SHOP } });
    assert.ok('ok' in preferences, JSON.stringify(preferences));
    const masked = preferences.ok.sensitiveMirrorEnabled !== true;
    assert.equal(await page.getByText('Buyer details stored masked on this device').count(), masked ? 1 : 0);
    await screenshot(page, 'velmora-native-all');
  });

  step('sorts the orders into their states and sums the payments', async () => {
    const { items } = await driverOrders();
    const paid = items.filter((o) => o.status === 'Payed').length;
    await tab('overview').click();
    const cards = await page.evaluate(() =>
      Object.fromEntries([...document.querySelectorAll('[data-bucket]')].map((b) => [b.dataset.bucket, Number(b.querySelector('.qv-velmora__card-count').textContent)])));
    assert.equal(cards.all, items.length);
    // An invoice waits for payment once it has a price.
    const priced = (o) => typeof o.price === 'string' && o.price.trim() !== '';
    assert.equal(cards.requests, items.filter((o) => o.status === 'Open' || (o.status === 'Reserved' && !priced(o))).length);
    assert.equal(cards.unpaid, items.filter((o) => o.status === 'Reserved' && priced(o)).length);
    await tab('payments').click();
    if (paid > 0) {
      const counted = await page.evaluate(() =>
        [...document.querySelectorAll('[data-payments] tbody tr')].reduce((n, r) => n + Number(r.children[2].textContent), 0));
      assert.equal(counted, paid);
      const totals = await page.locator('[data-payments] [data-total]').allTextContents();
      for (const total of totals) assert.match(total, /^-?\d+(\.\d+)?$/);
    }
    await screenshot(page, 'velmora-native-payments');
  });

  step('does not pull again on its own, also when the view is opened again, but does when asked', async () => {
    await tab('fulfilment').click();
    await tab('all').click();
    await page.keyboard.press('Control+1');
    await expectView(page, 'Today');
    await page.locator('nav[aria-label="Activity"]').getByRole('button', { name: 'Velmora' }).click();
    await expectView(page, 'Velmora');
    await expectValue('rows after opening again', rowCount, 20, { timeout: 20000 });
    assert.equal(sentNamed('refresh_velmora_cache').length, 1);
    await page.locator('[data-refresh]').click();
    await waitUntil(() => sentNamed('refresh_velmora_cache').length === 2, { what: 'the asked pull' });
    await expectValue('refresh button after the pull', () => page.locator('[data-refresh]').isEnabled(), true, { timeout: 30000 });
  });

  step('sends a change to an order and pulls the orders again', async () => {
    await tab('all').click();
    const first = page.locator('#qv-velmora-panel tr[data-record-id]').first();
    const orderId = await first.getAttribute('data-record-id');
    await first.click();
    await inspector().locator('[data-write="progress"]').click();
    const dialog = page.getByRole('dialog', { name: 'Set progress' });
    await dialog.locator('[data-field="body.progress"] input').fill('55');
    const pulls = sentNamed('refresh_velmora_cache').length;
    await dialog.getByRole('button', { name: 'Send' }).click();
    await waitUntil(() => sentNamed('api_execute').some((c) => c.args.request.operation === 'velmora.order.progress'), { what: 'api_execute of the change' });
    const execute = sentNamed('api_execute').find((c) => c.args.request.operation === 'velmora.order.progress').args.request;
    assert.equal(execute.params.velmora_id, orderId);
    assert.equal(execute.body.progress, 55);
    await waitUntil(() => sentNamed('refresh_velmora_cache').length > pulls, { what: 'the pull after the change' });
    await expectValue('write state', () => page.locator('[data-write-state]').first().getAttribute('data-write-state'), 'done', { timeout: 30000 });
    await screenshot(page, 'velmora-native-write-done');
  });

  step('deletes an order with the query the native side asks for, and pulls it away', async () => {
    await tab('all').click();
    const row = page.locator('#qv-velmora-panel tr[data-record-id]').nth(1);
    const orderId = await row.getAttribute('data-record-id');
    await row.click();
    await inspector().locator('[data-write="delete"]').click();
    const dialog = page.getByRole('dialog', { name: 'Delete order' });
    const pulls = sentNamed('refresh_velmora_cache').length;
    await dialog.getByRole('button', { name: 'Send' }).click();
    await waitUntil(() => sentNamed('api_execute').some((c) => c.args.request.operation === 'velmora.order.delete'), { what: 'the delete' });
    const execute = sentNamed('api_execute').find((c) => c.args.request.operation === 'velmora.order.delete').args.request;
    assert.equal(execute.params.velmora_id, orderId);
    assert.deepEqual(execute.query, { progress: '0' });
    await waitUntil(() => sentNamed('refresh_velmora_cache').length > pulls, { what: 'the pull after the delete' });
    await expectValue('deleted order in the list', () => page.locator(`#qv-velmora-panel tr[data-record-id="${orderId}"]`).count(), 0, { timeout: 30000 });
    assert.ok(!(await driverOrders()).items.some((o) => String(o.id) === orderId), 'the stored copy still lists the deleted order');
  });

  step('reads the page settings from Quorvane', async () => {
    await tab('setup').click();
    await waitUntil(() => sentNamed('api_execute').some((c) => c.args.request.operation === 'velmora.settings.read'), { what: 'the settings read' });
    await expectValue('settings shown or their failure', async () =>
      (await page.locator('[data-settings], [data-settings-error]').count()) > 0, true, { timeout: 20000 });
    await screenshot(page, 'velmora-native-setup');
  });

  step('raised no page errors', async () => {
    assert.deepEqual(problems, []);
  });
});
