// The Customers view in a plain browser (no desktop bridge), over the demo
// workspace: the masked customer index paged a page at a time with its
// privacy notice, profiles with every field worded by its state (kept open
// while another view is shown), reviews with their reviewers and the avatar
// check, club tiers and questions, the Products view's read-only reviews,
// and every change refused before anything is sent.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { expectValue, expectView, flow, openBuiltPage, openDemoWorkspace, screenshot, sectionView } from './harness.mjs';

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

  step('keeps comments and contacts as not stored on this device', async () => {
    for (const name of ['Comments', 'Contacts']) {
      await openTab(name);
      await expectValue(`${name} state`, emptyState, 'not-kept');
      await page.getByText(`${name} are not stored on this device yet`).waitFor();
    }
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
