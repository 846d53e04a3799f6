// The Settings view against the real native side: the headless driver
// behind a test bridge, signed in through a stand-in browser against the
// fake platform, whose shop serves its settings record, a shop-wide custom
// code and a staff list. Settings shows the synced shop as the driver's own
// read answers it; a theme save carries the stored custom code back to
// Quorvane; a member removed after a pull of the staff list is gone from the
// list pulled after the change. Needs QV_DRIVER and a Secret Service (run
// under scripts/with-secret-service), and a fake platform that serves the
// staff list and its changes.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { expectValue, expectAttribute, flow, screenshot, waitUntil } from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';
const SCOPE = { expectedAccountId: ACCOUNT, shopId: SHOP };
const HEAD = '<meta name="north-verification" content="n-123">';
const BODY_END = '<script src="https://stats.north.example/c.js" defer></script>';

describe('Settings view through the headless driver', { timeout: 280000 }, () => {
  let native;
  let side;
  let page;
  let sent;

  before(async () => {
    native = await openNativeShop({
      shops: [{ id: SHOP, name: 'north', title: 'North', currency: 'EUR' }],
      syncData: {
        shop: SHOP,
        resources: [manifestEntry('resources'), manifestEntry('shop'), manifestEntry('custom-codes')],
        records: {
          // The signed-in account's user owns the shop: it may manage staff.
          shop: [{
            id: 101, user_id: 42, name: 'north', title: 'North Outfitters', language: 'en', active: true,
            theme: { theme: 'fjord', primary_color: '#123456', secondary_color: '#eeeeee', text_color: '#111111' },
            countries: ['NO', 'SE'], updated_at: '2026-12-16T18:00:00Z',
          }],
          'custom-codes': [
            { id: 9, shop_id: 101, path: '*', head: HEAD, body_start: null, body_end: BODY_END, updated_at: '2026-11-02T12:00:00Z' },
            { id: 10, shop_id: 101, path: '/checkout', head: '<meta name="checkout-only">', updated_at: '2026-11-02T12:00:00Z' },
          ],
        },
      },
    });
    ({ side, page, sent } = native);
    // The shop's staff, served by shop.staff.list and changed by the staff
    // writes: the signed-in user (member 5001, the owner's admin) and one
    // other member (5003).
    const staff = await side.platform.control('/__test/staff', { shop: SHOP, reset: true, members: 2, invites: 0 });
    assert.deepEqual(staff.json.members.map((m) => m.id), [5001, 5003]);
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const sentNamed = (name) => sent.commands.filter((c) => c.command === name);
  const tabs = () => page.getByRole('tablist', { name: 'Settings sections' });
  const openTab = (name) => tabs().getByRole('tab', { name, exact: true }).click();
  const fact = (key) => page.locator(`#qv-settings-panel dd[data-fact="${key}"]`).textContent();

  async function driver(command, request) {
    const answer = await side.driver.call(command, { request });
    assert.ok('ok' in answer, `${command}: ${JSON.stringify(answer)}`);
    return answer.ok;
  }

  step('signs in and mirrors the shop with its custom codes', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 150000 });
    assert.ok(['succeeded', 'partial'].includes(ended.lastRun?.status), JSON.stringify(ended.lastRun));
    const stored = await driver('local_shop_settings', SCOPE);
    assert.equal(stored.customCodeSynced, true);
    assert.deepEqual(stored.customCode && [stored.customCode.head, stored.customCode.bodyEnd], [HEAD, BODY_END]);
  });

  step('shows the synced shop as the driver reads it', async () => {
    await page.locator('nav[aria-label="Activity"]').getByRole('button', { name: 'Settings', exact: true }).click();
    await openTab('General');
    const stored = await driver('local_shop_settings', SCOPE);
    await expectValue('shop title', () => fact('title'), stored.settings.title, { timeout: 20000 });
    assert.equal(await fact('name'), stored.settings.name);
    assert.deepEqual(sentNamed('local_shop_settings').at(-1).args.request, SCOPE);
    await openTab('Languages & regions');
    assert.equal(await fact('countries'), stored.settings.countries.join(', '));
    await screenshot(page, 'settings-native-general');
  });

  step('saves a theme edit with the stored shop-wide custom code', async () => {
    await openTab('Storefront');
    await page.locator('[data-custom-code-summary]', { hasText: 'is stored' }).waitFor({ timeout: 20000 });
    await page.locator('[data-theme-edit]').click();
    const editor = page.locator('[data-theme-editor]');
    await editor.waitFor();
    assert.equal(await editor.locator('[data-field="head"]').inputValue(), HEAD);
    assert.equal(await editor.locator('[data-field="body_end"]').inputValue(), BODY_END);
    await editor.locator('[data-field="primary_color"]').fill('#0a7d5c');
    const before = sentNamed('api_execute').length;
    const mark = side.driver.events.length;
    await editor.locator('[data-theme-save]').click();
    await waitUntil(() => sentNamed('api_execute').length > before, { what: 'the theme save' });
    const save = sentNamed('api_execute').at(-1);
    assert.equal(save.args.request.operation, 'shop.theme.set');
    assert.deepEqual(save.args.request.params, { shop_id: SHOP });
    assert.deepEqual(save.args.request.body, {
      theme: 'fjord', primary_color: '#0a7d5c', secondary_color: '#eeeeee', text_color: '#111111',
      head: HEAD, body_start: '', body_end: BODY_END,
    });
    await waitUntil(() => save.answer, { what: 'the answer to the theme save' });
    assert.ok('ok' in save.answer, JSON.stringify(save.answer));
    // The change is synced after it.
    await waitUntil(() => sentNamed('start_sync').some((c) => JSON.stringify(c.args.request.resources) === '["shop","custom-codes"]'), {
      what: 'the sync after the theme save',
    });
    // The next step pulls the staff list, whose copy a sync committing the
    // shop record meanwhile would cancel ("Synchronization was cancelled.").
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 60000 });
    assert.ok(['succeeded', 'partial'].includes(ended.lastRun?.status), JSON.stringify(ended.lastRun));
    await screenshot(page, 'settings-native-theme');
  });

  step('removes a member after a pull, carrying the revision it was made against', async () => {
    await page.locator('nav[aria-label="Sections"]:visible').getByRole('button', { name: 'Staff', exact: true }).click();
    await page.locator('[data-staff-refresh]').click();
    await page.locator('[data-member-id="5003"]').waitFor({ timeout: 30000 });
    const pulled = await driver('local_staff_management', SCOPE);
    assert.equal(pulled.visibility, 'full');
    assert.equal(await page.locator('[data-staff-can-manage]').getAttribute('data-flag'), String(pulled.canManage));
    await page.locator('[data-member-id="5003"] [data-staff-write="remove"]').click();
    const dialog = page.getByRole('dialog', { name: 'Remove from staff' });
    await dialog.waitFor();
    const before = sentNamed('api_execute').length;
    const pulls = sentNamed('refresh_staff_management_cache').length;
    await dialog.getByRole('button', { name: 'Send' }).click();
    await waitUntil(() => sentNamed('api_execute').length > before, { what: 'the removal' });
    const removal = sentNamed('api_execute').at(-1).args.request;
    assert.equal(removal.operation, 'staff.management.remove');
    assert.deepEqual(removal.params, { shop_id: SHOP, permission_id: '5003', cache_revision: pulled.revision });
    // A pull follows the change, and the member is gone from it.
    await waitUntil(async () => sentNamed('refresh_staff_management_cache').length > pulls && (await page.locator('[data-staff-change="done"]').count()) > 0, {
      what: 'the pull after the removal', timeout: 30000,
    });
    await expectValue('member 5003 listed', () => page.locator('[data-member-id="5003"]').count(), 0);
    assert.deepEqual((await driver('local_staff_management', SCOPE)).members.map((m) => m.id), ['5001']);
    await screenshot(page, 'settings-native-staff');
  });
});
