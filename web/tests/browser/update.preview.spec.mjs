// The About dialog's update panel in a plain browser (no desktop bridge):
// opened from the status bar with the keyboard, it says updating is for the
// desktop app and offers nothing; the status-bar indicator stays hidden;
// and the same in Persian, right to left.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { expectAttribute, expectInPage, expectValue, flow, openBuiltPage, openDemoWorkspace, screenshot } from './harness.mjs';

const ABOUT = '[role="dialog"][aria-labelledby="qv-about-title"]';
const PANEL = `${ABOUT} [data-update-panel]`;

describe('update panel in the browser preview', { timeout: 60000 }, () => {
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
  const panelLines = () =>
    page.evaluate((s) => [...document.querySelectorAll(`${s} [data-update-status] p`)].map((p) => p.textContent.trim()).join(' | '), PANEL);
  const panelButtons = () => page.locator(`${PANEL} button`).count();

  // Tab from the status bar's sync button until the About button has focus,
  // then press Enter: the dialog must open without a pointer.
  async function openAboutWithKeyboard() {
    await page.locator('footer[aria-label="Status bar"] button').first().focus();
    for (let i = 0; i < 12; i += 1) {
      const label = await page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
      if (label === 'About Quorvane') break;
      await page.keyboard.press('Tab');
    }
    await expectInPage(page, 'focused status-bar button', () => document.activeElement?.getAttribute('aria-label'), undefined, 'About Quorvane');
    await page.keyboard.press('Enter');
    await page.locator(ABOUT).waitFor();
  }

  async function closeAbout() {
    await page.keyboard.press('Escape');
    await page.locator(ABOUT).waitFor({ state: 'detached' });
    await expectInPage(page, 'focus back on the About button', () => document.activeElement?.getAttribute('aria-label'), undefined, 'About Quorvane');
  }

  step('opens About from the status bar with the keyboard and offers no update action', async () => {
    await openDemoWorkspace(page);
    assert.equal(await page.locator('[data-update-indicator]').count(), 0, 'no indicator without a known release');
    await openAboutWithKeyboard();
    await expectValue('update panel lines', panelLines, 'Updating is available only in the desktop app.');
    assert.equal(await panelButtons(), 0);
    await expectAttribute(page, `${PANEL} [data-update-status]`, 'aria-live', 'polite');
    await expectAttribute(page, `${PANEL} [data-update-panel-body]`, 'dir', 'ltr');
    // The focused Close button shows its focus ring.
    const ring = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    assert.notEqual(ring, 'none');
    await screenshot(page, 'update-preview-about');
    await closeAbout();
  });

  step('says the same in Persian, right to left', async () => {
    await page.evaluate(() => {
      document.documentElement.lang = 'fa';
      document.documentElement.dir = 'rtl';
    });
    await openAboutWithKeyboard();
    await expectValue('update panel lines', panelLines, 'به‌روزرسانی فقط در برنامهٔ دسکتاپ در دسترس است.');
    assert.equal(await panelButtons(), 0);
    await expectAttribute(page, `${PANEL} [data-update-panel-body]`, 'dir', 'rtl');
    await expectInPage(page, 'panel heading', (s) => document.querySelector(`${s} h3`)?.textContent, PANEL, 'به‌روزرسانی‌ها');
    // Right to left: the panel's text starts at the right edge of the dialog.
    const edges = await page.evaluate((s) => {
      const panel = document.querySelector(`${s} [data-update-status] p`).getBoundingClientRect();
      const dialog = document.querySelector(s).closest('[role="dialog"]').getBoundingClientRect();
      return { gapRight: Math.round(dialog.right - panel.right), gapLeft: Math.round(panel.left - dialog.left) };
    }, PANEL);
    assert.ok(edges.gapRight <= edges.gapLeft, JSON.stringify(edges));
    await screenshot(page, 'update-preview-about-rtl');
    await closeAbout();
  });

  step('reached nothing beyond loopback and raised no page errors', async () => {
    assert.deepEqual(blocked, []);
    assert.deepEqual(problems, []);
  }, { prerequisite: false });
});
