// The blog articles pane against the real native side: the fake platform's
// content (pages, blog categories, shop blogs, articles and their tags) is
// synced by the headless driver, an article is opened in the rich editor,
// its title, body and tags are changed and sent, and the synced mirror
// brings the new text back into the editor.
// Needs QV_DRIVER (the test build's quorvane-driver) and a Secret Service
// (run under scripts/with-secret-service).

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import {
  expectAttribute,
  expectInPage,
  expectValue,
  flow,
  screenshot,
} from './harness.mjs';

const ACCOUNT = '42';
const SHOP = '101';
const ARTICLE = '900';
const PANE = 'section.qv-blog-pane';
const EDITOR = '.qv-blog-editor';
const NEW_TITLE = 'Post 0, edited in the desktop';
const ADDED = 'A sentence added in the rich editor.';

describe('blog articles over the mirrored content', { timeout: 240000 }, () => {
  let native;
  let side;
  let page;
  let sent;
  let problems;

  before(async () => {
    // The content option adds the content resources and their records.
    native = await openNativeShop({
      shops: [{ id: SHOP, name: 'north', title: 'North', currency: 'EUR' }],
      syncData: {
        shop: SHOP,
        resources: [manifestEntry('resources'), manifestEntry('shop')],
        records: { shop: [{ id: 101, name: 'North', title: 'North', updated_at: '2026-01-01T00:00:00Z' }] },
        content: true,
      },
    });
    ({ side, page, sent, problems } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const sentNamed = (name) => sent.commands.filter((c) => c.command === name);
  const rail = (title) => page.locator('nav[aria-label="Activity"]').getByRole('button', { name: title, exact: true });
  const request = (extra = {}) => ({ request: { expectedAccountId: ACCOUNT, shopId: SHOP, ...extra } });
  async function driverAnswer(command, args) {
    const answer = await side.driver.call(command, args);
    assert.ok('ok' in answer, `${command}: ${JSON.stringify(answer)}`);
    return answer.ok;
  }
  const row = (id) => page.locator(`${PANE} tr[data-record-id="${id}"]`);
  const richDoc = () => page.locator(`${EDITOR} .qv-rte__doc`);
  const mode = () => page.locator(EDITOR).getAttribute('data-editor-mode');
  let launchRun;

  step('signs in and syncs the shop\'s content at launch', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    launchRun = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 90000 });
    const phases = Object.fromEntries(launchRun.resources.map((r) => [r.resource, r.phase]));
    for (const resource of ['blogs', 'shop-blogs', 'blog-categories', 'blog-article-tags']) {
      assert.equal(phases[resource], 'complete', `${resource}: ${JSON.stringify(launchRun.resources.find((r) => r.resource === resource))}`);
    }
  });

  step('lists the stored blog articles', async () => {
    const stored = await driverAnswer('local_content', request({ kind: 'blogs', limit: 200, offset: 0 }));
    assert.ok(stored.total > 0, 'the driver stores no articles');
    await rail('Content').click();
    await page.locator('[role="tab"][data-tab="blogs"]').click();
    await expectInPage(page, 'article count', () => document.querySelector('[data-blog-count]')?.textContent.trim() ?? null, undefined,
      `${stored.total} articles`, { timeout: 30000 });
    const shown = await page.evaluate(() => [...document.querySelectorAll('section.qv-blog-pane tbody tr')].map((r) => r.dataset.recordId));
    assert.deepEqual(shown, stored.items.slice(0, shown.length).map((a) => String(a.id)));
    // Drafts and private articles are listed without their public texts.
    const hidden = stored.items.find((a) => !a.contentAvailable);
    assert.ok(hidden, 'no withheld article is stored');
    assert.match(await row(hidden.id).innerText(), /not public/);
    assert.ok(sentNamed('local_content').every((c) => c.args.request.kind !== 'blogs' || c.args.request.limit === 200));
    await screenshot(page, 'blog-native-list');
  });

  step('opens an article in the rich editor', async () => {
    await row(ARTICLE).click();
    await page.locator(`${PANE} [data-open-article]`).click();
    await page.locator(`${EDITOR}[data-article-id="${ARTICLE}"]`).waitFor();
    await expectValue('editor mode', mode, 'rich', { timeout: 20000 });
    await richDoc().getByText('Body of post 0.').waitFor();
    assert.equal(await page.locator(`${EDITOR} input[name="title"]`).inputValue(), 'Post 0');
    assert.equal(await page.locator(`${EDITOR} button[data-save]`).isDisabled(), true);
  });

  step('sends a changed title and body, then syncs and shows them', async () => {
    await page.locator(`${EDITOR} input[name="title"]`).fill(NEW_TITLE);
    await richDoc().click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(` ${ADDED}`);
    await page.locator(`${EDITOR} [data-body-changed]`).waitFor();
    const mark = side.driver.events.length;
    await page.locator(`${EDITOR} button[data-save]`).click();
    await expectInPage(page, 'outcome', () => document.querySelector('[data-outcome]')?.textContent.trim() ?? null, undefined,
      'Quorvane accepted the change.', { timeout: 30000 });

    const writes = sentNamed('api_execute').map((c) => c.args.request);
    const update = writes.find((r) => r.operation === 'shop.blog.update');
    assert.ok(update, JSON.stringify(writes.map((r) => r.operation)));
    assert.equal(update.body.article_id, ARTICLE);
    assert.equal(update.body.title, NEW_TITLE);
    assert.match(update.body.body, new RegExp(`^<p>Body of post 0\\. Indented line\\. ${ADDED}</p>$`));
    assert.equal(typeof update.body.faqs_json, 'string');
    assert.equal(writes.filter((r) => r.operation !== 'shop.blog.update').length, 0, 'only the article was sent');

    await page.locator(`${EDITOR} [data-write-state="syncing"], ${EDITOR} [data-write-state="done"]`).first().waitFor();
    await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 60000 });
    await page.locator(`${EDITOR} [data-write-state="done"]`).waitFor({ timeout: 30000 });

    // The mirror holds the new texts, and the editor shows them again.
    const stored = await driverAnswer('local_blog_document', request({ articleId: ARTICLE }));
    assert.equal(stored.state, 'ready');
    assert.equal(stored.document.title, NEW_TITLE);
    assert.equal(stored.document.body, update.body.body);
    await expectValue('title after sync', () => page.locator(`${EDITOR} input[name="title"]`).inputValue(), NEW_TITLE, { timeout: 20000 });
    await expectValue('editor mode after sync', mode, 'rich');
    await richDoc().getByText(ADDED).waitFor();
    // The editor takes the synced document once its read comes back.
    await expectValue('save once the synced article is read', () => page.locator(`${EDITOR} button[data-save]`).isDisabled(), true, { timeout: 20000 });
    await screenshot(page, 'blog-native-after-sync');
  });

  step('replaces the article\'s tags and shows them after the sync', async () => {
    const stored = await driverAnswer('local_blog_tags', request({ articleId: ARTICLE }));
    assert.equal(stored.state, 'ready', `the stored tags cannot be edited: ${JSON.stringify(stored)}`);
    const tags = page.locator(`${EDITOR} textarea[name="tags"]`);
    await expectValue('stored tags', () => tags.inputValue(), stored.tags.map((t) => t.tag).join('\n'));
    await tags.fill('green tea\nfirst flush');
    const mark = side.driver.events.length;
    const before = sentNamed('api_execute').length;
    await page.locator(`${EDITOR} button[data-save]`).click();
    await expectInPage(page, 'outcome', () => document.querySelector('[data-outcome]')?.textContent.trim() ?? null, undefined,
      'Quorvane accepted the change.', { timeout: 30000 });
    const writes = sentNamed('api_execute').slice(before).map((c) => c.args.request);
    assert.deepEqual(writes.map((r) => [r.operation, r.params, r.body]),
      [['shop.blog.tags.replace', { shop_id: SHOP, article_id: ARTICLE }, { tags: ['green tea', 'first flush'] }]]);
    await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 60000 });
    await page.locator(`${EDITOR} [data-write-state="done"]`).waitFor({ timeout: 30000 });
    await expectValue('tags after sync', () => tags.inputValue(), 'green tea\nfirst flush', { timeout: 20000 });
  }, { prerequisite: false });

  step('shows the new title in the list', async () => {
    const stored = await driverAnswer('local_content', request({ kind: 'blogs', limit: 200, offset: 0 }));
    const listed = stored.items.filter((a) => String(a.id) === ARTICLE);
    assert.deepEqual(listed.map((a) => a.title), [NEW_TITLE], 'the stored article list holds the article once, with its new title');
    await page.getByRole('button', { name: 'Back to blog articles' }).click();
    // Leaving asks while the editor still counts a change. Right after the
    // tag sync it sometimes still does while it takes the synced copy back;
    // what was sent is on the platform and in the mirror, so discard.
    const question = page.getByRole('dialog', { name: 'Unsaved changes' });
    const shown = row(ARTICLE).getByText(NEW_TITLE);
    await Promise.race([
      shown.waitFor({ timeout: 20000 }),
      question.waitFor({ timeout: 20000 }).then(() => question.getByRole('button', { name: 'Discard changes' }).click()),
    ]);
    await shown.waitFor({ timeout: 20000 });
  }, { prerequisite: false });

  step('raised no page errors', async () => {
    assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
  }, { prerequisite: false });
});
