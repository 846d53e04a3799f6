// The Incentives view against the real native side: the headless driver
// behind a test bridge, signed in through a stand-in browser against the
// fake platform, whose shop serves the seven incentive resources. The
// overview counts what the driver's own reads count, every kind lists the
// rows the driver answers a page at a time, opened codes are shown, and a
// lottery's editor starts from the settings the driver built. Needs
// QV_DRIVER and a Secret Service (run under scripts/with-secret-service).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { expectAttribute, expectValue, expectView, flow, screenshot } from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';

// The tabs, the kind each reads and the words its count uses.
const LISTS = [
  ['Discount codes', 'discount-codes', 'discount codes', 'discount code'],
  ['Coupons', 'coupons', 'coupons', 'coupon'],
  ['Offers', 'offers', 'offers', 'offer'],
  ['Gift cards', 'gift-card-types', 'gift card types', 'gift card type'],
  ['Lotteries', 'lotteries', 'lotteries', 'lottery'],
  ['Cashback', 'cashbacks', 'cashback rules', 'cashback rule'],
];

describe('Incentives view through the headless driver', { timeout: 240000 }, () => {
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
        incentives: true,
      },
    });
    ({ side, page, sent, problems } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const tab = (name) => page.locator('[role="tablist"][aria-label="Incentive sections"]').getByRole('tab', { name, exact: true });
  const rowIds = () => page.evaluate(() => [...document.querySelectorAll('#qv-incentives-panel tr[data-record-id]')].map((r) => r.dataset.recordId).join(','));
  const countText = () => page.locator('.qv-view__count').textContent().catch(() => null);
  const inspector = () => page.locator('aside[aria-label="Inspector"]');

  async function driverPage(kind, limit, offset) {
    const answer = await side.driver.call('local_incentives', { request: { expectedAccountId: ACCOUNT, shopId: SHOP, kind, limit, offset } });
    assert.ok(!('error' in answer), JSON.stringify(answer.error));
    return answer.ok;
  }

  step('signs in and mirrors the shop, incentives included', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    await expectAttribute(page, '#qv-root', 'data-source', 'native');
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 150000 });
    // The fixtures hold records the desktop must refuse, so the run ends
    // with warnings.
    assert.ok(['succeeded', 'partial'].includes(ended.lastRun?.status), JSON.stringify(ended.lastRun));
    assert.ok((await driverPage('discount-codes', 1, 0)).total > 0, 'the launch sync stored no discount codes');
  });

  step('counts every kind in the overview as the driver does', async () => {
    await page.keyboard.press('Control+5');
    await expectView(page, 'Incentives');
    await tab('Overview').click();
    for (const [, kind] of LISTS) {
      const { total } = await driverPage(kind, 1, 0);
      await expectValue(`overview count of ${kind}`, () => page.locator(`#qv-incentives-panel tr[data-record-id="${kind}"] td:nth-child(2)`).textContent(), String(total), { timeout: 20000 });
    }
    await screenshot(page, 'incentives-native-overview');
  });

  step('lists every kind as the driver pages it, with its opened codes', async () => {
    for (const [label, kind, plural, noun] of LISTS) {
      await tab(label).click();
      const first = await driverPage(kind, 20, 0);
      await expectValue(`count of ${kind}`, countText, `${first.total} ${first.total === 1 ? noun : plural}`, { timeout: 20000 });
      await expectValue(`first page of ${kind}`, rowIds, first.items.map((i) => i.id).join(','), { timeout: 20000 });
      if (kind === 'discount-codes') {
        const opened = first.items.find((i) => typeof i.code === 'string');
        assert.ok(opened, 'no discount code was opened');
        assert.match(await page.locator(`#qv-incentives-panel tr[data-record-id="${opened.id}"]`).textContent(), new RegExp(opened.code));
      }
      await screenshot(page, `incentives-native-${kind}`);
    }
    assert.ok(LISTS.every(([, kind]) => sent.commands.some((c) => c.command === 'local_incentives' && c.args.request.kind === kind)));
  });

  step('starts a lottery editor from the settings the driver built', async () => {
    await tab('Lotteries').click();
    const { items } = await driverPage('lotteries', 200, 0);
    const built = items.find((i) => i.editDetails !== null);
    const unbuilt = items.find((i) => i.editDetails === null);
    assert.ok(built && unbuilt, 'the fixture lacks a lottery with and one without settings');
    await page.locator(`#qv-incentives-panel tr[data-record-id="${built.id}"]`).click();
    await inspector().locator('[data-write="update"]').click();
    const edit = page.getByRole('dialog', { name: 'Edit lottery' });
    assert.equal(await edit.locator('[data-field="body.title"] input').inputValue(), built.editDetails.title);
    assert.equal(await edit.locator('[data-field="body.quantity"] input').inputValue(), String(built.editDetails.quantity));
    await screenshot(page, 'incentives-native-lottery-editor');
    await page.keyboard.press('Escape');
    await page.locator(`#qv-incentives-panel tr[data-record-id="${unbuilt.id}"]`).click();
    await inspector().locator('[data-lottery-note]').waitFor();
  });

  step('sends a coupon edit, shows it syncing until done, and lists the new title', async () => {
    await tab('Coupons').click();
    const { items } = await driverPage('coupons', 20, 0);
    const coupon = items.find((i) => typeof i.code === 'string');
    assert.ok(coupon, 'no opened coupon is stored');
    const title = `${coupon.title}, edited in the desktop`;
    await page.locator(`#qv-incentives-panel tr[data-record-id="${coupon.id}"]`).click();
    await inspector().locator('[data-write="update"]').click();
    const edit = page.getByRole('dialog', { name: 'Edit coupon' });
    // The change may target products; this one keeps the coupon's own.
    await edit.locator('[data-product-picker]').getByRole('button', { name: 'Skip' }).click();
    const field = edit.locator('[data-field="body.title"] input');
    assert.equal(await field.inputValue(), coupon.title);
    await field.fill(title);
    // Every state the inspector shows for the change, in order.
    await page.evaluate(() => {
      window.__couponStates = [];
      new MutationObserver(() => {
        const state = document.querySelector('aside[aria-label="Inspector"] [data-write-state]')?.getAttribute('data-write-state');
        if (state && window.__couponStates.at(-1) !== state) window.__couponStates.push(state);
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-write-state'] });
    });
    const mark = side.driver.events.length;
    const sentBefore = sent.commands.length;
    await edit.getByRole('button', { name: 'Send' }).click();
    await edit.waitFor({ state: 'detached', timeout: 30000 });

    const executes = sent.commands.slice(sentBefore).filter((c) => c.command === 'api_execute').map((c) => c.args.request);
    assert.deepEqual(executes.map((r) => [r.operation, r.params]), [['incentive.coupon.update', { shop_id: SHOP, coupon_id: coupon.id }]]);
    assert.equal(executes[0].body.title, title);
    assert.equal('products' in executes[0].body, false, 'a skipped picker sends no product targets');
    // The platform itself received the change.
    const calls = (await side.platform.control('/__test/calls')).json.requests.filter((c) => c.path === `/shops/${SHOP}/coupons/${coupon.id}`);
    assert.deepEqual(calls.map((c) => [c.method, c.json?.title]), [['PUT', title]]);

    await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 60000 });
    await expectValue('write states', () => page.evaluate(() => window.__couponStates.join(',')), 'syncing,done', { timeout: 20000 });
    const start = sent.commands.filter((c) => c.command === 'start_sync').at(-1).args;
    assert.deepEqual((start.request ?? start).resources, ['coupons']);
    const stored = (await driverPage('coupons', 200, 0)).items.filter((i) => i.id === coupon.id);
    assert.deepEqual(stored.map((i) => i.title), [title], 'the mirror holds the coupon once, with its new title');
    await expectValue('listed title', () => page.locator(`#qv-incentives-panel tr[data-record-id="${coupon.id}"] td:first-child`).textContent(), title, { timeout: 20000 });
    await screenshot(page, 'incentives-native-coupon-edited');
  });

  step('raised no page errors', async () => {
    assert.deepEqual(problems, []);
  });
});
