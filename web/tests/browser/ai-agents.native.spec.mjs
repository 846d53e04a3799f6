// The AI Agents view against the real native side: the headless driver
// behind a test bridge, signed in through a stand-in browser against the
// fake platform, whose shop serves the communications resources. The view
// shows the connections, activity and daily figures the driver's own read
// answers (the rail badge counting the connections waiting for approval),
// filters the activity on the native side, syncs its dataset, and shows the
// activity empty once the device keeps none ("Do not retain"). Needs
// QV_DRIVER and a Secret Service (run under scripts/with-secret-service).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { expectAttribute, expectValue, expectView, flow, screenshot, waitUntil } from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';
const SCOPE = { expectedAccountId: ACCOUNT, shopId: SHOP };
const AGENT_RESOURCES = ['mcp-connections', 'mcp-request-logs', 'mcp-request-daily-stats'];

describe('AI Agents view through the headless driver', { timeout: 240000 }, () => {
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
        communications: true,
      },
    });
    ({ side, page, sent, problems } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const sentNamed = (name) => sent.commands.filter((c) => c.command === name);
  const tab = (name) => page.locator('[role="tablist"][aria-label="AI Agents sections"]').getByRole('tab', { name, exact: false });
  const rowIds = () => page.evaluate(() => [...document.querySelectorAll('#qv-agents-panel tbody tr[data-record-id]')].map((r) => r.dataset.recordId).join(','));
  const count = () => page.locator('.qv-view__count').textContent().catch(() => null);
  const emptyState = () => page.evaluate(() => document.querySelector('#qv-agents-panel [data-state]')?.getAttribute('data-state') ?? null);
  const railBadge = () => page.evaluate(() => document.querySelector('[data-badge="ai-mcp"]')?.textContent.trim() ?? null);

  async function driver(command, request) {
    const answer = await side.driver.call(command, { request });
    assert.ok('ok' in answer, `${command}: ${JSON.stringify(answer)}`);
    return answer.ok;
  }
  const workspace = (section, extra = {}) => driver('local_ai_mcp_workspace', { ...SCOPE, section, limit: 200, offset: 0, ...extra });
  const pendingOf = (items) => items.filter((c) => c.approvedAt === null && c.revokedAt === null && (c.expiresAt === null || Date.parse(c.expiresAt) > Date.now()));

  async function openAgents() {
    await page.keyboard.press('Control+Shift+A');
    await expectView(page, 'AI Agents');
  }

  step('signs in and mirrors the shop, its assistant records included', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    await expectAttribute(page, '#qv-root', 'data-source', 'native');
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 150000 });
    // The fixtures hold records the desktop must refuse.
    assert.ok(['succeeded', 'partial'].includes(ended.lastRun?.status), JSON.stringify(ended.lastRun));
    assert.ok(Number((await workspace('connections')).total) > 0, 'the launch sync stored no connections');
    assert.ok(Number((await workspace('activity')).total) > 0, 'the launch sync stored no activity');
  });

  step('lists the stored connections; the rail counts those waiting for approval', async () => {
    const stored = await workspace('connections');
    const pending = pendingOf(stored.items);
    assert.ok(pending.length > 0, 'the fixtures hold no connection waiting for approval');
    await expectValue('rail badge', railBadge, String(pending.length), { timeout: 20000 });
    await openAgents();
    await expectValue('connection rows', rowIds, stored.items.map((c) => c.id).join(','), { timeout: 20000 });
    assert.equal(await count(), `${stored.total} connections`);
    const waiting = await page.locator('[data-approvals] li').evaluateAll((li) => li.map((l) => l.dataset.approval));
    assert.deepEqual(waiting, pending.map((c) => c.id));
    await page.locator('[data-last-success]').getByText('Synced', { exact: false }).waitFor();
    // No approval is sent from here: there is no such command.
    assert.equal(await page.locator('[data-approvals] button', { hasText: 'Approve' }).count(), 0);
    const read = sentNamed('local_ai_mcp_workspace').filter((c) => c.args.request.section === 'connections').at(-1).args.request;
    assert.deepEqual(read, { ...SCOPE, section: 'connections', limit: 200, offset: 0 });
    await screenshot(page, 'ai-agents-native-connections');
  });

  step('shows the activity page and filters it on the native side', async () => {
    await tab('Activity').click();
    const stored = await workspace('activity', { limit: 20 });
    await expectValue('activity rows', rowIds, stored.items.map((r) => r.id).join(','), { timeout: 20000 });
    assert.equal(await count(), `${stored.total} ${stored.total === '1' ? 'request' : 'requests'}`);
    await page.locator('[data-retention]').waitFor();

    await page.locator('[data-filter="result"]').selectOption('error');
    const failed = await workspace('activity', { limit: 20, resultFilter: 'error' });
    await expectValue('failed rows', rowIds, failed.items.map((r) => r.id).join(','));
    const filtered = sentNamed('local_ai_mcp_workspace').at(-1).args.request;
    assert.deepEqual(filtered, { ...SCOPE, section: 'activity', limit: 20, offset: 0, resultFilter: 'error' });
    await page.locator('[data-filter="result"]').selectOption('all');

    // The native search lower-cases the trimmed text.
    await page.getByRole('searchbox', { name: 'Search activity' }).fill('  ORDERS.list ');
    const searched = await workspace('activity', { limit: 20, search: 'ORDERS.list' });
    assert.ok(Number(searched.total) > 0, 'the search found nothing natively');
    await expectValue('searched count', count, `${searched.total} ${searched.total === '1' ? 'request' : 'requests'}`);
    await expectValue('searched rows', rowIds, searched.items.map((r) => r.id).join(','));
    assert.equal(sentNamed('local_ai_mcp_workspace').at(-1).args.request.search, 'ORDERS.list');
    await page.getByRole('searchbox', { name: 'Search activity' }).fill('');
    await expectValue('all activity again', rowIds, stored.items.map((r) => r.id).join(','));
    await screenshot(page, 'ai-agents-native-activity');
  });

  step('charts the daily figures', async () => {
    await tab('Statistics').click();
    const stored = await workspace('daily-stats');
    assert.ok(stored.items.length > 0, 'no daily figures stored');
    const days = new Set(stored.items.map((s) => s.date));
    await expectValue('day rows', () => page.locator('#qv-agents-panel tbody tr').count(), days.size, { timeout: 20000 });
    await waitUntil(() => page.locator('#qv-agents-panel [data-chart] svg').count(), { what: 'the chart', timeout: 15000 });
    await screenshot(page, 'ai-agents-native-statistics');
  });

  step('syncs just the assistant records', async () => {
    await tab('Connections').click();
    const mark = side.driver.events.length;
    await page.locator('[data-sync-agents]').click();
    await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 90000 });
    assert.deepEqual(sentNamed('start_sync').at(-1).args.request.resources, AGENT_RESOURCES);
  });

  step('shows no activity once the device keeps none', async () => {
    await page.locator('nav[aria-label="Activity"]').getByRole('button', { name: 'Settings', exact: true }).click();
    await page.locator('nav[aria-label="Sections"]:visible').getByRole('button', { name: 'This device', exact: true }).click();
    await page.getByLabel('MCP activity retention').selectOption('0');
    const before = sentNamed('update_sync_preferences').length;
    await page.getByRole('button', { name: 'Apply changes', exact: true }).click();
    await waitUntil(() => sentNamed('update_sync_preferences').length > before, { what: 'update_sync_preferences' });
    await waitUntil(async () => (await driver('get_sync_preferences', { accountId: ACCOUNT, shopId: SHOP })).mcpLogRetentionHours === 0, {
      what: 'the driver to keep no activity',
    });
    assert.equal((await workspace('activity')).total, '0');
    await openAgents();
    await tab('Activity').click();
    await expectValue('activity state', emptyState, 'not-retained', { timeout: 20000 });
    await page.getByText('Assistant activity is not kept on this device', { exact: false }).first().waitFor();
    // Connections and daily figures are still listed.
    await tab('Connections').click();
    await expectValue('connections still listed', async () => (await rowIds()).length > 0, true);
    await tab('Activity').click();
    await screenshot(page, 'ai-agents-native-not-retained');
    // The link goes to the setting.
    await page.getByRole('button', { name: 'Change the retention setting' }).click();
    await page.getByLabel('MCP activity retention').waitFor();
  });

  step('showed no page errors', async () => {
    assert.deepEqual(problems, []);
  });
});
