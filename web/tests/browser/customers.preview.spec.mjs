// The Customers view in a plain browser (no desktop bridge), over the demo
// workspace: the masked customer index paged a page at a time with its
// privacy notice, profiles with every field worded by its state (kept open
// while another view is shown), reviews with their reviewers and the avatar
// check, the review sources with their field states, club tiers and
// questions, the pulled comments and conversations with their filters,
// paging, comment context and threads, the Products view's read-only
// reviews, and every change refused before anything is sent.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { chooseShop, expectValue, expectView, flow, openBuiltPage, openDemoWorkspace, screenshot, sectionView } from './harness.mjs';

const DESKTOP_ONLY = 'This action is available only in the desktop application.';
const TABS = ['Customers', 'Club', 'Reviews', 'Comments', 'FAQ', 'Contacts'];
const FIRST_PAGE = ['3301', '3302', '3303', '3304', '3305', '3306', '3307', '3308', ...Array.from({ length: 12 }, (_, i) => String(3320 + i))];

describe('Customers view in the browser preview', { timeout: 90000 }, () => {
  let preview;
  let page;
  let blocked;
  let problems;

  before(async () => {
    preview = await openBuiltPage();
    ({ page, blocked, problems } = preview);
  });

  after(() => preview?.close());

  const step = flow(it, () => page);
  const { tablist, selectedTab, rowIds, inspector, emptyState, openTab } = sectionView(() => page, {
    tabs: 'Customers sections',
    panel: 'qv-customers-panel',
  });
  const count = () => page.locator('.qv-view__count').textContent();
  const profile = () => page.locator('[aria-label="Customer profile"]');
  const field = (key) => profile().locator(`dd[data-field="${key}"]`);
  const fieldState = (key) => field(key).getAttribute('data-field-state');
  const row = (id) => page.locator(`#qv-customers-panel tr[data-record-id="${id}"]`);

  async function refused(dialogName) {
    const dialog = page.getByRole('dialog', { name: dialogName });
    await dialog.getByRole('button', { name: /^(Send|Upload)$/ }).click();
    await dialog.getByText(DESKTOP_ONLY).waitFor();
    return dialog;
  }

  step('opens Customers with the masked index, a page at a time, and the privacy notice', async () => {
    await openDemoWorkspace(page);
    await page.keyboard.press('Control+4');
    await expectView(page, 'Customers');
    const names = await tablist().getByRole('tab').allTextContents();
    assert.deepEqual(names.map((n) => n.trim()), TABS);
    await expectValue('first page', rowIds, FIRST_PAGE.join(','));
    assert.equal(await count(), '30 customers');
    assert.equal(await row('3301').locator('[data-column="name"]').textContent(), 'M••• H•••');
    const notice = page.locator('[data-privacy-notice]');
    await notice.getByText('Buyer details stored masked on this device').waitFor();
    await screenshot(page, 'customers-list');
    await page.getByRole('button', { name: 'Next page' }).click();
    await expectValue('second page', rowIds, Array.from({ length: 10 }, (_, i) => String(3332 + i)).join(','));
    await page.getByRole('button', { name: 'Previous page' }).click();
    await expectValue('back on the first page', rowIds, FIRST_PAGE.join(','));
  });

  step('searches only the page on the screen', async () => {
    const search = page.getByRole('searchbox', { name: 'Search customers on this page' });
    await search.fill('gold');
    await expectValue('gold customers', rowIds, '3301');
    assert.equal(await count(), '1 of 20 on this page · 30 customers');
    await search.fill('zzz');
    await expectValue('no match', emptyState, 'no-match');
    await page.getByRole('button', { name: 'Clear search' }).click();
  });

  step('opens a profile with every field worded by its state, and keeps it open in another view', async () => {
    await row('3301').click();
    await inspector().getByRole('heading', { name: 'M••• H•••' }).waitFor();
    await inspector().locator('[data-open-profile]').click();
    await profile().waitFor();
    assert.equal(await profile().getAttribute('data-profile-state'), 'ready');
    assert.equal(await fieldState('name'), 'withheld');
    assert.match(await field('name').textContent(), /"Full customer details" is off/);
    assert.equal(await field('birthday').textContent(), '1988-04-12');
    assert.equal(await field('address.city').textContent(), 'Bergen');
    assert.equal(await field('billing').textContent(), 'Not set');
    assert.equal(await field('segments').textContent(), 'newsletter, tea club');
    await screenshot(page, 'customers-profile');

    await page.keyboard.press('Control+1');
    await expectView(page, 'Today');
    await page.keyboard.press('Control+4');
    await expectView(page, 'Customers');
    await profile().waitFor();
    assert.equal(await field('address.city').textContent(), 'Bergen');

    // Escape closes the profile and goes back to its row.
    await profile().locator('h2').click();
    await page.keyboard.press('Escape');
    await expectValue('profile closed', () => profile().count(), 0);
    await expectValue('focused row', () => page.evaluate(() => document.activeElement?.dataset.recordId ?? null), '3301');
  });

  step('opens profiles from the keyboard, with unreadable, missing and unopened records said as such', async () => {
    await row('3301').focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await profile().waitFor();
    assert.equal(await fieldState('birthday'), 'invalid');
    assert.equal(await field('birthday').textContent(), 'Stored in a form this app does not accept');
    assert.equal(await fieldState('billing'), 'missing');
    assert.equal(await field('billing').textContent(), 'Not in the stored record');
    await page.keyboard.press('Escape');

    for (const [id, state, sentence] of [
      ['3303', 'missing', /not stored on this device any more/],
      ['3304', 'unopened', /could not be opened on this device/],
    ]) {
      await row(id).dblclick();
      await expectValue(`profile state of ${id}`, () => profile().getAttribute('data-profile-state'), state);
      assert.match(await profile().locator('[data-profile-state-text]').textContent(), sentence);
      assert.equal(await profile().locator('dd[data-field]').count(), 0);
      await page.keyboard.press('Escape');
    }
    // A second Escape closes the inspector.
    await expectValue('inspector open', () => inspector().count(), 1);
    await page.locator('h1').first().click();
    await row('3304').focus();
    await page.keyboard.press('Escape');
    await expectValue('inspector closed', () => inspector().count(), 0);
  });

  step('refuses every profile change before anything is sent', async () => {
    await row('3301').dblclick();
    await profile().locator('[data-write="profile"]').click();
    const edit = page.getByRole('dialog', { name: 'Edit profile' });
    // Only what the stored profile knows is filled in; withheld details are not.
    assert.equal(await edit.locator('[data-field="body.birthday"] input').inputValue(), '1988-04-12');
    assert.equal(await edit.locator('[data-field="body.name"] input').inputValue(), '');
    await refused('Edit profile');
    await screenshot(page, 'customers-write-refused');
    await page.keyboard.press('Escape');
    for (const [id, name] of [['chips', 'Set chips'], ['ban', 'Ban or unban'], ['access', 'Change access']]) {
      await profile().locator(`[data-write="${id}"]`).click();
      await refused(name);
      await page.keyboard.press('Escape');
    }
    await page.keyboard.press('Escape');
  });

  step('lists reviews with their reviewers and the avatar check of a selected review', async () => {
    await openTab('Reviews');
    await expectValue('reviews', rowIds, '8801,8802,8803,8804,8805');
    assert.equal(await count(), '5 reviews · 1 unopened');
    await page.locator('[data-unopened]').getByText('1 stored review could not be opened on this device and is not listed.').waitFor();

    await row('8803').click();
    await inspector().locator('[data-avatar-text]').getByText(/unusual form/).waitFor();
    assert.equal(await inspector().locator('[data-avatar-state]').getAttribute('data-avatar-state'), 'true');
    await inspector().locator('[data-write="avatar-replace"]').click();
    await refused('Replace avatar');
    await page.keyboard.press('Escape');
    await screenshot(page, 'customers-review');

    await row('8804').click();
    await inspector().locator('[data-avatar-text]').getByText(/does not say clearly who wrote it/).waitFor();
    assert.equal(await inspector().locator('[data-write="avatar-replace"]').count(), 0);
    assert.equal(await inspector().locator('[data-open-customer]').count(), 0);
    await inspector().locator('[data-write="review-update"]').click();
    await refused('Moderate review');
    await page.keyboard.press('Escape');

    // The reviewer's customer opens in its profile.
    await row('8801').click();
    await inspector().locator('[data-open-customer]').click();
    await profile().waitFor();
    await expectValue('tab of the profile', selectedTab, 'Customers');
    await page.keyboard.press('Escape');
  });

  step('shows no stored club tiers honestly and still offers the tier changes', async () => {
    await openTab('Club');
    await expectValue('club state', emptyState, 'club-empty');
    await page.locator('[data-list-write="club-set"]').click();
    await refused('Set club tier');
    await page.keyboard.press('Escape');
  });

  step('lists the questions and refuses their changes', async () => {
    await openTab('FAQ');
    await expectValue('questions', rowIds, '501,502,503');
    assert.equal(await count(), '3 questions');
    await row('502').click();
    await inspector().getByRole('heading', { name: 'Can I return an opened tin?' }).waitFor();
    await inspector().locator('[data-write="faq-update"]').click();
    const edit = await refused('Edit question');
    assert.equal(await edit.locator('[data-field="path.faq_id"] input').inputValue(), '502');
    await page.keyboard.press('Escape');
    await page.locator('[data-list-write="faq-create"]').click();
    await refused('New question');
    await page.keyboard.press('Escape');
    await screenshot(page, 'customers-faq');
  });

  const filter = (name) => page.locator(`[data-filter="${name}"]`);
  const searchBox = (name) => page.getByRole('searchbox', { name });

  step('lists the pulled comments newest first, a page at a time, with the copy and what did not open', async () => {
    await openTab('Comments');
    await expectValue('comments', rowIds, '7120,7119,7118,7117,7116,7115,7114,7113,7112,7111,7110,7109,7108,7107,7126,7125,7105,7124,7104,7123');
    assert.equal(await count(), '26 comments');
    assert.match(await page.locator('[data-refreshed]').textContent(), /^Pulled /);
    assert.equal(await page.locator('[data-revision]').textContent(), 'Copy 14');
    await page.locator('[data-copy-note="unopened"]').getByText('1 saved comment could not be opened on this device and is not listed.').waitFor();
    await page.getByRole('button', { name: 'Next page' }).click();
    // Two comments written at the same time order by id; one without a time comes last.
    await expectValue('second page', rowIds, '7103,7122,7102,7121,7101,7106');
    await filter('sort').selectOption('oldest');
    await expectValue('oldest first, back on the first page', () => rowIds().then((ids) => ids.split(',').slice(0, 4).join(',')), '7106,7101,7121,7102');
    await filter('sort').selectOption('newest');
    await screenshot(page, 'customers-comments');
  });

  step('filters comments by state, review and search over the whole copy', async () => {
    await filter('state').selectOption('deleted');
    await expectValue('deleted', rowIds, '7113,7105,7121');
    assert.equal(await count(), '3 of 27 comments');
    await filter('review').selectOption('unreviewed');
    await expectValue('deleted and not reviewed', rowIds, '7121');
    await filter('state').selectOption('all');
    await filter('review').selectOption('all');
    await searchBox('Search comments').fill('  OOLONG ');
    await expectValue('search ignores case and blanks', rowIds, '7120,7114,7108,7126,7102');
    await searchBox('Search comments').fill('مریم');
    await expectValue('non-Latin search', rowIds, '7115,7107,7123');
    await searchBox('Search comments').fill('no such words');
    await expectValue('no match', emptyState, 'no-match');
    await page.getByRole('button', { name: 'Clear filters' }).click();
    await expectValue('all again', () => rowIds().then((ids) => ids.split(',')[0]), '7120');
  });

  step('opens a comment with its article and product, or without them when they are not known', async () => {
    await row('7116').click();
    const context = inspector().locator('[data-context-state]');
    await expectValue('context', () => context.getAttribute('data-context-state'), 'complete');
    assert.match(await context.locator('[data-context-article]').textContent(), /First flush Darjeeling/);
    assert.match(await context.locator('[data-context-product]').textContent(), /First flush Darjeeling, 100 g/);
    await screenshot(page, 'customers-comment');
    await row('7117').click();
    await expectValue('no context', () => inspector().locator('[data-context-state]').getAttribute('data-context-state'), 'none');
    await inspector().locator('[data-context-missing]').waitFor();
    // A deleted comment offers its restore, not a reply.
    await row('7113').click();
    await inspector().getByText('Comment #7113').waitFor();
    assert.equal(await inspector().locator('[data-write="comment-reply"]').count(), 0);
    await inspector().locator('[data-write="comment-restore"]').waitFor();
    await row('7118').click();
    await inspector().getByText('Comment #7118').waitFor();
    await inspector().locator('[data-write="comment-reply"]').click();
    const dialog = await refused('Reply');
    assert.equal(await dialog.locator('[data-field="path.comment_id"] input').inputValue(), '7118');
    await page.keyboard.press('Escape');
    for (const [id, name] of [['comment-review', 'Mark reviewed or not'], ['comment-delete', 'Delete comment']]) {
      await inspector().locator(`[data-write="${id}"]`).click();
      await refused(name);
      await page.keyboard.press('Escape');
    }
    // Pulling the copy again is the desktop's alone.
    await page.locator('[data-refresh-cache]').click();
    await page.locator('[data-refresh-error]').getByText(DESKTOP_ONLY).waitFor();
  });

  step('lists conversations by state and category and opens a thread from the keyboard', async () => {
    await openTab('Contacts');
    await expectValue('conversations', () => rowIds().then((ids) => ids.split(',').slice(0, 4).join(',')), '9218,9217,9216,9215');
    assert.equal(await count(), '24 conversations');
    assert.equal(await page.locator('[data-revision]').textContent(), 'Copy 9');
    for (const [state, ids] of [['waiting', '9218,9214,9206,9222,9202'], ['closed', '9215,9210,9205,9220']]) {
      await filter('state').selectOption(state);
      await expectValue(`${state} conversations`, rowIds, ids);
    }
    await filter('state').selectOption('all');
    await filter('category').fill('Wholesale');
    await filter('category').press('Enter');
    await expectValue('wholesale', rowIds, '9215,9211,9207,9223,9203,9219');
    await filter('category').fill('wholesale');
    await filter('category').press('Enter');
    await expectValue('category matches exactly', emptyState, 'no-match');
    await page.getByRole('button', { name: 'Clear filters' }).click();
    await expectValue('all conversations', () => rowIds().then((ids) => ids.split(',')[0]), '9218');

    // Keyboard: down to the third row, Space opens it in the inspector.
    await row('9218').focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press(' ');
    await inspector().getByText('Conversation #9216').waitFor();
    const thread = inspector().locator('[data-thread-state]');
    await expectValue('thread', () => thread.getAttribute('data-thread-state'), 'messages');
    const who = await thread.locator('li').evaluateAll((items) => items.map((li) => li.dataset.officer).join(','));
    assert.equal(who, 'false,true,false,true');
    await screenshot(page, 'customers-contact');
    await row('9204').click();
    await expectValue('empty thread', () => inspector().locator('[data-thread-state]').getAttribute('data-thread-state'), 'empty');
    for (const [id, name] of [['contact-reply', 'Reply'], ['contact-close', 'Close or reopen'], ['contact-delete', 'Delete conversation']]) {
      await inspector().locator(`[data-write="${id}"]`).click();
      await refused(name);
      await page.keyboard.press('Escape');
    }
    await row('9204').focus();
    await page.keyboard.press('Escape');
    await expectValue('inspector closed', () => inspector().count(), 0);
  });

  step('shows the review sources with their field states, and refuses an import made too soon', async () => {
    await openTab('Reviews');
    await page.locator('[data-pane="sources"]').click();
    const panel = page.locator('[data-sources-state]');
    await expectValue('sources', () => panel.getAttribute('data-sources-state'), 'rows');
    assert.equal(await count(), '6 sources');
    const source = (id) => page.locator(`li[data-source-id="${id}"]`);
    const cell = (id, key) => source(id).locator(`dd[data-field="${key}"]`);
    assert.equal(await cell('405', 'count').getAttribute('data-field-state'), 'missing');
    assert.equal((await cell('405', 'count').textContent()).trim(), 'Not in the saved copy');
    assert.equal((await cell('401', 'count').textContent()).trim(), '128');
    assert.equal(await page.locator('[data-can-import]').getAttribute('data-flag'), 'true');
    assert.equal(await page.locator('[data-can-connect]').getAttribute('data-flag'), 'null');
    assert.match(await page.locator('[data-can-connect]').textContent(), /could not confirm you own the shop/);
    // Imported a minute ago: refused here, with the reason.
    assert.equal(await source('402').locator('[data-write="source-import"]').isDisabled(), true);
    assert.match(await source('402').locator('[data-refusal="source-import"]').textContent(), /imported less than 5 minutes ago/);
    assert.equal(await source('402').locator('[data-write="source-check"]').isDisabled(), false);
    assert.match(await source('403').locator('[data-refusal="source-import"]').textContent(), /already running/);
    assert.match(await source('404').locator('[data-refusal="source-check"]').textContent(), /Only Google and Facebook/);
    await screenshot(page, 'customers-review-sources');
    await source('401').locator('[data-write="source-import"]').click();
    const dialog = await refused('Import reviews');
    assert.equal(await dialog.locator('[data-field="path.source_id"] input').inputValue(), '401');
    await page.keyboard.press('Escape');
    await source('402').locator('[data-write="source-check"]').click();
    await refused('Check connection');
    await page.keyboard.press('Escape');
    await page.locator('[data-sources-refresh]').click();
    await page.locator('[data-sources-refresh-error]').getByText(DESKTOP_ONLY).waitFor();
  });

  step('says what is missing in a shop that pulled nothing, and an incomplete source copy', async () => {
    await chooseShop(page, 'Northwind Ceramics');
    await expectValue('no sources pulled', () => page.locator('[data-sources-state]').getAttribute('data-sources-state'), 'unpulled');
    await openTab('Comments');
    await expectValue('comments not pulled', emptyState, 'unpulled');
    await openTab('Contacts');
    await expectValue('conversations not pulled', emptyState, 'unpulled');
    // The empty state offers the pull, which only the desktop can make.
    await page.locator('#qv-customers-panel [data-state="unpulled"]').getByRole('button', { name: 'Pull contacts' }).click();
    await page.locator('[data-refresh-error]').getByText(DESKTOP_ONLY).waitFor();
    await screenshot(page, 'customers-contacts-unpulled');
    await chooseShop(page, 'Atlas Cycle Works');
    await openTab('Reviews');
    await expectValue('incomplete copy', () => page.locator('[data-sources-state]').getAttribute('data-sources-state'), 'rows');
    await page.locator('[data-sources-note="invalid"]').waitFor();
    assert.equal(await page.locator('dd[data-field="count"]').getAttribute('data-field-state'), 'invalid');
    assert.match(await page.locator('[data-refusal="source-check"]').textContent(), /incomplete/);
    await page.locator('[data-pane="reviews"]').click();
    await chooseShop(page, 'Copperleaf Tea House');
  });

  step('lays the inbox out in a narrow window and right to left', async () => {
    await openTab('Contacts');
    await row('9216').click();
    await inspector().locator('[data-thread-state="messages"]').waitFor();
    await page.setViewportSize({ width: 720, height: 800 });
    const [main, aside] = await Promise.all([page.locator('main#qv-workspace').boundingBox(), inspector().boundingBox()]);
    assert.ok(aside.x + aside.width <= main.x + main.width + 1, 'the inspector runs past the workspace');
    await screenshot(page, 'customers-narrow-contact');
    await openTab('Reviews');
    await page.locator('[data-pane="sources"]').click();
    await expectValue('sources', () => page.locator('[data-sources-state]').getAttribute('data-sources-state'), 'rows');
    await screenshot(page, 'customers-narrow-sources');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'rtl'));
    await screenshot(page, 'customers-rtl-sources');
    await openTab('Contacts');
    await row('9216').click();
    await inspector().locator('[data-thread-state="messages"]').waitFor();
    await screenshot(page, 'customers-rtl-contact');
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'ltr'));
    await openTab('Reviews');
    await page.locator('[data-pane="reviews"]').click();
  });

  step("shows the same reviews, read only, in the Products view's reviews", async () => {
    await page.keyboard.press('Control+2');
    await expectView(page, 'Products');
    await page.locator('nav[aria-label="Sections"]').getByRole('button', { name: 'Reviews', exact: true }).click();
    const ids = () => page.evaluate(() => [...document.querySelectorAll('[data-product-reviews] tr[data-record-id]')].map((r) => r.dataset.recordId).join(','));
    await expectValue('product reviews', ids, '8801,8802,8803,8804,8805');
    await page.locator('[data-product-reviews] tr[data-record-id="8802"]').click();
    await inspector().locator('[data-review-body]').getByText('Good oolong, but the tin arrived dented.').waitFor();
    assert.equal(await inspector().locator('[data-write]').count(), 0);
    await screenshot(page, 'products-reviews');
  });

  step('sent nothing to a native side and raised no page errors', async () => {
    assert.equal(await page.evaluate(() => typeof window.__QUORVANE_IPC__), 'undefined');
    assert.deepEqual(blocked, []);
    assert.deepEqual(problems, []);
  });
});
