// The Today view against the real native side: the headless driver behind
// a test bridge, signed in through a stand-in browser against the fake
// platform, whose shop serves a hundred days of hourly analytics rows.
// A 90-day analytics tab holds more rows than one read answers: the page
// reads on from the last observation time the previous page reached and
// charts every row the driver's own read counts. The summary reads the
// stored shop settings and domains, and shows the assistants only when
// their read answers. Needs QV_DRIVER and a Secret Service (run under
// scripts/with-secret-service).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { expectAttribute, expectValue, expectView, flow, screenshot } from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';
const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

const COUNTERS = [
  ...['virtual', 'physical', 'file', 'service', 'subscription'].flatMap((t) => [`total_products_${t}`, `sell_products_${t}`, `send_products_${t}`, `view_products_${t}`]),
  'view_velmoras', 'request_velmoras', 'sell_velmoras',
  'tavix_views', 'tavix_new_carts', 'tavix_checkouts', 'tavix_pays', 'tavix_rejects',
  'views', 'amp', 'likes', 'powers', 'favorites', 'comments', 'comments_approved', 'ratings', 'wishlist', 'users', 'users_add',
  'products_add', 'products_remove', 'categories_add', 'categories_remove', 'customers_add', 'customers_remove', 'pages_add', 'pages_remove',
  'new_visitors', 'returning_visitors', 'page_views',
  ...['physical', 'virtual', 'file', 'service', 'subscription'].flatMap((t) => [`order_${t}_added`, `order_${t}_checkout`]),
  'ds_count', 'ds_payments', 'ds_confirms', 'ds_sends', 'ds_deliveries', 'ds_cancels', 'ds_rejects',
];

// One row an hour for the last hundred days, up to the last full hour.
function hourlyRows() {
  const last = Math.floor(Date.now() / HOUR_MS) - 1;
  const rows = [];
  for (let hour = last - 100 * 24 + 1; hour <= last; hour += 1) {
    const time = new Date(hour * HOUR_MS).toISOString();
    const row = { id: hour, shop_id: Number(SHOP), social: hour % 2 ? { instagram: 2 } : null, created_at: time, updated_at: time };
    for (const [i, counter] of COUNTERS.entries()) row[counter] = (hour + i) % 7;
    rows.push(row);
  }
  return rows;
}

describe('Today view through the headless driver', { timeout: 240000 }, () => {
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
        resources: [manifestEntry('resources'), manifestEntry('shop'), manifestEntry('shop-data')],
        records: { shop: [{ id: 101, name: 'north', title: 'North', updated_at: '2026-01-01T00:00:00Z' }], 'shop-data': hourlyRows() },
      },
    });
    ({ side, page, sent, problems } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const sentNamed = (name) => sent.commands.filter((c) => c.command === name);
  const windowInfo = () =>
    page.evaluate(() => {
      const el = document.querySelector('[data-window]');
      return el ? { rows: Number(el.dataset.rows), total: Number(el.dataset.total), complete: el.dataset.complete } : null;
    });

  async function driver(command, request) {
    const answer = await side.driver.call(command, { request: { expectedAccountId: ACCOUNT, shopId: SHOP, ...request } });
    return answer;
  }

  step('signs in and mirrors the shop and its analytics', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    await expectAttribute(page, '#qv-root', 'data-source', 'native');
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 150000 });
    assert.ok(['succeeded', 'partial'].includes(ended.lastRun?.status), JSON.stringify(ended.lastRun));
    await expectView(page, 'Today');
  });

  step('summarises the shop from its stored settings and domains', async () => {
    await expectValue('settings read', () => sentNamed('local_shop_settings').length > 0, true, { timeout: 20000 });
    assert.ok(sentNamed('local_shop_domains').length > 0, 'no read of the shop domains');
    const settings = await driver('local_shop_settings', {});
    assert.ok('ok' in settings, JSON.stringify(settings));
    // The page reads the settings again once it learns the sync completed,
    // which may be after the driver's answer above: wait for the card.
    const active = settings.ok.settings?.isActive;
    const storefront = active === undefined || active === null ? '—' : active ? 'Open' : 'Not active';
    await expectValue('storefront card', () => page.locator('[data-card="storefront"] strong').textContent(), storefront, { timeout: 20000 });
    // The assistants card stands only where their records answer.
    const agents = await driver('local_ai_mcp_workspace', { section: 'connections', limit: 100, offset: 0 });
    await expectValue('assistants card', () => page.locator('[data-card="assistants"]').count(), 'ok' in agents ? 1 : 0, { timeout: 20000 });
    await expectValue('last week of traffic', () => page.locator('[aria-label="Last 7 days"] tbody tr').count(), 7, { timeout: 20000 });
    await screenshot(page, 'today-native-summary');
  });

  step('charts a 90-day range whole, reading on past the first page', async () => {
    const mark = sentNamed('local_shop_data_range').length;
    await page.locator('[data-add-range]').selectOption('90');
    await page.getByRole('button', { name: 'Open range' }).click();
    await expectValue('window read to its end', async () => (await windowInfo())?.complete, 'true', { timeout: 30000 });

    const reads = sentNamed('local_shop_data_range').slice(mark).map((c) => c.args.request);
    const first = reads[0];
    const counted = await driver('local_shop_data_range', { from: first.from, to: first.to });
    assert.ok('ok' in counted, JSON.stringify(counted));
    const total = counted.ok.total;
    assert.ok(total > 2048, `only ${total} rows in the window`);
    assert.equal(counted.ok.to, new Date(Math.floor(Date.now() / DAY_MS) * DAY_MS + DAY_MS).toISOString());
    const info = await windowInfo();
    assert.deepEqual([info.rows, info.total], [total, total]);

    // The second read starts at the newest time the first page reached.
    assert.ok(reads.length >= 2, JSON.stringify(reads));
    assert.deepEqual([first.offset, first.limit], [0, 2048]);
    const firstPage = await driver('local_shop_data_range', { from: first.from, to: first.to, limit: 2048, offset: 0 });
    const lastSeen = firstPage.ok.items.at(-1).observedAt;
    assert.equal(reads[1].from, lastSeen);
    assert.equal(reads[1].to, first.to);
    assert.equal(reads[1].offset, firstPage.ok.items.filter((item) => item.observedAt === lastSeen).length);
    await screenshot(page, 'today-native-key-figures');

    await page.getByRole('tab', { name: 'Charts' }).click();
    await expectValue('drawn charts', () => page.locator('[data-chart] svg').count(), 2, { timeout: 20000 });
    await screenshot(page, 'today-native-charts');
  });

  step('raised no page errors', async () => {
    assert.deepEqual(problems, []);
  });
});
