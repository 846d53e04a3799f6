// The Marketing view in a plain browser (no desktop bridge), over the demo
// workspace: campaigns with their funnel chart and landing page, affiliate
// partners from the pulled copy, e-mail sends with the body editor and the
// one that could not be opened, the audience searched and sorted with its
// sources' keys shown only on demand, funnels, every change and pull
// refused before anything is sent, and a shop that never pulled its copies.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { chooseShop, expectValue, expectView, flow, openBuiltPage, openDemoWorkspace, screenshot, sectionView } from './harness.mjs';

const DESKTOP_ONLY = 'This action is available only in the desktop application.';
const TABS = ['Campaigns', 'Affiliates', 'Emails', 'Audience', 'Funnels'];

describe('Marketing view in the browser preview', { timeout: 90000 }, () => {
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
  const { tablist, rowIds, inspector, emptyState, openTab } = sectionView(() => page, {
    tabs: 'Marketing sections',
    panel: 'qv-marketing-panel',
  });
  const count = () => page.locator('.qv-view__count').textContent();
  const row = (id) => page.locator(`#qv-marketing-panel tr[data-record-id="${id}"]`);
  // The funnel's stage names the chart draws where they do not belong:
  // clipped by its edge or past its zero line into the bars.
  const funnelLabelsOutOfPlace = () => page.evaluate(() => {
    const funnel = document.querySelector('aside[aria-label="Inspector"] [data-funnel]');
    const svg = funnel?.querySelector('[data-chart] svg');
    if (!svg) return 'no chart';
    const box = svg.getBoundingClientRect();
    const texts = [...svg.querySelectorAll('text')];
    const zero = texts.find((t) => t.textContent.trim() === '0')?.getBoundingClientRect();
    if (!zero) return 'no zero line';
    const axis = zero.left + zero.width / 2;
    return [...funnel.querySelectorAll('.qv-marketing-funnel li span')].map((s) => s.textContent.trim()).map((name) => {
      const label = texts.find((t) => t.textContent.trim() === name)?.getBoundingClientRect();
      if (!label) return `${name}: not drawn`;
      return label.left >= box.left - 1 && label.right <= axis + 1 ? null : `${name}: ${Math.round(label.left)}-${Math.round(label.right)}`;
    }).filter(Boolean).join('; ');
  });
  const names = () => page.locator('#qv-marketing-panel tbody tr td:first-child').allTextContents().then((list) => list.join('|'));

  step('shows campaigns with their funnel and landing page', async () => {
    await openDemoWorkspace(page);
    await page.keyboard.press('Control+6');
    await expectView(page, 'Marketing');
    const tabs = await tablist().getByRole('tab').allTextContents();
    assert.deepEqual(tabs.map((n) => n.trim()), TABS);
    await openTab('Campaigns');
    await expectValue('campaigns', rowIds, '2701,2702');
    await row('2701').click();
    await inspector().locator('[data-funnel] [data-chart] svg').waitFor();
    assert.match(await inspector().locator('[data-funnel] ol').textContent(), /Sessions\s*4210.*Orders\s*88/s);
    await inspector().locator('[data-landing-page]').getByText('Spring harvest 2026').waitFor();
    await screenshot(page, 'marketing-campaign-funnel');
    await inspector().locator('[data-write="update"]').click();
    const edit = page.getByRole('dialog', { name: 'Edit campaign' });
    await edit.getByRole('button', { name: 'Send' }).click();
    await edit.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
  });

  step('lists affiliate partners from the pulled copy, with orders and payouts', async () => {
    await openTab('Affiliates');
    await expectValue('partners', rowIds, '7301,7302,7303');
    assert.equal(await count(), '3 partners');
    assert.match(await page.locator('[data-refreshed]').textContent(), /^Pulled /);
    assert.match(await row('7302').textContent(), /5 % \+ 2\.00 EUR/);
    await row('7301').click();
    await inspector().getByRole('region', { name: 'Orders and payouts' }).waitFor();
    await inspector().locator('[data-write="payments"]').click();
    const payouts = page.getByRole('dialog', { name: 'Payouts' });
    assert.equal(await payouts.locator('[data-field="path.affiliate_id"] input').inputValue(), '7301');
    await payouts.getByRole('button', { name: 'Send' }).click();
    await payouts.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
    // Pulling again needs the desktop.
    await page.locator('[data-refresh-cache]').click();
    await page.locator('[data-refresh-error]').getByText(DESKTOP_ONLY).waitFor();
    await screenshot(page, 'marketing-affiliates');
  });

  step('notes the e-mail that could not be opened and edits a body in the rich-text editor', async () => {
    await openTab('Emails');
    await expectValue('e-mails', rowIds, '7401,7402,7403');
    await page.locator('[data-unopened]').getByText('1 e-mail could not be opened on this device.').waitFor();
    await row('7401').click();
    await inspector().locator('[data-write="update"]').click();
    const edit = page.getByRole('dialog', { name: 'Edit e-mail' });
    const body = edit.getByRole('textbox', { name: 'E-mail body' });
    await body.getByText('Fresh from the gardens this week.').waitFor();
    await body.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' Order by Friday.');
    await screenshot(page, 'marketing-email-body');
    await edit.locator('[data-body-next]').click();
    // The editor's step is gone; the keyboard stays with the dialog.
    await expectValue('focus after the body step', () => page.evaluate(() => document.activeElement?.closest('[role="dialog"]') != null), true);
    assert.match(await edit.locator('[data-field="body.body"] textarea').inputValue(), /Order by Friday\./);
    assert.equal(await edit.locator('[data-field="body.subject"] input').inputValue(), 'The first flush has arrived');
    await edit.getByRole('button', { name: 'Send' }).click();
    await edit.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
  });

  step('searches and sorts the audience and shows a source key only on demand', async () => {
    await openTab('Audience');
    await expectValue('audience count', count, '25 people');
    const keys = page.locator('[data-sources] [data-access-key]');
    assert.deepEqual(await keys.allTextContents(), ['••••••••••••', '••••••••••••']);
    await page.locator('[data-source-id="7501"] [data-show-key]').click();
    assert.equal(await keys.first().textContent(), 'sk_demo_7d1f2c9a8b');
    await page.locator('[data-source-id="7501"] [data-show-key]').click();
    assert.equal(await keys.first().textContent(), '••••••••••••');

    await page.getByRole('searchbox', { name: 'Search the audience' }).fill('HOLT');
    await expectValue('matching count', count, '5 of 25 people');
    // Exporting is the desktop's: the preview refuses it in the list's own alert.
    await page.locator('[data-export-audience]').click();
    await expectValue('export refusal', () => page.locator('#qv-marketing-panel [data-export-error]').textContent(),
      'Exporting is available only in the desktop application.');
    await page.locator('[data-audience-sort]').selectOption('id');
    await page.locator('[data-audience-desc]').uncheck();
    await expectValue('Holts by id', rowIds, '8001,8006,8011,8016,8021');
    await page.locator('[data-audience-desc]').check();
    await expectValue('Holts by id, last first', rowIds, '8021,8016,8011,8006,8001');
    await page.getByRole('searchbox', { name: 'Search the audience' }).fill('');
    await page.locator('[data-audience-sort]').selectOption('name');
    await page.locator('[data-audience-desc]').uncheck();
    // Equal names keep the copy's order; an accented name sorts by its
    // bytes, after every plain letter.
    const firstTwo = () => rowIds().then((ids) => ids.split(',').slice(0, 2).join(','));
    await expectValue('first by name', firstTwo, '8008,8018');
    assert.match(await names(), /^Aiko Brandt\|Aiko Brandt\|/);
    // Descending reverses the whole sorted list: the later of equal names
    // comes first, and the accented name is last of all ascending.
    await page.locator('[data-audience-desc]').check();
    await expectValue('last by name', firstTwo, '8016,8006');
    assert.match(await names(), /^Élodie Holt\|Élodie Holt\|Zeynep Anand/);
    await screenshot(page, 'marketing-audience');
    await page.getByRole('searchbox', { name: 'Search the audience' }).fill('nobody at all');
    await expectValue('no match', emptyState, 'no-match');
    await page.getByRole('searchbox', { name: 'Search the audience' }).fill('');
  });

  step('asks Quorvane about funnels only from the desktop', async () => {
    await openTab('Funnels');
    await page.locator('[data-list-write="count"]').click();
    const dialog = page.getByRole('dialog', { name: 'Count who is left' });
    await dialog.getByRole('button', { name: 'Send' }).click();
    await dialog.getByText(DESKTOP_ONLY).waitFor();
    await page.keyboard.press('Escape');
  });

  step('shows copies a shop never pulled', async () => {
    await chooseShop(page, 'Northwind Ceramics');
    await openTab('Affiliates');
    await expectValue('never pulled partners', emptyState, 'unpulled');
    assert.equal(await page.locator('[data-refreshed]').textContent(), 'Never pulled');
    await openTab('Audience');
    await expectValue('never pulled audience', emptyState, 'unpulled');
    await screenshot(page, 'marketing-audience-unpulled');
    await openTab('Emails');
    await expectValue('no e-mails', emptyState, 'empty');
    await chooseShop(page, 'Copperleaf Tea House');
  });

  step('lays the view out in a narrow window and right to left', async () => {
    await openTab('Affiliates');
    await row('7301').click();
    await inspector().waitFor();
    await page.setViewportSize({ width: 720, height: 800 });
    const [main, aside] = await Promise.all([page.locator('main#qv-workspace').boundingBox(), inspector().boundingBox()]);
    assert.ok(aside.x + aside.width <= main.x + main.width + 1, 'the inspector runs past the workspace');
    await screenshot(page, 'marketing-narrow');
    await openTab('Audience');
    await screenshot(page, 'marketing-narrow-audience');
    await page.setViewportSize({ width: 1280, height: 800 });
    // The funnel's stage names stay inside the chart, before its zero line,
    // in either direction.
    await openTab('Campaigns');
    for (const dir of ['ltr', 'rtl']) {
      await page.evaluate((value) => document.documentElement.setAttribute('dir', value), dir);
      await row('2701').click();
      await inspector().locator('[data-funnel] [data-chart] svg').waitFor();
      await expectValue(`funnel labels, ${dir}`, funnelLabelsOutOfPlace, '');
    }
    await screenshot(page, 'marketing-rtl');
    await openTab('Audience');
    await screenshot(page, 'marketing-rtl-audience');
    await page.evaluate(() => document.documentElement.setAttribute('dir', 'ltr'));
  });

  step('sent nothing to a native side and raised no page errors', async () => {
    assert.deepEqual(blocked, []);
    assert.deepEqual(problems, []);
  });
});
