// The Marketing view against the real native side: the headless driver
// behind a test bridge, signed in through a stand-in browser against the
// fake platform, whose shop serves affiliate partners and an audience
// stream. A copy never pulled is pulled by itself when its tab opens and
// then lists what the driver stores; the audience is searched and sorted
// by the driver, and the page shows the driver's own answer for the same
// query. Needs QV_DRIVER and a Secret Service (run under
// scripts/with-secret-service).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { expectAttribute, expectValue, expectView, flow, screenshot, waitUntil } from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';

describe('Marketing view through the headless driver', { timeout: 120000 }, () => {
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
  const tab = (name) => page.locator('[role="tablist"][aria-label="Marketing sections"]').getByRole('tab', { name, exact: true });
  const rowIds = () => page.evaluate(() => [...document.querySelectorAll('#qv-marketing-panel tr[data-record-id]')].map((r) => r.dataset.recordId).join(','));
  const countText = () => page.locator('.qv-view__count').textContent().catch(() => null);
  const sentNamed = (name, since = 0) => sent.commands.slice(since).filter((c) => c.command === name);
  const scope = { expectedAccountId: ACCOUNT, shopId: SHOP };
  const platformCalls = async (path) => (await side.platform.control('/__test/calls')).json.requests.filter((c) => c.path === path);

  async function driverAnswer(command, request) {
    const answer = await side.driver.call(command, { request });
    assert.ok(!('error' in answer), `${command}: ${JSON.stringify(answer.error)}`);
    return answer.ok;
  }

  step('signs in and mirrors the shop', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    await expectAttribute(page, '#qv-root', 'data-source', 'native');
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 60000 });
    assert.equal(ended.lastRun?.status, 'succeeded', JSON.stringify(ended.lastRun));
  });

  step('pulls the affiliate partners the device never had and lists what the driver stores', async () => {
    const empty = await driverAnswer('local_affiliates', { ...scope, limit: 100, offset: 0 });
    assert.deepEqual([empty.total, empty.items.length, empty.refreshedAt], [0, 0, null], 'the copy is not empty before the tab opens');
    const since = sent.commands.length;
    await page.keyboard.press('Control+6');
    await expectView(page, 'Marketing');
    await tab('Affiliates').click();
    const pulled = await waitUntil(() => sentNamed('refresh_affiliate_cache', since).find((c) => c.answer), { what: 'the pull of the affiliate copy', timeout: 30000 });
    assert.ok('ok' in pulled.answer, JSON.stringify(pulled.answer));

    const stored = await driverAnswer('local_affiliates', { ...scope, limit: 100, offset: 0 });
    assert.ok(stored.total > 0 && typeof stored.refreshedAt === 'string', JSON.stringify({ total: stored.total, refreshedAt: stored.refreshedAt }));
    await expectValue('partner count', countText, `${stored.total} partners`, { timeout: 20000 });
    await expectValue('listed partners', rowIds, stored.items.slice(0, 20).map((i) => i.id).join(','), { timeout: 20000 });
    assert.match(await page.locator('[data-refreshed]').textContent(), /^Pulled /);
    // Read first, pulled because it was empty, then read again: once each.
    const order = sent.commands.slice(since).map((c) => c.command).filter((c) => c === 'local_affiliates' || c === 'refresh_affiliate_cache');
    assert.deepEqual([...new Set(order)], ['local_affiliates', 'refresh_affiliate_cache']);
    assert.equal(order.at(-1), 'local_affiliates');
    assert.equal(sentNamed('refresh_affiliate_cache', since).length, 1);
    // The pull really asked the platform, and only read from it.
    const asked = await platformCalls(`/shops/${SHOP}/affiliates`);
    assert.ok(asked.length > 0 && asked.every((c) => c.method === 'GET'), JSON.stringify(asked.map((c) => c.method)));
    await screenshot(page, 'marketing-native-affiliates');
  });

  step('searches and sorts the audience as the driver does', async () => {
    const since = sent.commands.length;
    await tab('Audience').click();
    const pulled = await waitUntil(() => sentNamed('refresh_stream_cache', since).find((c) => c.answer), { what: 'the pull of the audience copy', timeout: 30000 });
    assert.ok('ok' in pulled.answer, JSON.stringify(pulled.answer));
    const all = await driverAnswer('local_stream_audience', { ...scope, search: null, sortBy: 'created_at', sortDesc: true, limit: 20, offset: 0 });
    assert.ok(all.cachedTotal > 20, `only ${all.cachedTotal} people were pulled`);
    await expectValue('audience count', countText, `${all.cachedTotal} people`, { timeout: 20000 });
    await expectValue('audience, newest first', rowIds, all.items.map((i) => i.id).join(','), { timeout: 20000 });

    // The search matches e-mail addresses "person1@" and "person10@" to
    // "person19@"; sorted by address their bytes decide, so "person1@"
    // comes after the two-digit ones.
    const cases = [
      ['searched, newest first', { sortBy: 'created_at', sortDesc: true }],
      ['searched, by e-mail', { sortBy: 'email', sortDesc: false }],
      ['searched, by e-mail, last first', { sortBy: 'email', sortDesc: true }],
    ];
    await page.getByRole('searchbox', { name: 'Search the audience' }).fill('person1');
    for (const [what, { sortBy, sortDesc }] of cases) {
      await page.locator('[data-audience-sort]').selectOption(sortBy);
      await page.locator('[data-audience-desc]').setChecked(sortDesc);
      const expected = await driverAnswer('local_stream_audience', { ...scope, search: 'person1', sortBy, sortDesc, limit: 20, offset: 0 });
      assert.ok(expected.total > 1 && expected.total < all.cachedTotal, `${what}: ${expected.total} matches`);
      await expectValue(what, rowIds, expected.items.map((i) => i.id).join(','), { timeout: 20000 });
      assert.equal(await countText(), `${expected.total} of ${expected.cachedTotal} people`);
    }
    const byEmail = await driverAnswer('local_stream_audience', { ...scope, search: 'person1', sortBy: 'email', sortDesc: false, limit: 20, offset: 0 });
    assert.equal(byEmail.items.at(-1).email, 'person1@audience.example');
    const last = sentNamed('local_stream_audience', since).at(-1).args.request;
    assert.deepEqual([last.search, last.sortBy, last.sortDesc], ['person1', 'email', true]);
    await screenshot(page, 'marketing-native-audience');
  });

  step('raised no page errors', async () => {
    assert.deepEqual(problems, []);
  });
});
