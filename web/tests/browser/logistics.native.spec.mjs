// The Logistics view against the real native side: the headless driver
// behind a test bridge, signed in through a stand-in browser against the
// fake platform, whose shop serves the logistics, order and catalog
// records. Every list shows the rows the driver's own operations read
// answers a page at a time (the shipments are moved through page by page
// and read again at another size), a warehouse and a shipment open their
// stored records, a refused
// dataset shows empty with its reason, and a package change is sent and
// synced back. Needs QV_DRIVER and a Secret Service (run under
// scripts/with-secret-service).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { expectAttribute, expectValue, expectView, flow, screenshot, waitUntil } from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';

// The tabs, the kind each reads and the words its count uses.
const LISTS = [
  ['Warehouse', 'warehouses', 'warehouses', 'warehouse'],
  ['Shipping', 'transportations', 'delivery methods', 'delivery method'],
  ['Shipments', 'transportation-orders', 'shipments', 'shipment'],
  ['Returns', 'basket-item-returns', 'return requests', 'return request'],
  ['Profiles', 'logistic-profiles', 'profiles', 'profile'],
];

describe('Logistics view through the headless driver', { timeout: 240000 }, () => {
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
        resources: [manifestEntry('resources'), manifestEntry('shop'), manifestEntry('basket-item-returns')],
        records: { shop: [{ id: 101, name: 'North', title: 'North', updated_at: '2026-01-01T00:00:00Z' }] },
        logistics: true,
        orders: true,
        catalog: true,
        // The platform refuses the return requests to this account.
        forbidden: ['basket-item-returns'],
      },
    });
    ({ side, page, sent, problems } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const sentNamed = (name) => sent.commands.filter((c) => c.command === name);
  const tab = (name) => page.locator('[role="tablist"][aria-label="Logistics sections"]').getByRole('tab', { name, exact: true });
  const rowCount = () => page.locator('#qv-logistics-panel tr[data-record-id]').count();
  const rowIds = () => page.evaluate(() => [...document.querySelectorAll('#qv-logistics-panel tr[data-record-id]')].map((r) => r.dataset.recordId).join(','));
  const range = () => page.locator('#qv-logistics-panel .qv-pagination__range').textContent();
  const inspector = () => page.locator('aside[aria-label="Inspector"]');
  const countText = () => page.locator('.qv-view__count').textContent().catch(() => null);
  const emptyState = () => page.evaluate(() => document.querySelector('#qv-logistics-panel [data-state]')?.getAttribute('data-state') ?? null);

  async function driverTotal(kind) {
    const answer = await side.driver.call('local_operations', {
      request: { expectedAccountId: ACCOUNT, shopId: SHOP, kind, limit: 1, offset: 0 },
    });
    if ('error' in answer) return { error: answer.error };
    return { total: answer.ok.total, first: answer.ok.items[0] ?? null };
  }

  // The ids of one page as the driver's own read answers it.
  async function driverPage(kind, limit, offset) {
    const answer = await side.driver.call('local_operations', { request: { expectedAccountId: ACCOUNT, shopId: SHOP, kind, limit, offset } });
    assert.ok(!('error' in answer), JSON.stringify(answer.error));
    return answer.ok.items.map((item) => String(item.id)).join(',');
  }
  const readsSince = (mark) => sentNamed('local_operations').slice(mark).map((c) => c.args.request);

  step('signs in and mirrors the shop, logistics included', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    await expectAttribute(page, '#qv-root', 'data-source', 'native');
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 150000 });
    // The fixtures hold records the desktop must refuse, and one refused
    // dataset, so the run ends with warnings.
    assert.ok(['succeeded', 'partial'].includes(ended.lastRun?.status), JSON.stringify(ended.lastRun));
    assert.ok((await driverTotal('warehouses')).total > 0, 'the launch sync stored no warehouses');
  });

  step('shows the stored rows of every list, paged', async () => {
    await page.keyboard.press('Control+8');
    await expectView(page, 'Logistics');
    for (const [label, kind, plural, noun] of LISTS) {
      await tab(label).click();
      const { total, error } = await driverTotal(kind);
      if (error) {
        assert.equal(error.code, 'sync_forbidden', `${kind}: ${JSON.stringify(error)}`);
        await expectValue(`state of the refused ${kind} list`, emptyState, 'forbidden');
        await page.getByText(`${label} cannot be read for this shop`).waitFor();
      } else if (total === 0) {
        await expectValue(`state of the empty ${kind} list`, async () => ['empty', 'unsynced'].includes(await emptyState()), true);
      } else {
        await expectValue(`count of ${kind}`, countText, `${total} ${total === 1 ? noun : plural}`, { timeout: 20000 });
        assert.equal(await rowCount(), Math.min(total, 20), kind);
        if (total > 20) assert.equal(await page.locator('#qv-logistics-panel .qv-pagination__range').textContent(), `1–20 of ${total}`);
      }
      await screenshot(page, `logistics-native-${kind}`);
    }
    assert.ok((await driverTotal('basket-item-returns')).error, 'the refused returns were readable');
    for (const [, kind] of LISTS) {
      assert.ok(sentNamed('local_operations').some((c) => c.args.request.kind === kind), `no read of ${kind}`);
    }
  });

  step('moves through the shipments a page at a time', async () => {
    await tab('Shipments').click();
    const { total } = await driverTotal('transportation-orders');
    assert.ok(total > 40, `only ${total} shipments stored`);
    await expectValue('first page of shipments', rowIds, await driverPage('transportation-orders', 20, 0), { timeout: 20000 });

    let mark = sentNamed('local_operations').length;
    await page.getByRole('button', { name: 'Next page' }).click();
    await expectValue('second page of shipments', rowIds, await driverPage('transportation-orders', 20, 20), { timeout: 20000 });
    assert.deepEqual(readsSince(mark).map((r) => [r.kind, r.limit, r.offset]), [['transportation-orders', 20, 20]]);
    assert.equal(await range(), `21–40 of ${total}`);
    assert.equal(await countText(), `${total} shipments`);
    await screenshot(page, 'logistics-native-shipments-page-2');

    // Another size is read from the start, in one page of that size.
    mark = sentNamed('local_operations').length;
    await page.locator('#qv-logistics-panel .qv-pagination select').selectOption('50');
    await expectValue('first 50 shipments', rowIds, await driverPage('transportation-orders', 50, 0), { timeout: 20000 });
    assert.deepEqual(readsSince(mark).map((r) => [r.kind, r.limit, r.offset]), [['transportation-orders', 50, 0]]);
    assert.equal(await range(), `1–50 of ${total}`);
    await page.locator('#qv-logistics-panel .qv-pagination select').selectOption('20');
    await expectValue('back to 20 a page', rowCount, 20);
  });

  step('opens a warehouse and a shipment with their stored records', async () => {
    await tab('Warehouse').click();
    await page.locator('#qv-logistics-panel tr[data-record-id]', { hasText: 'Depot 0' }).click();
    await expectValue('warehouse record state', () => inspector().locator('[data-record-state]').getAttribute('data-record-state'), 'ready', { timeout: 20000 });
    assert.equal(sentNamed('local_canonical_documents').at(-1).args.request.resource, 'warehouses');
    // The stored record holds what the list does not, such as the address.
    await inspector().locator('[data-record-facts]').getByText(/Road 0/).waitFor();
    await screenshot(page, 'logistics-native-warehouse');

    await tab('Shipments').click();
    await page.locator('#qv-logistics-panel tr[data-record-id]').first().click();
    await expectValue('shipment record state', () => inspector().locator('[data-record-state]').getAttribute('data-record-state'), 'ready', { timeout: 20000 });
    const read = sentNamed('local_canonical_document').at(-1).args.request;
    assert.equal(read.resource, 'transportation-orders');
    assert.equal(read.recordId, await page.locator('#qv-logistics-panel tr[data-record-id]').first().getAttribute('data-record-id'));
    await screenshot(page, 'logistics-native-shipment');
  });

  step('renames a package and syncs the change back', async () => {
    await tab('Packages').click();
    const { total } = await driverTotal('boxes');
    assert.ok(total > 0, 'no packages stored');
    await page.locator('#qv-logistics-panel tr[data-record-id]').first().click();
    const boxId = await page.locator('#qv-logistics-panel tr[data-record-id]').first().getAttribute('data-record-id');
    await inspector().locator('[data-write="update"]').click();
    const dialog = page.getByRole('dialog', { name: 'Edit package' });
    await dialog.locator('[data-field="body.name"] input').fill('Renamed package');
    const mark = side.driver.events.length;
    await dialog.getByRole('button', { name: 'Send' }).click();
    await waitUntil(() => sentNamed('api_execute').length > 0, { what: 'api_execute of the change' });
    const execute = sentNamed('api_execute').at(-1).args.request;
    assert.equal(execute.operation, 'logistic.box.update');
    assert.equal(execute.params.box_id, boxId);
    assert.equal(execute.body.name, 'Renamed package');
    await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 60000 });
    await expectValue('write state after the run', () => inspector().locator('[data-write-state]').getAttribute('data-write-state'), 'done', { timeout: 20000 });
    const start = sentNamed('start_sync').at(-1).args.request ?? sentNamed('start_sync').at(-1).args;
    assert.deepEqual(start.resources, ['boxes']);
    await screenshot(page, 'logistics-native-write-done');
  });

  step('starts a sync of just the list on the screen', async () => {
    await tab('Shipping').click();
    await expectValue('sync button enabled', () => page.locator('[data-sync-list]').isEnabled(), true, { timeout: 60000 });
    const before = sentNamed('start_sync').length;
    await page.locator('[data-sync-list]').click();
    await waitUntil(() => sentNamed('start_sync').length > before, { what: 'start_sync of the list' });
    const start = sentNamed('start_sync').at(-1).args.request ?? sentNamed('start_sync').at(-1).args;
    assert.deepEqual(start.resources, ['transportations']);
    assert.equal(start.trigger, 'manual');
  });

  step('raised no page errors', async () => {
    assert.deepEqual(problems, []);
  });
});
