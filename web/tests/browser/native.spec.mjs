// The built front end against the real native side: the headless driver
// (the application's services and dispatcher) behind a test bridge, signed
// in through a stand-in browser against the fake platform on loopback.
// Needs QV_DRIVER (the test build's quorvane-driver) and a Secret Service
// (run under scripts/with-secret-service).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import {
  expectAttribute,
  expectInPage,
  expectView,
  screenshot,
  expectValue,
  flow,
  waitUntil,
} from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';
const SCOPE = { accountId: ACCOUNT, shopId: SHOP };

const records = (count, first = 1) =>
  Array.from({ length: count }, (_, i) => ({ id: first + i, updated_at: `2024-03-0${1 + (i % 9)}T08:00:00Z` }));

describe('native workspace through the headless driver', { timeout: 110000 }, () => {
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
        resources: [manifestEntry('resources'), manifestEntry('shop'), manifestEntry('items'), manifestEntry('notes', ['items'])],
        records: { shop: [{ id: 101, name: 'North', title: 'North', updated_at: '2026-01-01T00:00:00Z' }], items: records(150), notes: records(3, 1000) },
      },
    });
    ({ side, page, sent, problems } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page);

  // The page's own commands, without the shell's window plumbing.
  const commands = () => sent.commands.filter((c) => !c.command.startsWith('plugin:'));
  const sentNamed = (name) => commands().filter((c) => c.command === name);
  const rail = (title) => page.locator('nav[aria-label="Activity"]').getByRole('button', { name: title, exact: true });
  const snapshot = async () => {
    const answer = await side.driver.call('get_sync_snapshot', { request: SCOPE });
    assert.ok('ok' in answer, JSON.stringify(answer));
    return answer.ok;
  };
  // Resolves once the page shows every resource row of the driver's
  // snapshot as complete and no run active.
  async function expectRunShownComplete(timeout = 60000) {
    const names = (await snapshot()).resources.map((r) => r.resource).sort();
    assert.ok(names.length > 0, 'the snapshot lists no resources');
    await expectInPage(
      page,
      'resource rows of the sync centre',
      () => {
        const rows = [...document.querySelectorAll('table[aria-label="Resources"] tr[data-resource]')];
        const status = document.querySelector('[data-run-status]')?.getAttribute('data-run-status');
        return JSON.stringify({
          resources: rows.map((r) => r.dataset.resource).sort(),
          notComplete: rows.filter((r) => r.dataset.state !== 'complete').map((r) => `${r.dataset.resource}=${r.dataset.state}`),
          syncing: status === 'syncing',
        });
      },
      undefined,
      JSON.stringify({ resources: names, notComplete: [], syncing: false }),
      { timeout },
    );
    return names;
  }

  step('starts at sign-in once auth_session finds no session', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    await expectAttribute(page, '#qv-root', 'data-source', '');
    await page.getByRole('heading', { level: 1, name: 'Sign in to Quorvane' }).waitFor();
    assert.equal(commands()[0]?.command, 'auth_session', JSON.stringify(commands()));
    // The demo is for the browser preview only.
    assert.equal(await page.getByRole('button', { name: 'Open demo workspace' }).count(), 0);
  });

  step('shows a refused sign-in with its message and the recent sign-in requests', async () => {
    // The platform refuses the first authorization code once.
    const refused = await side.platform.control('/__test/next-reply', {
      route: '/oauth/token',
      status: 400,
      body: JSON.stringify({ error: 'invalid_grant', error_description: 'The code was refused.' }),
      content_type: 'application/json',
    });
    assert.equal(refused.status, 200, refused.text);
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    const error = await side.driver.waitForEvent('quorvane-auth-error', { since: mark, timeout: 20000 });
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'error');
    await expectInPage(
      page,
      'alerts after the refused sign-in',
      (text) => [...document.querySelectorAll('[role="alert"]')].some((a) => a.textContent.includes(text)),
      error.message,
      true,
    );
    // The record is shown with its details, not only its message.
    await expectInPage(
      page,
      'alerts after the refused sign-in',
      (text) => [...document.querySelectorAll('[role="alert"]')].some((a) => a.textContent.includes(text)),
      `Stage: ${error.stage}`,
      true,
    );
    await waitUntil(() => sentNamed('auth_trace').length > 0, { what: 'auth_trace after the error' });
    await page.getByText('Recent sign-in requests').first().waitFor();
    await page.getByText('POST /oauth/token authorization_code').first().waitFor();
    await screenshot(page, 'native-sign-in-refused');
  });

  step('signs in through the browser and opens the shop of the platform', async () => {
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    await expectAttribute(page, '#qv-root', 'data-source', 'native');
    // One browser visit per attempt, the refused one included.
    assert.equal(side.openedUrls().length, 2, JSON.stringify(side.openedUrls()));
    assert.match(side.openedUrls()[1], /^https:\/\/127\.0\.0\.1:\d+\/oauth\/authorize\?/);

    await expectInPage(
      page,
      'shop switcher',
      () => {
        const text = document.querySelector('[aria-label="Switch shop"]')?.textContent.trim() ?? null;
        return text?.toLowerCase().includes('north') ? true : text;
      },
      undefined,
      true,
    );
    await expectView(page, 'Today');

    assert.equal(sentNamed('auth_begin').length, 2);
    assert.deepEqual(
      sentNamed('auth_bootstrap').map((c) => c.args),
      [{ maxPages: 250 }],
    );
    // Nothing the page must not call.
    assert.deepEqual(commands().filter((c) => ['app_health', 'read_runtime_config'].includes(c.command)), []);
    await screenshot(page, 'native-signed-in');
  });

  step('starts a sync on launch when the shop was never synced', async () => {
    await waitUntil(() => sentNamed('start_sync').length > 0, { what: 'a start_sync from the page' });
    const starts = sentNamed('start_sync').map((c) => c.args?.request ?? c.args);
    assert.equal(starts.length, 1, JSON.stringify(starts));
    assert.equal(starts[0].trigger, 'startup');
    assert.equal(starts[0].accountId, ACCOUNT);
    assert.equal(String(starts[0].shopId), SHOP);
    const completed = await side.driver.waitForEvent('sync://completed', { timeout: 30000 });
    assert.equal(completed.lastRun.trigger, 'startup');
  }, { prerequisite: false });

  step('runs Sync now to completion with one row per resource', async () => {
    await rail('Sync & activity').click();
    await expectView(page, 'Sync & activity');
    // A run still going (the launch sync) would refuse the manual start.
    await expectInPage(
      page,
      'run status before Sync now',
      () => {
        const status = document.querySelector('[data-run-status]')?.getAttribute('data-run-status') ?? null;
        return status === null || status === 'syncing' ? status : 'not syncing';
      },
      undefined,
      'not syncing',
      { timeout: 30000 },
    );

    const before = side.driver.events.length;
    await page.getByRole('button', { name: 'Sync now', exact: true }).click();
    const completed = await side.driver.waitForEvent('sync://completed', { since: before, timeout: 60000 });
    assert.equal(completed.lastRun.trigger, 'manual');
    assert.equal(completed.lastRun.status, 'succeeded');
    const manual = sentNamed('start_sync').at(-1);
    assert.equal((manual.args?.request ?? manual.args).trigger, 'manual');

    const shown = await expectRunShownComplete();
    assert.ok(shown.includes('items'), JSON.stringify(shown));
    await screenshot(page, 'native-sync-centre');
  });

  step('refuses Cancel sync while no run is active, sending nothing', async () => {
    await expectView(page, 'Sync & activity');
    await page.getByRole('button', { name: 'Cancel sync', exact: true }).click();
    await expectInPage(
      page,
      'alerts after Cancel sync',
      (text) => [...document.querySelectorAll('[role="alert"]')].some((a) => a.textContent.includes(text)),
      'There is no active sync run to cancel.',
      true,
    );
    assert.deepEqual(sentNamed('cancel_sync'), []);
  }, { prerequisite: false });

  step('cancels the running sync with its run id', async () => {
    await expectView(page, 'Sync & activity');
    // The items' first page is held back, so the run is still going when
    // the merchant cancels it.
    const held = await side.platform.control('/__test/sync/next-reply', {
      shop: SHOP,
      resource: 'items',
      delay_seconds: 20,
      json: { items: [], total: 0 },
    });
    assert.equal(held.status, 200, held.text);
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sync now', exact: true }).click();
    await expectAttribute(page, '[data-run-status]', 'data-run-status', 'syncing', { timeout: 10000 });
    const active = (await snapshot()).activeRun;
    assert.ok(active, 'the driver has no active run');

    await page.getByRole('button', { name: 'Cancel sync', exact: true }).click();
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], {
      since: mark,
      match: (payload) => payload?.lastRun?.id === active.id,
      timeout: 15000,
    });
    // Resources finished before the stop keep their pages; the run ends
    // with the cancellation's code and the held resource cancelled.
    assert.equal(ended.lastRun.errorCode, 'sync_cancelled', JSON.stringify(ended.lastRun));
    assert.equal(ended.resources.find((r) => r.resource === 'items')?.phase, 'cancelled');
    assert.deepEqual(
      sentNamed('cancel_sync').map((c) => c.args.request),
      [{ accountId: ACCOUNT, shopId: SHOP, runId: active.id }],
    );
    await expectInPage(
      page,
      'the sync centre after the cancellation',
      () =>
        JSON.stringify({
          syncing: document.querySelector('[data-run-status]')?.getAttribute('data-run-status') === 'syncing',
          items: document.querySelector('table[aria-label="Resources"] tr[data-resource="items"]')?.dataset.state === 'complete',
        }),
      undefined,
      JSON.stringify({ syncing: false, items: false }),
    );
  }, { prerequisite: false });

  step('saves the sync schedule from This device', async () => {
    await rail('Settings').click();
    await page.locator('nav[aria-label="Sections"]:visible').getByRole('button', { name: 'This device', exact: true }).click();
    const schedule = page.getByLabel('Sync schedule');
    await schedule.waitFor();
    // The driver's default schedule, as read back by the page.
    const shownSchedule = () => schedule.evaluate((s) => s.selectedOptions[0]?.textContent.trim() ?? null);
    await expectValue('schedule shown before editing', shownSchedule, 'Every 30 minutes');
    await schedule.selectOption({ label: 'Every hour' });
    await page.getByRole('button', { name: 'Apply changes', exact: true }).click();

    await waitUntil(() => sentNamed('update_sync_preferences').length > 0, { what: 'update_sync_preferences' });
    const saved = await waitUntil(
      async () => {
        const answer = await side.driver.call('get_sync_preferences', { request: SCOPE });
        return answer.ok?.intervalMinutes === 60 ? answer : false;
      },
      { what: 'the driver to hold a 60-minute schedule' },
    );
    assert.equal(saved.ok?.intervalMinutes, 60, JSON.stringify(saved));
    const update = sentNamed('update_sync_preferences');
    assert.equal(update.length, 1);
    assert.equal(update[0].args.request.intervalMinutes, 60);
    await screenshot(page, 'native-this-device');

    // Away and back: the screen reads the saved value again.
    await page.keyboard.press('Control+1');
    await expectView(page, 'Today');
    await rail('Settings').click();
    await page.locator('nav[aria-label="Sections"]:visible').getByRole('button', { name: 'This device', exact: true }).click();
    await schedule.waitFor();
    await expectValue('schedule shown after reopening', shownSchedule, 'Every hour');
  });

  step('restores the signed-in session on reload without a new sign-in', async () => {
    const mark = sent.commands.length;
    await page.reload();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    await expectAttribute(page, '#qv-root', 'data-source', 'native');
    const after = sent.commands.slice(mark).filter((c) => !c.command.startsWith('plugin:'));
    assert.equal(after[0]?.command, 'auth_session');
    assert.deepEqual(after.filter((c) => c.command === 'auth_begin'), []);
    assert.equal(side.openedUrls().length, 2);
  });

  it('threw no error in the page', () => {
    assert.deepEqual(problems.filter((p) => p.startsWith('page error')), []);
  });
});

