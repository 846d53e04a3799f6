// The Customers view against the real native side: the headless driver
// behind a test bridge, signed in through a stand-in browser against the
// fake platform, whose shop serves the hand-made customers and reviews. The
// index shows the page the driver's own customer read answers, masked while
// "Full customer details" is off on this device and in full once it is on
// and customers are synced again; a profile opens with the field states the
// driver answers, and the reviews list with their avatar check. The support
// inbox and the review sources are pulled from the fake: a reply to a
// conversation reaches it and shows in the thread pulled after it, a
// refused pull says so, and an import too soon after the last one is
// refused before anything is sent. Needs QV_DRIVER and a Secret Service
// (run under scripts/with-secret-service).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { expectAttribute, expectValue, expectView, flow, screenshot, waitUntil } from './harness.mjs';

const FORBIDDEN_INBOX = 'Access to conversations was removed.';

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
        // The signed-in account's user owns the shop: the desktop may then
        // offer the review-source imports.
        records: { shop: [{ id: 101, name: 'North', user_id: 42, title: 'North', updated_at: '2026-01-01T00:00:00Z' }] },
        customers: true,
      },
    });
    ({ side, page, sent, problems } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page, () => sent);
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

  // Turns "Sync on launch" off as well. The background scheduler starts the
  // launch run on its first tick that finds the account, up to 30 seconds
  // after sign-in, and a run rewriting the mirror in the middle of a pull
  // makes that pull answer "Synchronization was cancelled." (which steps
  // reach the pulls by then depends on the machine's load).
  async function setFullDetails(on) {
    await page.locator('nav[aria-label="Activity"]').getByRole('button', { name: 'Settings', exact: true }).click();
    await page.locator('nav[aria-label="Sections"]:visible').getByRole('button', { name: 'This device', exact: true }).click();
    const box = page.getByRole('checkbox', { name: 'Full customer details' });
    await box.waitFor();
    if ((await box.isChecked()) !== on) await box.setChecked(on);
    const launch = page.getByRole('checkbox', { name: 'Sync on launch' });
    if (await launch.isChecked()) await launch.setChecked(false);
    const before = sentNamed('update_sync_preferences').length;
    await page.getByRole('button', { name: 'Apply changes', exact: true }).click();
    await waitUntil(() => sentNamed('update_sync_preferences').length > before, { what: 'update_sync_preferences' });
    await waitUntil(
      async () => {
        const held = await driver('get_sync_preferences', { accountId: ACCOUNT, shopId: SHOP });
        return held.sensitiveMirrorEnabled === on && held.syncOnLaunch === false;
      },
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

  const tabs = () => page.locator('[role="tablist"][aria-label="Customers sections"]');
  const inbox = async () => (await side.platform.control(`/__test/inbox?shop=${SHOP}`)).json;
  const inboxControl = async (body) => {
    const answer = await side.platform.control('/__test/inbox', { shop: SHOP, ...body });
    assert.equal(answer.status, 200, answer.text);
  };
  const sources = async () => (await side.platform.control(`/__test/review-sources?shop=${SHOP}`)).json;
  const sourcesControl = async (body) => {
    const answer = await side.platform.control('/__test/review-sources', { shop: SHOP, ...body });
    assert.equal(answer.status, 200, answer.text);
  };
  const emptyState = () => page.locator('#qv-customers-panel [data-state]').first().getAttribute('data-state');
  const contactsRequest = () => sentNamed('local_customer_contacts').at(-1)?.args.request;

  step('pulls the conversations, opens one and replies to it', async () => {
    await openCustomers();
    await tabs().getByRole('tab', { name: 'Contacts', exact: true }).click();
    const before = sentNamed('refresh_customer_contacts_cache').length;
    await page.locator('[data-refresh-cache]').click();
    await waitUntil(() => sentNamed('refresh_customer_contacts_cache').length > before, { what: 'the contacts pull' });
    // The rows are the page the driver answers for the view's own request.
    const stored = await waitUntil(async () => {
      const request = contactsRequest();
      if (!request) return false;
      const answer = await driver('local_customer_contacts', request);
      return answer.revision && answer.items.length > 0 ? answer : false;
    }, { what: 'a pulled copy of the conversations', timeout: 30000 });
    await expectValue('listed conversations', rowIds, stored.items.map((c) => c.id).join(','), { timeout: 20000 });
    assert.equal(await page.locator('[data-revision]').textContent(), `Copy ${stored.revision}`);

    const contact = stored.items.find((c) => c.id === '7002') ?? stored.items[0];
    await page.locator(`#qv-customers-panel tr[data-record-id="${contact.id}"]`).click();
    await inspector().getByText(`Conversation #${contact.id}`).waitFor();
    const thread = inspector().locator('[data-thread-state]');
    // Counted in one look at the thread: a list read again meanwhile can
    // open the thread afresh, and it shows no messages while it loads.
    const shown = await waitUntil(() => thread.evaluate((el) => (
      el.dataset.threadState === 'messages' ? el.querySelectorAll('li').length : 0)), { what: 'the thread', timeout: 20000 });

    const message = 'Your parcel left our warehouse today – merci!';
    await inspector().locator('[data-write="contact-reply"]').click();
    const dialog = page.getByRole('dialog', { name: 'Reply' });
    assert.equal(await dialog.locator('[data-field="path.contact_id"] input').inputValue(), contact.id);
    await dialog.locator('[data-field="body.message"] textarea').fill(message);
    const pulls = sentNamed('refresh_customer_contacts_cache').length;
    await dialog.getByRole('button', { name: 'Send' }).click();
    await expectValue('dialog closed', () => dialog.count(), 0, { timeout: 20000 });

    // The reply reached the platform once, for that conversation.
    const writes = (await inbox()).writes.filter((w) => w.list === 'contacts');
    assert.deepEqual(writes.map((w) => [w.method, w.id, w.json?.message]), [['POST', contact.id, message]]);
    const sent = sentNamed('api_execute').at(-1).args.request;
    assert.equal(sent.operation, 'customers.contact.reply');
    assert.deepEqual(sent.params, { shop_id: SHOP, contact_id: contact.id });
    // The view pulls the conversations again and the thread shows the reply.
    await waitUntil(() => sentNamed('refresh_customer_contacts_cache').length > pulls, { what: 'the pull after the reply' });
    await expectValue('messages in the thread', () => thread.locator('li').count(), shown + 1, { timeout: 20000 });
    const last = thread.locator('li').last();
    assert.match(await last.textContent(), /Your parcel left our warehouse today – merci!/);
    assert.equal(await last.getAttribute('data-officer'), 'true');
    await inspector().getByText('Change pulled to this device.').waitFor({ timeout: 30000 });
    await screenshot(page, 'customers-native-contact-reply');
    await page.keyboard.press('Escape');
  });

  step('says access to conversations was removed when the platform refuses the pull', async () => {
    await inboxControl({ fail_page: { list: 'contacts', page: 1, status: 403 } });
    await page.locator('[data-refresh-cache]').click();
    await expectValue('forbidden state', emptyState, 'forbidden', { timeout: 30000 });
    await page.locator('#qv-customers-panel [data-state="forbidden"]').getByText(FORBIDDEN_INBOX).waitFor();
    // The copy is closed on the desktop as well.
    const read = await side.driver.call('local_customer_contacts', { request: { ...SCOPE, limit: 20, offset: 0 } });
    assert.equal(read.error?.code, 'sync_forbidden', JSON.stringify(read));
    await screenshot(page, 'customers-native-contacts-forbidden');
    // The next pull the platform answers opens it again.
    await page.getByRole('button', { name: 'Pull contacts' }).first().click();
    await waitUntil(async () => (await rowIds()).length > 0, { what: 'conversations listed again', timeout: 30000 });
  });

  step('pulls the review sources and refuses an import made within five minutes of the last', async () => {
    // A sync still running from the steps before would cancel the pulls of
    // this step ("Synchronization was cancelled."): wait for it to end.
    await waitUntil(async () => (await driver('get_sync_snapshot', { accountId: ACCOUNT, shopId: SHOP })).activeRun == null, {
      what: 'no sync running', timeout: 90000,
    });
    // Source 9001 (Google) was imported moments ago; 9005 (Facebook) long ago.
    await sourcesControl({ reset: true, synced_ago: { id: 9001, seconds: 30 } });
    await tabs().getByRole('tab', { name: 'Reviews', exact: true }).click();
    await page.locator('[data-pane="sources"]').click();
    const panel = page.locator('[data-sources-state]');
    // A copy never pulled is pulled by the panel itself.
    await expectValue('sources', () => panel.getAttribute('data-sources-state'), 'rows', { timeout: 60000 });
    await expectValue('pull finished', () => page.locator('[data-sources-refresh]').isDisabled(), false);
    assert.equal(sentNamed('refresh_review_sources_cache').length, 1);
    // A read that overlaps a commit of the cache answers sync_cancelled; the
    // next one sees the settled copy.
    const view = await waitUntil(async () => {
      const answer = await side.driver.call('local_review_sources', { request: SCOPE });
      return answer.ok ?? false;
    }, { what: 'the pulled review sources', timeout: 20000 });
    assert.equal(view.items.length, 450);
    assert.equal(await page.locator('li[data-source-id]').count(), view.items.length);
    assert.equal(await page.locator('[data-sources-revision]').textContent(), `Copy ${view.revision}`);
    assert.equal(view.canImport, true, 'the shop record names the viewer as owner');
    assert.equal(await page.locator('[data-can-import]').getAttribute('data-flag'), 'true');

    const source = (id) => page.locator(`li[data-source-id="${id}"]`);
    await source('9001').scrollIntoViewIfNeeded();
    assert.equal(await source('9001').locator('[data-write="source-import"]').isDisabled(), true);
    assert.match(await source('9001').locator('[data-refusal="source-import"]').textContent(), /less than 5 minutes ago/);
    await screenshot(page, 'customers-native-review-sources');
    // The native preflight refuses it as well, and nothing is sent.
    const refused = await side.driver.call('api_execute', { request: {
      operation: 'reviews.sources.import', expectedAccountId: ACCOUNT,
      params: { shop_id: SHOP, source_id: '9001', cache_revision: view.revision } } });
    assert.ok(!('ok' in refused), JSON.stringify(refused));

    // A check carries the copy's revision and reaches the platform.
    await source('9005').locator('[data-write="source-check"]').click();
    const dialog = page.getByRole('dialog', { name: 'Check connection' });
    const pulls = sentNamed('refresh_review_sources_cache').length;
    const sentBeforeCheck = sent.commands.length;
    await dialog.getByRole('button', { name: 'Send' }).click();
    await expectValue('dialog closed', () => dialog.count(), 0, { timeout: 20000 });
    // The view pulls the sources again after the check.
    await waitUntil(() => sentNamed('refresh_review_sources_cache').length > pulls, { what: 'the pull after the check' });
    await expectValue('pull finished', () => page.locator('[data-sources-refresh]').isDisabled(), false, { timeout: 30000 });
    try {
      await page.getByText('Facebook · #9005: Change pulled to this device.').waitFor({ timeout: 30000 });
    } catch (error) {
      // What the platform answered, and what the pull answered the page,
      // say which side refused the copy.
      const pull = sentNamed('refresh_review_sources_cache').at(-1);
      const since = sent.commands.slice(sentBeforeCheck).map((c) => `${c.command} ${c.answer?.error?.code ?? 'ok'}`);
      const snapshot = await driver('get_sync_snapshot', { accountId: ACCOUNT, shopId: SHOP });
      throw new Error(`${error.message}\nlist requests served: ${JSON.stringify((await sources()).served.slice(-8))}` +
        `\nlast pull: ${JSON.stringify(pull)}\nsent since the check: ${since.join(', ')}` +
        `\nsync: ${JSON.stringify({ activeRun: snapshot.activeRun, lastRun: snapshot.lastRun ?? snapshot.runs?.at?.(-1) })}`);
    }
    const check = sentNamed('api_execute').at(-1).args.request;
    assert.equal(check.operation, 'reviews.sources.check');
    assert.deepEqual(check.params, { shop_id: SHOP, source_id: '9005', cache_revision: view.revision });
    await screenshot(page, 'customers-native-source-check');
    assert.deepEqual((await sources()).writes.map((w) => `${w.action} ${w.id}`), ['check 9005']);
  });

  step('raised no page errors', async () => {
    assert.deepEqual(problems, []);
  });
});
