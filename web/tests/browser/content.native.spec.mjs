// The Content view against the real native side: the headless driver behind
// a test bridge, signed in through a stand-in browser against the fake
// platform, whose shop serves the content and extended-catalog records.
// Every list shows the rows the driver's own content read answers, a
// landing page opens its workbench, a popup previews its stored document,
// and a category change is sent and synced back. Needs QV_DRIVER and a Secret Service (run under
// scripts/with-secret-service).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { expectAttribute, expectValue, expectView, flow, screenshot, waitUntil } from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';

// The sections drawn as lists, with the words their count uses.
const LISTS = [
  ['pages', 'Landing pages', 'landing pages'],
  ['page-elements', 'Section library', 'sections'],
  ['shop-profiles', 'Legal', 'legal pages'],
  ['popups', 'Popups', 'popups'],
  ['blog-categories', 'Blog categories', 'blog categories'],
  ['menus', 'Menus', 'menus'],
];

describe('Content view through the headless driver', { timeout: 240000 }, () => {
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
        catalog: true,
        content: true,
      },
    });
    ({ side, page, sent, problems } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const sentNamed = (name) => sent.commands.filter((c) => c.command === name);
  const tab = (name) => page.locator('[role="tablist"][aria-label="Content sections"]').getByRole('tab', { name, exact: true });
  const rowCount = () => page.locator('#qv-content-panel tr[data-record-id]').count();
  const inspector = () => page.locator('aside[aria-label="Inspector"]');
  const countText = () => page.locator('.qv-view__count').textContent().catch(() => null);
  const emptyState = () => page.evaluate(() => document.querySelector('#qv-content-panel [data-state]')?.getAttribute('data-state') ?? null);

  async function driverTotal(kind) {
    const answer = await side.driver.call('local_content', {
      request: { expectedAccountId: ACCOUNT, shopId: SHOP, kind, limit: 1, offset: 0 },
    });
    assert.ok('ok' in answer, JSON.stringify(answer));
    return answer.ok.total;
  }

  step('signs in and mirrors the shop, content included', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    await expectAttribute(page, '#qv-root', 'data-source', 'native');
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 150000 });
    // The fixtures hold records the desktop must refuse, so the run ends
    // with warnings.
    assert.ok(['succeeded', 'partial'].includes(ended.lastRun?.status), JSON.stringify(ended.lastRun));
    assert.ok((await driverTotal('pages')) > 0, 'the launch sync stored no pages');
  });

  step('shows the stored rows of every content list', async () => {
    await page.keyboard.press('Control+7');
    await expectView(page, 'Content');
    for (const [kind, label, plural] of LISTS) {
      await tab(label).click();
      const total = await driverTotal(kind);
      if (total === 0) {
        await expectValue(`state of the empty ${kind} list`, async () => ['empty', 'unsynced'].includes(await emptyState()), true);
      } else {
        await expectValue(`count of ${kind}`, countText, `${total} ${plural}`, { timeout: 20000 });
        assert.equal(await rowCount(), Math.min(total, 20), kind);
      }
      await screenshot(page, `content-native-${kind}`);
    }
    assert.ok(sentNamed('local_content').length >= LISTS.length);
  });

  step('opens a landing page in its workbench', async () => {
    const first = (await side.driver.call('local_content', {
      request: { expectedAccountId: ACCOUNT, shopId: SHOP, kind: 'pages', limit: 1, offset: 0 },
    })).ok.items[0];
    await tab('Landing pages').click();
    await page.locator(`#qv-content-panel tr[data-record-id="${first.id}"]`).click();
    const workbench = page.locator('.qv-page-wb');
    await workbench.waitFor({ timeout: 20000 });
    assert.equal(await workbench.locator('[data-page-heading]').textContent(), `PAGE · #${first.id}`);
    await expectValue('workbench title', () => workbench.getByRole('heading', { level: 2 }).textContent(), first.title, { timeout: 20000 });
    assert.equal(await inspector().count(), 0);
    await screenshot(page, 'content-native-page-workbench');
    await workbench.getByRole('button', { name: 'Back to landing pages' }).click();
  });

  step('opens a popup and previews its stored document', async () => {
    await tab('Popups').click();
    await page.locator('#qv-content-panel tr[data-record-id]').first().click();
    await expectValue('popup document state', () => inspector().locator('[data-document-state]').getAttribute('data-document-state'), 'ready', { timeout: 20000 });
    const read = sentNamed('local_popup_document').at(-1);
    assert.equal(read.args.request.shopId, SHOP);
    assert.ok(await inspector().locator('[data-outline] li').count() > 0, 'no sections in the outline');
    assert.match(await inspector().locator('[data-outline]').textContent(), /Hello/);
    assert.equal(await inspector().locator('img, script, iframe').count(), 0);
    await screenshot(page, 'content-native-popup-preview');
  });

  step('shows a menu\'s stored entries', async () => {
    await tab('Menus').click();
    await page.locator('#qv-content-panel tr[data-record-id]').first().click();
    await expectValue('menu document state', () => inspector().locator('[data-document-state]').getAttribute('data-document-state'), 'ready', { timeout: 20000 });
    await inspector().locator('.qv-content-doc__menu li', { hasText: 'Home' }).first().waitFor();
    assert.equal(sentNamed('local_canonical_document').at(-1).args.request.resource, 'menus');
    await screenshot(page, 'content-native-menu');
  });

  step('renames a blog category and syncs the change back', async () => {
    await tab('Blog categories').click();
    await page.locator('#qv-content-panel tr[data-record-id]').first().click();
    await inspector().locator('[data-write="update"]').click();
    const dialog = page.getByRole('dialog', { name: 'Edit category' });
    const name = dialog.locator('[data-field="body.category"] input');
    await name.fill('Renamed category');
    const description = dialog.locator('[data-field="body.description"] textarea');
    if ((await description.inputValue()).trim() === '') await description.fill('Renamed from the desktop.');
    const mark = side.driver.events.length;
    await dialog.getByRole('button', { name: 'Send' }).click();
    await waitUntil(() => sentNamed('api_execute').length > 0, { what: 'api_execute of the change' });
    const execute = sentNamed('api_execute').at(-1).args.request;
    assert.equal(execute.operation, 'shop.blog-category.update');
    assert.equal(execute.body.category, 'Renamed category');
    await expectValue('write state', () => inspector().locator('[data-write-state]').getAttribute('data-write-state').catch(() => null), 'syncing', { timeout: 20000 })
      .catch(() => {}); // a quick run may already be done
    await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 60000 });
    await expectValue('write state after the run', () => inspector().locator('[data-write-state]').getAttribute('data-write-state'), 'done', { timeout: 20000 });
    const start = sentNamed('start_sync').at(-1).args.request ?? sentNamed('start_sync').at(-1).args;
    assert.deepEqual(start.resources, ['blog-categories']);
    await screenshot(page, 'content-native-write-done');
  });

  step('raised no page errors', async () => {
    assert.deepEqual(problems, []);
  });
});
