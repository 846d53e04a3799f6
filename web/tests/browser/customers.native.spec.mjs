// The Customers view against the real native side: the headless driver
// behind a test bridge, signed in through a stand-in browser against the
// fake platform, whose shop serves the hand-made customers and reviews. The
// index shows the page the driver's own customer read answers, masked while
// "Full customer details" is off on this device and in full once it is on
// and customers are synced again; a profile opens with the field states the
// driver answers, and the reviews list with their avatar check. Needs
// QV_DRIVER and a Secret Service (run under scripts/with-secret-service).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { expectAttribute, expectValue, expectView, flow, screenshot, waitUntil } from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';
const SCOPE = { expectedAccountId: ACCOUNT, shopId: SHOP };

describe('Customers view through the headless driver', { timeout: 280000 }, () => {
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
        records: { shop: [{ id: 101, name: 'North' }] },
        customers: true,
      },
    });
    ({ side, page, sent, problems } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const sentNamed = (name) => sent.commands.filter((c) => c.command === name);
  const rowIds = () => page.evaluate(() => [...document.querySelectorAll('#qv-customers-panel tr[data-record-id]')].map((r) => r.dataset.recordId).join(','));
  const cell = (id, column) => page.locator(`#qv-customers-panel tr[data-record-id="${id}"] [data-column="${column}"]`).textContent();
  const notices = () => page.locator('[data-privacy-notice]').count();
  const profile = () => page.locator('[aria-label="Customer profile"]');
  const inspector = () => page.locator('aside[aria-label="Inspector"]');

  async function driver(command, request) {
    const answer = await side.driver.call(command, { request });
    assert.ok('ok' in answer, `${command}: ${JSON.stringify(answer)}`);
    return answer.ok;
  }
  const driverPage = () => driver('local_customers', { ...SCOPE, limit: 20, offset: 0 });

  async function setFullDetails(on) {
    await page.locator('nav[aria-label="Activity"]').getByRole('button', { name: 'Settings', exact: true }).click();
    await page.locator('nav[aria-label="Sections"]:visible').getByRole('button', { name: 'This device', exact: true }).click();
    const box = page.getByRole('checkbox', { name: 'Full customer details' });
    await box.waitFor();
    if ((await box.isChecked()) !== on) await box.setChecked(on);
    const before = sentNamed('update_sync_preferences').length;
    await page.getByRole('button', { name: 'Apply changes', exact: true }).click();
    await waitUntil(() => sentNamed('update_sync_preferences').length > before, { what: 'update_sync_preferences' });
    await waitUntil(
      async () => (await driver('get_sync_preferences', { accountId: ACCOUNT, shopId: SHOP })).sensitiveMirrorEnabled === on,
      { what: `the driver to hold full customer details ${on ? 'on' : 'off'}` },
    );
  }

  async function openCustomers() {
    await page.keyboard.press('Control+4');
    await expectView(page, 'Customers');
  }

  step('signs in and mirrors the shop, customers and reviews included', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 150000 });
    // The fixtures hold records the desktop must refuse.
    assert.ok(['succeeded', 'partial'].includes(ended.lastRun?.status), JSON.stringify(ended.lastRun));
    assert.ok((await driverPage()).total > 20, 'the launch sync stored too few customers');
  });

  step('lists the synced customers masked while full customer details are off', async () => {
    await setFullDetails(false);
    await openCustomers();
    const stored = await driverPage();
    assert.ok(stored.items.every((c) => c.identityMasked === true), 'the driver answered identities with the setting off');
    await expectValue('listed customers', rowIds, stored.items.map((c) => c.id).join(','), { timeout: 20000 });
    assert.equal(await page.locator('.qv-view__count').textContent(), `${stored.total} customers`);
    const first = stored.items[0];
    assert.equal((await cell(first.id, 'name')).trim(), first.name ?? `Customer ${first.id}`);
    assert.equal(await notices(), 1);
    const read = sentNamed('local_customers').at(-1).args.request;
    assert.deepEqual(read, { ...SCOPE, limit: 20, offset: 0 });
    await screenshot(page, 'customers-native-masked');
  });

  step('lists them in full once full customer details are on and customers are synced again', async () => {
    await setFullDetails(true);
    await openCustomers();
    const mark = side.driver.events.length;
    await page.locator('[data-sync-list]').click();
    await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 90000 });
    const start = sentNamed('start_sync').at(-1).args.request;
    assert.deepEqual(start.resources, ['customers']);
    const stored = await waitUntil(async () => {
      const answer = await driverPage();
      return answer.items.some((c) => c.identityMasked === false) ? answer : false;
    }, { what: 'customers stored in full', timeout: 30000 });
    const full = stored.items.find((c) => c.identityMasked === false);
    await expectValue(`name of customer ${full.id}`, async () => (await cell(full.id, 'name')).trim(), full.name, { timeout: 20000 });
    assert.equal((await cell(full.id, 'email')).trim(), full.email ?? '—');
    assert.ok(!full.name.includes('•'));
    // The notice stays only while a listed customer is still masked.
    assert.equal(await notices(), stored.items.some((c) => c.identityMasked !== false) ? 1 : 0);
    await screenshot(page, 'customers-native-full');
  });

  step('opens a profile with the field states the driver answers', async () => {
    const stored = await driverPage();
    const customer = stored.items.find((c) => c.identityMasked === false) ?? stored.items[0];
    const answer = await driver('local_customer_profile', { ...SCOPE, customerId: customer.id });
    await page.locator(`#qv-customers-panel tr[data-record-id="${customer.id}"]`).focus();
    await page.keyboard.press('Enter');
    await profile().waitFor();
    await expectValue('profile state', () => profile().getAttribute('data-profile-state'), answer.state, { timeout: 20000 });
    assert.deepEqual(sentNamed('local_customer_profile').at(-1).args.request, { ...SCOPE, customerId: customer.id });
    if (answer.profile) {
      for (const key of ['name', 'email', 'chips', 'birthday', 'address']) {
        assert.equal(await profile().locator(`dd[data-field="${key}"]`).getAttribute('data-field-state'), answer.fieldStates[key], key);
      }
      if (answer.fieldStates.name === 'known') {
        assert.equal(await profile().locator('dd[data-field="name"]').textContent(), answer.profile.name ?? 'Not set');
      }
    }
    await screenshot(page, 'customers-native-profile');
    await page.keyboard.press('Escape');
    await expectValue('profile closed', () => profile().count(), 0);
  });

  step('lists the stored reviews with their reviewers and checks the avatar of one', async () => {
    await page.locator('[role="tablist"][aria-label="Customers sections"]').getByRole('tab', { name: 'Reviews', exact: true }).click();
    const stored = await driver('local_customer_reviews', { ...SCOPE, limit: 200, offset: 0 });
    assert.ok(stored.items.length > 0, 'no reviews stored');
    // All of them are read; the list shows them 20 to a page.
    await expectValue('listed reviews', rowIds, stored.items.slice(0, 20).map((r) => r.id).join(','), { timeout: 20000 });
    assert.equal(await page.locator('#qv-customers-panel .qv-pagination__range').textContent(), `1–${Math.min(20, stored.items.length)} of ${stored.items.length}`);
    if (stored.unopened > 0) await page.locator('[data-unopened]').waitFor();
    const chosen = stored.items.find((r) => r.customerId) ?? stored.items[0];
    await page.locator(`#qv-customers-panel tr[data-record-id="${chosen.id}"]`).click();
    const avatar = await driver('local_review_avatar', { ...SCOPE, reviewId: chosen.id });
    await expectValue('avatar check', () => inspector().locator('[data-avatar-state]').getAttribute('data-avatar-state'), String(avatar.canReplace), { timeout: 20000 });
    assert.equal(await inspector().locator('[data-write="avatar-replace"]').count(), avatar.canReplace === true && avatar.sourceFingerprint ? 1 : 0);
    await screenshot(page, 'customers-native-review');
  });

  step('raised no page errors', async () => {
    assert.deepEqual(problems, []);
  });
});
