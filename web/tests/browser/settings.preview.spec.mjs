// The Settings view in a plain browser (no desktop bridge), over the demo
// workspace: the stored shop by sub-section, the theme editor with the
// shop-wide custom code and its refusal while custom codes are unsynced,
// the fonts and verification files with their pull time and paging, their
// upload dialogs (fields, focus kept inside, Escape), the staff with field
// states, kept while other sub-sections are open, and every change refused
// before anything is sent; narrow and right to left.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { chooseShop, expectValue, expectView, flow, openBuiltPage, openDemoWorkspace, screenshot } from './harness.mjs';

const DESKTOP_ONLY = 'This action is available only in the desktop application.';

describe('Settings view in the browser preview', { timeout: 90000 }, () => {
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
  const tabs = () => page.getByRole('tablist', { name: 'Settings sections' });
  const openTab = async (name) => {
    await tabs().getByRole('tab', { name, exact: true }).click();
    await expectValue(`open tab ${name}`, () => tabs().locator('[aria-selected="true"]').textContent().then((t) => t.trim()), name);
  };
  // Staff has no tab: it is reached from the sidebar (an overlay opened with
  // Ctrl+B in a narrow window), and so is any section after it.
  const sidebar = async (name) => {
    const nav = page.locator('nav[aria-label="Sections"]:visible');
    if (page.viewportSize().width <= 940 && (await nav.count()) === 0) {
      await page.evaluate(() => document.activeElement?.blur());
      await page.keyboard.press('Control+b');
    }
    await nav.getByRole('button', { name, exact: true }).click();
  };
  const fact = (key) => page.locator(`#qv-settings-panel dd[data-fact="${key}"]`).textContent();
  const rail = (title) => page.locator('nav[aria-label="Activity"]').getByRole('button', { name: new RegExp(`^${title}(, .+)?$`) });

  step('opens Settings on the stored shop', async () => {
    await openDemoWorkspace(page);
    await rail('Settings').click();
    await expectView(page, 'Settings');
    // Staff is reached from the sidebar only.
    assert.deepEqual((await tabs().getByRole('tab').allTextContents()).map((t) => t.trim()), [
      'General', 'Storefront', 'Domains', 'Menus', 'Languages & regions', 'Messaging', 'Access', 'Roles & API clients', 'This device', 'Advanced',
    ]);
    await openTab('General');
    await expectValue('shop title', () => fact('title'), 'Copperleaf Tea House');
    assert.equal(await fact('email'), 'hello@copperleaf-tea.example');
    await openTab('Languages & regions');
    assert.equal(await fact('countries'), 'NO, SE, DK, DE');
    await openTab('Advanced');
    assert.equal(await fact('capacity'), '1 GB');
    await screenshot(page, 'settings-advanced');
  });

  step('refuses every change before anything is sent', async () => {
    await openTab('General');
    await page.locator('[data-settings-write="edit"]').click();
    await expectValue('refusal', () => page.locator('[data-write-refusal]').textContent(), `Edit shop details: ${DESKTOP_ONLY}`);
    assert.equal(await page.getByRole('dialog').count(), 0);
    await openTab('Storefront');
    await page.locator('[data-theme-edit]').click();
    await expectValue('theme refusal', () => page.locator('[data-write-refusal]').textContent(), `Edit theme and custom code: ${DESKTOP_ONLY}`);
  });

  step('shows fonts with their pull time, and verification files a page at a time', async () => {
    await page.locator('[data-fonts-state="rows"]').waitFor();
    assert.match(await page.locator('[data-fonts-fetched]').textContent(), /^Pulled 2026-12-17 09:31 UTC$/);
    assert.equal(await page.locator('[data-font-id]').count(), 2);
    assert.equal(await page.locator('[data-fonts-quota]').textContent(), '2 of 10 fonts used · more can be added');
    await page.locator('[data-fonts-refresh]').click();
    await page.locator('[data-fonts-refresh-error]', { hasText: DESKTOP_ONLY }).waitFor();
    await screenshot(page, 'settings-storefront');

    await openTab('Access');
    await page.locator('[data-verifications-state="rows"]').waitFor();
    assert.equal(await page.locator('[data-verification-id]').count(), 20);
    assert.equal(await page.locator('[data-verifications-range]').textContent(), '1–20 of 23');
    await page.getByRole('navigation', { name: 'Verification file pages' }).getByRole('button', { name: 'Next' }).click();
    await expectValue('second page', () => page.locator('[data-verifications-range]').textContent(), '21–23 of 23');
    await page.getByLabel('Search verification files').fill('apple');
    await page.getByLabel('Search verification files').press('Enter');
    await expectValue('search result', () => page.locator('[data-verification-id]').count(), 1);
    await screenshot(page, 'settings-access');
  });

  step('opens the font and verification file uploads, keeps focus inside and refuses to send them', async () => {
    const dialog = () => page.getByRole('dialog');
    const focusInDialog = () => page.evaluate(() => Boolean(document.activeElement?.closest('[role="dialog"]')));
    // Tab and Shift+Tab past both ends of the dialog never leave it.
    const expectFocusKept = async () => {
      await expectValue('focus in the dialog on opening', focusInDialog, true);
      for (const key of [...Array(25).fill('Tab'), ...Array(25).fill('Shift+Tab')]) {
        await page.keyboard.press(key);
        assert.equal(await focusInDialog(), true, `focus left the dialog after ${key}`);
      }
    };
    const closeWithEscape = async (opener) => {
      await page.keyboard.press('Escape');
      await expectValue('dialogs after Escape', () => dialog().count(), 0);
      await expectValue('focus back on the opener', () => opener.evaluate((el) => el === document.activeElement), true);
    };

    await openTab('Storefront');
    await page.locator('[data-fonts-state="rows"]').waitFor();
    const add = page.locator('[data-font-add]');
    await add.click();
    await dialog().getByRole('heading', { name: 'Add font' }).waitFor();
    for (const label of ['Name', 'Fallback', 'Weight', 'Style', 'Font files']) {
      assert.equal(await dialog().getByLabel(label, { exact: false }).count(), 1, `field ${label}`);
    }
    assert.deepEqual(
      await dialog().locator('[data-field="fallback"] option').allTextContents(),
      ['sans-serif', 'serif', 'monospace', 'cursive', 'system-ui'],
    );
    assert.equal(await dialog().locator('[data-field="files"]').getAttribute('accept'), '.woff2,.woff,.ttf,.otf');
    await expectFocusKept();
    await dialog().getByLabel('Name').fill('Brand Sans');
    const files = dialog().locator('[data-field="files"]');
    await files.setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a font') });
    await dialog().locator('[data-face-choose-error]', { hasText: 'notes.txt: choose a WOFF2, WOFF, TTF or OTF font file.' }).waitFor();
    await files.setInputFiles({ name: 'Brand-Regular.woff2', mimeType: 'font/woff2', buffer: Buffer.from('wOF2 font bytes') });
    await expectValue('chosen files', () => dialog().locator('[data-new-file]').count(), 1);
    await dialog().locator('[data-face-add]').click();
    assert.equal(await dialog().locator('[data-face]').count(), 2);
    assert.equal(await dialog().locator('[data-face="1"] [data-field="style"]').inputValue(), 'italic');
    await dialog().locator('[data-font-upload-send]').click();
    await dialog().locator('[data-font-upload-refusal]', { hasText: DESKTOP_ONLY }).waitFor();
    await screenshot(page, 'settings-font-upload');
    await closeWithEscape(add);

    const replace = page.locator('[data-font-id="8101"] [data-font-replace]');
    await replace.click();
    await dialog().getByRole('heading', { name: 'Replace files' }).waitFor();
    assert.equal(await dialog().getByLabel('Name').inputValue(), 'Lora');
    assert.equal(await dialog().getByLabel('Fallback').inputValue(), 'serif');
    assert.deepEqual(await dialog().locator('[data-keep-file]').evaluateAll((boxes) => boxes.map((b) => [b.dataset.fileId, b.checked])), [
      ['81011', true],
      ['81012', true],
    ]);
    await expectFocusKept();
    await screenshot(page, 'settings-font-replace');
    await closeWithEscape(replace);

    await openTab('Access');
    await page.locator('[data-verifications-state="rows"]').waitFor();
    const upload = page.locator('[data-verification-add]');
    await upload.click();
    await dialog().getByRole('heading', { name: 'Upload verification file' }).waitFor();
    await expectFocusKept();
    await dialog().getByLabel('Domain').fill('pay.copperleaf-tea.example');
    await dialog().getByLabel('Association file', { exact: false }).setInputFiles({
      name: 'apple-developer-merchantid-domain-association', mimeType: 'application/octet-stream', buffer: Buffer.alloc(40000, 0x37),
    });
    await dialog().locator('[data-verification-file-error]', { hasText: 'is larger than 32 KiB.' }).waitFor();
    await dialog().locator('[data-verification-upload-send]').click();
    await dialog().locator('[data-verification-upload-refusal]', { hasText: DESKTOP_ONLY }).waitFor();
    await screenshot(page, 'settings-verification-upload');
    await closeWithEscape(upload);
  });

  step('shows the staff with field states and keeps it across sub-sections', async () => {
    await page.locator('nav[aria-label="Sections"]:visible').getByRole('button', { name: 'Staff', exact: true }).click();
    await page.locator('[data-staff-state="rows"]').waitFor();
    assert.equal(await page.locator('[data-staff-visibility]').textContent(), 'This account sees the whole staff: 4 members.');
    assert.equal(await page.locator('[data-staff-can-manage]').getAttribute('data-flag'), 'true');
    const unnamed = page.locator('[data-member-id="5504"] dd[data-field="name"]');
    assert.equal(await unnamed.getAttribute('data-field-state'), 'invalid');
    assert.equal(await unnamed.textContent(), 'Not in a form this app accepts');
    assert.equal(await page.locator('[data-invite-id="6601"]').count(), 1);
    await page.locator('h1').first().click();
    await page.keyboard.press('Control+f');
    await page.keyboard.type('ana');
    await expectValue('matching members', () => page.locator('[data-member-id]').count(), 1);
    await openTab('General');
    await page.locator('nav[aria-label="Sections"]:visible').getByRole('button', { name: 'Staff', exact: true }).click();
    // Kept alive: the search is still applied.
    await expectValue('members after coming back', () => page.locator('[data-member-id]').count(), 1);
    await page.locator('[data-member-id="5502"] [data-staff-write="remove"]').click();
    await page.locator('[data-staff-change="refused"]', { hasText: DESKTOP_ONLY }).waitFor();
    await screenshot(page, 'settings-staff');
  });

  step('says what is missing for a shop without custom codes or settings', async () => {
    await chooseShop(page, 'Northwind Ceramics');
    await openTab('Storefront');
    await page.locator('[data-custom-code-summary]', { hasText: 'Custom codes have not been synced' }).waitFor();
    await page.locator('[data-fonts-state="unpulled"]').waitFor();
    await sidebar('Staff');
    await page.locator('[data-staff-visibility][data-visibility="self"]').waitFor();
    await chooseShop(page, 'Atlas Cycle Works');
    await sidebar('General');
    await page.locator('#qv-settings-panel [data-state="unsynced"]').waitFor();
    await sidebar('Staff');
    await page.locator('[data-staff-state="unpulled"]').waitFor();
    await screenshot(page, 'settings-unpulled');
  });

  step('fits a narrow window and right to left', async () => {
    await chooseShop(page, 'Copperleaf Tea House');
    await page.setViewportSize({ width: 720, height: 800 });
    await openTab('Storefront');
    await page.locator('[data-fonts-state="rows"]').waitFor();
    await screenshot(page, 'settings-narrow-storefront');
    await sidebar('Staff');
    await page.locator('[data-staff-state="rows"]').waitFor();
    await screenshot(page, 'settings-narrow-staff');
    const overflow = await page.evaluate(() => document.querySelector('.qv-staff').scrollWidth - document.querySelector('.qv-staff').clientWidth);
    assert.ok(overflow <= 1, `staff overflows sideways by ${overflow}px`);
    await page.setViewportSize({ width: 1280, height: 800 });
    await sidebar('This device');
    await page.getByLabel('Layout direction').selectOption({ label: 'Right to left' });
    await openTab('Domains');
    await page.locator('[data-domains-state="rows"]').waitFor();
    await screenshot(page, 'settings-rtl-domains');
    await sidebar('Staff');
    await page.locator('[data-staff-state="rows"]').waitFor();
    await screenshot(page, 'settings-rtl-staff');
    await sidebar('This device');
    await page.getByLabel('Layout direction').selectOption({ label: 'Automatic' });
  }, { prerequisite: false });

  step('reached nothing beyond loopback and raised no page errors', async () => {
    assert.deepEqual(blocked.filter((url) => !/\.example\//.test(url)), []);
    assert.deepEqual(problems.filter((p) => !/net::ERR_BLOCKED_BY_CLIENT|Failed to load resource/.test(p)), []);
  }, { prerequisite: false });
});
