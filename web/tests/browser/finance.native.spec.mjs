// The Finance view against the real native side: the headless driver
// behind a test bridge, signed in through a stand-in browser against the
// fake platform, whose shop serves 45 bills in two currencies. The billing
// list shows the pages the driver's own operations read answers, a bill
// opens its stored record by id, the report sums the stored bills per
// currency, and a request for the linked accounts goes out through
// api_execute. Needs QV_DRIVER and a Secret Service (run under
// scripts/with-secret-service).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { expectAttribute, expectValue, expectView, flow, screenshot, waitUntil } from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';

// Bills 9001 to 9045, a day apart: every fifth in GBP, every third unpaid.
const BILLS = Array.from({ length: 45 }, (_, i) => {
  const n = i + 1;
  const time = new Date(Date.UTC(2026, 0, 1) + n * 86_400_000).toISOString();
  return {
    id: 9000 + n, shop_id: Number(SHOP), type: 'ORDER', order_type: 'physical', status: n % 3 ? 'Paid' : 'Open', order_id: 70000 + n,
    payment_id: n % 3 ? 50000 + n : null, issued_id: null, price: `${n}.50`, currency: n % 5 ? 'EUR' : 'GBP', label: `Order ${70000 + n}`,
    payment_type: n % 3 ? 'card' : null, created_at: time, updated_at: time,
  };
});

describe('Finance view through the headless driver', { timeout: 240000 }, () => {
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
        resources: [manifestEntry('resources'), manifestEntry('shop'), manifestEntry('bills')],
        records: { shop: [{ id: 101, name: 'north', title: 'North', updated_at: '2026-01-01T00:00:00Z' }], bills: BILLS },
      },
    });
    ({ side, page, sent, problems } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const sentNamed = (name) => sent.commands.filter((c) => c.command === name);
  const tab = (name) => page.locator('[role="tablist"][aria-label="Finance sections"]').getByRole('tab', { name, exact: true });
  const rowIds = () => page.evaluate(() => [...document.querySelectorAll('#qv-finance-panel tr[data-record-id]')].map((r) => r.dataset.recordId).join(','));
  const inspector = () => page.locator('aside[aria-label="Inspector"]');
  const countText = () => page.locator('.qv-view__count').textContent().catch(() => null);

  async function driver(command, request) {
    const answer = await side.driver.call(command, { request: { expectedAccountId: ACCOUNT, shopId: SHOP, ...request } });
    assert.ok('ok' in answer, `${command}: ${JSON.stringify(answer)}`);
    return answer.ok;
  }
  const driverPage = async (limit, offset) => (await driver('local_operations', { kind: 'bills', limit, offset })).items.map((i) => String(i.id)).join(',');

  step('signs in and mirrors the shop and its bills', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    await expectAttribute(page, '#qv-root', 'data-source', 'native');
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 150000 });
    assert.ok(['succeeded', 'partial'].includes(ended.lastRun?.status), JSON.stringify(ended.lastRun));
    assert.equal((await driver('local_operations', { kind: 'bills', limit: 1, offset: 0 })).total, BILLS.length);
  });

  step('lists the stored bills a page at a time', async () => {
    await page.keyboard.press('Control+9');
    await expectView(page, 'Finance');
    await tab('Billing').click();
    await expectValue('count of bills', countText, `${BILLS.length} bills`, { timeout: 20000 });
    await expectValue('first page', rowIds, await driverPage(20, 0), { timeout: 20000 });
    const mark = sentNamed('local_operations').length;
    await page.getByRole('button', { name: 'Next page' }).click();
    await expectValue('second page', rowIds, await driverPage(20, 20), { timeout: 20000 });
    assert.deepEqual(sentNamed('local_operations').slice(mark).map((c) => [c.args.request.kind, c.args.request.limit, c.args.request.offset]), [['bills', 20, 20]]);
    await screenshot(page, 'finance-native-bills');
  });

  step('opens a bill with its stored record', async () => {
    const first = page.locator('#qv-finance-panel tr[data-record-id]').first();
    const id = await first.getAttribute('data-record-id');
    await first.click();
    await expectValue('record state', () => inspector().locator('[data-record-state]').getAttribute('data-record-state'), 'ready', { timeout: 20000 });
    const read = sentNamed('local_canonical_document').at(-1).args.request;
    assert.deepEqual([read.resource, read.recordId], ['bills', id]);
    const bill = BILLS.find((b) => String(b.id) === id);
    await inspector().locator('[data-record-facts]').getByText(bill.label, { exact: true }).waitFor();
    await screenshot(page, 'finance-native-bill');
  });

  step('sums the stored bills per currency', async () => {
    await tab('Report').click();
    const gbp = BILLS.filter((b) => b.currency === 'GBP');
    const row = page.locator('[data-report] tr[data-currency="GBP"]');
    await row.waitFor({ timeout: 20000 });
    const cells = await row.locator('td').allTextContents();
    const sum = gbp.reduce((s, b) => s + Number(b.price), 0);
    const paid = gbp.filter((b) => b.payment_id !== null).reduce((s, b) => s + Number(b.price), 0);
    assert.deepEqual(cells, ['GBP', String(gbp.length), `${sum.toFixed(2)} GBP`, `${paid.toFixed(2)} GBP`, `${(sum - paid).toFixed(2)} GBP`]);
    assert.equal(sentNamed('local_canonical_documents').at(-1).args.request.resource, 'bills');
  });

  step('asks Quorvane for the linked accounts', async () => {
    await tab('Billing').click();
    await page.locator('[data-list-write="accounts"]').click();
    const dialog = page.getByRole('dialog', { name: 'Linked wallets and accounts' });
    const before = sentNamed('api_execute').length;
    await dialog.getByRole('button', { name: 'Send' }).click();
    await waitUntil(() => sentNamed('api_execute').length > before, { what: 'api_execute of the request' });
    assert.equal(sentNamed('api_execute').at(-1).args.request.operation, 'finance.accounts.read');
    // Whatever the fake answers, nothing is synced after a request.
    assert.equal(sentNamed('start_sync').filter((c) => (c.args.request ?? c.args).resources?.includes('bills')).length, 0);
  });

  step('raised no page errors', async () => {
    assert.deepEqual(problems, []);
  });
});