// The Products view over the fake shop's catalog: the list, one product in
// the inspector and a change sent through the operation form, shown as
// syncing until the refresh it starts has finished.
describe('Products over the mirrored catalog', { timeout: 180000 }, () => {
  let native;
  let side;
  let page;
  let sent;
  let problems;

  before(async () => {
    // The catalog option adds the catalog resources and their records.
    native = await openNativeShop({
      shops: [{ id: SHOP, name: 'north', title: 'North', currency: 'EUR' }],
      syncData: {
        shop: SHOP,
        resources: [manifestEntry('resources'), manifestEntry('shop')],
        records: { shop: [{ id: 101, name: 'North', title: 'North', updated_at: '2026-01-01T00:00:00Z' }] },
        catalog: true,
      },
    });
    ({ side, page, sent, problems } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const sentNamed = (name) => sent.commands.filter((c) => c.command === name);
  const rail = (title) => page.locator('nav[aria-label="Activity"]').getByRole('button', { name: title, exact: true });
  const inspector = () => page.locator('aside[aria-label="Inspector"]');
  const request = (extra = {}) => ({ request: { expectedAccountId: ACCOUNT, shopId: SHOP, ...extra } });
  async function driverAnswer(command, args) {
    const answer = await side.driver.call(command, args);
    assert.ok('ok' in answer, `${command}: ${JSON.stringify(answer)}`);
    return answer.ok;
  }
  let launchRun;
  let firstPage;
  let chosen;

  step('signs in and syncs the shop at launch', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    launchRun = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 60000 });
    assert.equal(launchRun.lastRun.trigger, 'startup');
  });

  step('completes the catalog datasets in the launch sync', async () => {
    const phases = Object.fromEntries(launchRun.resources.map((r) => [r.resource, r.phase]));
    for (const resource of ['products', 'product-variants', 'categories']) {
      assert.equal(phases[resource], 'complete', `${resource}: ${JSON.stringify(launchRun.resources.find((r) => r.resource === resource))}`);
    }
  }, { prerequisite: false });

  step('lists the products of the local mirror in its order', async () => {
    firstPage = await driverAnswer('local_products', request({ limit: 200, offset: 0 }));
    assert.ok(firstPage.total > 0, 'the driver stores no products');
    await rail('Products').click();
    await expectView(page, 'Products');
    await page.locator('nav[aria-label="Sections"]:visible').getByRole('button', { name: 'Products', exact: true }).click();
    await expectInPage(page, 'product count', () => document.querySelector('main#qv-workspace .qv-view__count')?.textContent.trim() ?? null, undefined, `${firstPage.total} products`, { timeout: 30000 });
    const shownIds = await page.evaluate(() => [...document.querySelectorAll('table[aria-label="Products"] tbody tr')].map((r) => r.dataset.recordId));
    assert.ok(shownIds.length > 0);
    assert.deepEqual(shownIds, firstPage.items.slice(0, shownIds.length).map((p) => p.id));
    // Every page the client read was a full page of the paged read.
    assert.ok(sentNamed('local_products').every((c) => c.args.request.limit === 200), JSON.stringify(sentNamed('local_products').map((c) => c.args)));
    await screenshot(page, 'native-products-list');
  });

  step('opens a product with variants in the inspector from its stored detail', async () => {
    const shownIds = await page.evaluate(() => [...document.querySelectorAll('table[aria-label="Products"] tbody tr')].map((r) => r.dataset.recordId));
    chosen = firstPage.items.find((p) => shownIds.includes(p.id) && p.variantItems.length > 0) ?? firstPage.items.find((p) => shownIds.includes(p.id));
    const detail = (await driverAnswer('local_product_detail', request({ productId: chosen.id }))).product;
    assert.ok(detail, `no stored detail for product ${chosen.id}`);
    await page.locator(`table[aria-label="Products"] tr[data-record-id="${chosen.id}"]`).click();
    await inspector().getByRole('heading', { name: chosen.title, exact: true }).waitFor();
    await waitUntil(() => sentNamed('local_product_detail').some((c) => c.args.request.productId === chosen.id), { what: 'local_product_detail of the product' });
    await expectValue(
      'variants in the inspector',
      () => inspector().locator('[data-variant-id]').evaluateAll((rows) => rows.map((r) => r.dataset.variantId).join(',')),
      detail.variants.map((v) => v.id).join(','),
    );
    await screenshot(page, 'native-products-inspector');
  });

  step('sends an edit through the operation form and shows it syncing, then done', async () => {
    await inspector().getByRole('button', { name: 'Edit product', exact: true }).click();
    const form = inspector().locator('form[data-operation="product.edit"]');
    await form.waitFor();
    const title = `${chosen.title} (renamed)`;
    await form.locator('[data-field="body.title"] input').fill(title);
    // Choices the mirror could not fill in are made here.
    for (const [key, choice] of [['body.status', 'Open'], ['body.type', 'PHYSICAL']]) {
      const select = form.locator(`[data-field="${key}"] select`);
      if ((await select.inputValue()) === '') await select.selectOption(choice);
    }
    const replied = await side.platform.control('/__test/next-reply', {
      route: '/api/call',
      status: 200,
      body: JSON.stringify({ product: { id: Number(chosen.id), title, title_en: title, status: 'Open', updated_at: '2026-12-18T06:00:00Z' } }),
    });
    assert.equal(replied.status, 200, replied.text);
    // Every state the inspector shows for the change, in order.
    await page.evaluate(() => {
      window.__writeStates = [];
      const note = () => {
        const state = document.querySelector('aside[aria-label="Inspector"] [data-write-state]')?.dataset.writeState ?? null;
        if (state && window.__writeStates.at(-1) !== state) window.__writeStates.push(state);
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
    const mark = side.driver.events.length;
    await form.getByRole('button', { name: 'Send', exact: true }).click();

    await waitUntil(() => sentNamed('api_execute').length > 0, { what: 'api_execute from the form' });
    const execute = sentNamed('api_execute').at(-1).args.request;
    assert.equal(execute.operation, 'product.edit');
    assert.equal(String(execute.params.product_id), chosen.id);
    assert.equal(execute.body.title, title);
    const edit = await waitUntil(
      async () => {
        const calls = (await side.platform.control('/__test/calls')).json.requests;
        return calls.find((c) => c.method === 'PUT' && c.path === `/shops/${SHOP}/products/${chosen.id}/edit`) ?? false;
      },
      { what: 'the edit to reach the platform' },
    );
    assert.equal(edit.json.title, title);

    // The refresh syncs what the change touched, and only that.
    await waitUntil(() => sentNamed('start_sync').length > 1, { what: 'the refresh sync' });
    assert.deepEqual(sentNamed('start_sync').at(-1).args.request.resources, ['products']);
    await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 60000 });
    await expectAttribute(page, 'aside[aria-label="Inspector"] [data-write-state]', 'data-write-state', 'done', { timeout: 20000 });
    assert.deepEqual(await page.evaluate(() => window.__writeStates), ['syncing', 'done']);
    await screenshot(page, 'native-products-change-synced');
  }, { prerequisite: false });

  step('syncs just the catalog datasets from the view', async () => {
    const button = page.getByRole('button', { name: 'Sync products', exact: true });
    // The button waits while a run is going.
    await expectValue('Sync products enabled', () => button.isEnabled(), true, { timeout: 30000 });
    const starts = sentNamed('start_sync').length;
    const mark = side.driver.events.length;
    await button.click();
    await waitUntil(() => sentNamed('start_sync').length > starts, { what: 'start_sync from Sync products' });
    const started = sentNamed('start_sync').at(-1).args.request;
    assert.deepEqual([...started.resources].sort(), ['categories', 'product-data', 'product-variants', 'products', 'vendors']);
    assert.equal(started.trigger, 'manual');
    await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 60000 });
  });

  // ---- The product workbench over the stored workspace ----

  const TAB_ORDER = ['overview', 'profile', 'content', 'media', 'inventory', 'pricing', 'vendors', 'cross-sells', 'rating', 'outputs', 'buyer-form', 'analytics', 'orders'];
  // Where each stored section is drawn.
  const SECTION_TABS = {
    articles: 'content', extraPrices: 'pricing', crossSells: 'cross-sells', virtualInventory: 'inventory', subscriptionPrices: 'pricing',
    membershipContents: 'outputs', images: 'media', videos: 'media', ratings: 'rating',
  };
  const shownPanel = () => page.locator('[role="tabpanel"][data-panel]').getAttribute('data-panel');
  const shownState = (section) => {
    if (section.state !== 'ready') return section.state;
    return section.items.length > 0 ? 'ready' : 'empty';
  };

  step('opens the product in its workbench and walks its tabs over the stored workspace', async () => {
    const stored = await driverAnswer('local_product_workspace', request({ productId: chosen.id }));
    assert.ok(stored.workspace, `no stored workspace for product ${chosen.id}`);
    await page.locator(`table[aria-label="Products"] tr[data-record-id="${chosen.id}"]`).click();
    await inspector().getByRole('button', { name: 'Open workbench' }).click();
    await page.locator(`.qv-workbench[data-product-id="${chosen.id}"]`).waitFor();
    await waitUntil(() => sentNamed('local_product_workspace').some((c) => c.args.request.productId === chosen.id), { what: 'local_product_workspace of the product' });

    const tabs = page.getByRole('tablist', { name: 'Product workbench' });
    await tabs.locator('[data-tab="overview"]').focus();
    for (const id of TAB_ORDER.slice(1)) {
      await page.keyboard.press('ArrowRight');
      await expectValue('shown tab', shownPanel, id);
      for (const [key, tab] of Object.entries(SECTION_TABS)) {
        if (tab !== id) continue;
        await expectAttribute(page, `[data-section="${key}"]`, 'data-section-state', shownState(stored.workspace[key]));
      }
    }
    // The tabs fed by their own reads asked for this product.
    await waitUntil(() => sentNamed('local_product_media').some((c) => c.args.request.productId === chosen.id), { what: 'local_product_media' });
    await waitUntil(() => sentNamed('local_product_vendor_offers').length > 0, { what: 'local_product_vendor_offers' });
    // Vendors are named from the stored vendor list.
    await waitUntil(() => sentNamed('local_vendors').length > 0, { what: 'local_vendors' });
    await waitUntil(() => sentNamed('local_product_data_range').some((c) => c.args.request.productId === chosen.id), { what: 'local_product_data_range' });
    const range = sentNamed('local_product_data_range').at(-1).args.request;
    assert.ok(Date.parse(range.to) - Date.parse(range.from) <= 2880 * 3_600_000, JSON.stringify(range));
    await expectValue('read errors in the workbench', async () => JSON.stringify(await page.locator('.qv-workbench [role="alert"]').allTextContents()), '[]');
    await screenshot(page, 'native-workbench-analytics');
  });

  step('refreshes the product media on demand', async () => {
    await page.getByRole('tablist', { name: 'Product workbench' }).locator('[data-tab="media"]').click();
    const before = sentNamed('local_product_media').length;
    await page.locator('[data-refresh-media]').click();
    await waitUntil(() => sentNamed('refresh_product_media_cache').some((c) => c.args.request.productId === chosen.id), { what: 'refresh_product_media_cache' });
    // The stored copy is read again after the refresh.
    await waitUntil(() => sentNamed('local_product_media').length > before, { what: 'local_product_media after the refresh' });
    await expectValue('media alerts', async () => JSON.stringify(await page.locator('[data-section="media-copy"] [role="alert"]').allTextContents()), '[]');
    await expectInPage(page, 'refresh time', () => document.querySelector('[data-media-refreshed]')?.textContent.trim().startsWith('Refreshed'), undefined, true);
    await screenshot(page, 'native-workbench-media');
  }, { prerequisite: false });

  step('sends a workbench change and shows it syncing, then done', async () => {
    await page.getByRole('tablist', { name: 'Product workbench' }).locator('[data-tab="profile"]').click();
    await page.locator('[data-panel="profile"] [data-write="attributes-private"]').click();
    const form = page.getByRole('dialog', { name: 'Private attributes' }).locator('form[data-operation="product.attributes.private.save"]');
    await form.waitFor();
    await form.locator('[data-field="body.attributes"] textarea').fill('{"origin":"Darjeeling"}');
    const replied = await side.platform.control('/__test/next-reply', { route: '/api/call', status: 200, body: JSON.stringify({ success: true }) });
    assert.equal(replied.status, 200, replied.text);
    await page.evaluate(() => {
      // The product's earlier change may still show as done: only what this
      // change shows counts.
      const current = () => document.querySelector('.qv-workbench [data-write-state]')?.dataset.writeState ?? null;
      let last = current();
      window.__workbenchStates = [];
      const note = () => {
        const state = current();
        if (state && state !== last) window.__workbenchStates.push(state);
        last = state;
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
    const starts = sentNamed('start_sync').length;
    const mark = side.driver.events.length;
    await form.getByRole('button', { name: 'Send', exact: true }).click();

    await waitUntil(() => sentNamed('api_execute').some((c) => c.args.request.operation === 'product.attributes.private.save'), { what: 'api_execute of the change' });
    const execute = sentNamed('api_execute').at(-1).args.request;
    assert.equal(String(execute.params.product_id), chosen.id);
    assert.deepEqual(execute.body.attributes, { origin: 'Darjeeling' });
    // The dialog closes once the platform accepted the change.
    await expectValue('dialogs open', () => page.getByRole('dialog').count(), 0);
    await waitUntil(() => sentNamed('start_sync').length > starts, { what: 'the refresh sync' });
    assert.deepEqual(sentNamed('start_sync').at(-1).args.request.resources, ['products']);
    await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 60000 });
    await expectAttribute(page, '.qv-workbench [data-write-state]', 'data-write-state', 'done', { timeout: 20000 });
    assert.deepEqual(await page.evaluate(() => window.__workbenchStates), ['syncing', 'done']);
    await screenshot(page, 'native-workbench-change-synced');
  }, { prerequisite: false });

  it('threw no error in the page', () => {
    assert.deepEqual(problems.filter((p) => p.startsWith('page error')), []);
  });
});
