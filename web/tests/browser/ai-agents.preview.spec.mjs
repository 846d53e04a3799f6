// The AI Agents view in a plain browser (no desktop bridge), over the demo
// workspace: the connections with the ones waiting for approval (and the
// rail badge counting them), the activity paged, filtered and searched,
// the daily figures charted, the guides' links opened in a new tab, a
// refused approval, and the empty and refused records of the other shops.
// Nothing may leave the page: no request beyond loopback, no native call.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { chooseShop, expectValue, expectView, flow, openBuiltPage, openDemoWorkspace, screenshot } from './harness.mjs';

const DESKTOP_ONLY = 'This action is available only in the desktop application.';
// The tea house's 46 requests, newest first, ids 880100 down to 880055.
const ids = (from, count) => Array.from({ length: count }, (_, i) => String(from - i)).join(',');

describe('AI Agents view in the browser preview', { timeout: 90000 }, () => {
  let preview;
  let page;
  let blocked;
  let problems;

  before(async () => {
    preview = await openBuiltPage({
      async prepare(p) {
        // The opener of browser preview is window.open; it is recorded
        // instead, so the test sees what would have opened.
        await p.addInitScript(() => {
          window.__qvOpened = [];
          window.open = (url, target, features) => {
            window.__qvOpened.push({ url, target, features });
            return null;
          };
        });
      },
    });
    ({ page, blocked, problems } = preview);
  });

  after(() => preview?.close());

  const step = flow(it, () => page);
  const panel = () => page.locator('#qv-agents-panel');
  const tab = (name) => page.locator('[role="tablist"][aria-label="AI Agents sections"]').getByRole('tab', { name, exact: false });
  const rowIds = () => page.evaluate(() => [...document.querySelectorAll('#qv-agents-panel tbody tr[data-record-id]')].map((r) => r.dataset.recordId).join(','));
  const count = () => page.locator('.qv-view__count').textContent().catch(() => null);
  const range = () => page.locator('#qv-agents-panel .qv-pagination__range').textContent();
  const panelState = () => panel().getAttribute('data-panel-state');
  const emptyState = () => page.evaluate(() => document.querySelector('#qv-agents-panel [data-state]')?.getAttribute('data-state') ?? null);
  const railBadge = () => page.evaluate(() => document.querySelector('[data-badge="ai-mcp"]')?.textContent.trim() ?? null);

  step('opens AI Agents with Ctrl+Shift+A; the rail counts the approvals waiting', async () => {
    await openDemoWorkspace(page);
    await expectValue('rail badge', railBadge, '2');
    await page.getByRole('button', { name: 'AI Agents, 2 waiting for approval' }).waitFor();
    await page.keyboard.press('Control+Shift+A');
    await expectView(page, 'AI Agents');
    await expectValue('connection rows', rowIds, '5101,5102,5103,5104,5105');
    assert.equal(await count(), '5 connections');
    const waiting = page.locator('[data-approvals] li');
    assert.deepEqual((await waiting.locator('strong').allTextContents()).map((t) => t.trim()), ['Report writer', 'Pricing agent']);
    await page.locator('[data-last-success]').getByText('Synced', { exact: false }).waitFor();
    await screenshot(page, 'ai-agents-preview-connections');
  });

  step('refuses an approval before anything is sent', async () => {
    await page.locator('[data-approval="5104"]').getByRole('button', { name: 'Approve' }).click();
    await page.locator('[data-approval="5104"]').getByText(DESKTOP_ONLY).waitFor();
  });

  step('opens a connection with the keyboard', async () => {
    await page.locator('#qv-agents-panel tr[data-record-id="5101"]').focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    const inspector = page.locator('[data-connection-inspector]');
    await inspector.getByRole('heading', { name: 'Support assistant' }).waitFor();
    await inspector.getByText('customers:read').waitFor();
    await inspector.getByRole('button', { name: 'Close' }).click();
  });

  step('pages through the activity at page × size', async () => {
    await tab('Activity').click();
    await expectValue('activity count', count, '46 requests');
    await expectValue('first page', rowIds, ids(880100, 20));
    assert.equal(await range(), '1–20 of 46');
    await page.getByRole('button', { name: 'Next page' }).click();
    await expectValue('second page', rowIds, ids(880080, 20));
    await page.getByRole('button', { name: 'Next page' }).click();
    await expectValue('last page', rowIds, ids(880060, 6));
    assert.equal(await range(), '41–46 of 46');
    await page.locator('[data-retention]').getByText('kept on this device for 7 days').waitFor();
    await screenshot(page, 'ai-agents-preview-activity');
  });

  step('filters by result and connection, and searches all stored activity', async () => {
    await page.locator('[data-filter="result"]').selectOption('error');
    await expectValue('failed requests', count, '7 requests');
    // A new filter starts on the first page.
    assert.equal(await range(), '1–7 of 7');
    await page.locator('[data-filter="result"]').selectOption('all');
    await page.locator('[data-filter="connection"]').selectOption('5102');
    await expectValue('requests of one connection', count, '15 requests');
    await page.locator('[data-filter="connection"]').selectOption('');
    await page.getByRole('searchbox', { name: 'Search activity' }).fill('  ORDERS ');
    await expectValue('searched requests', count, '9 requests');
    // Too many bytes for the native search, though only 129 characters.
    await page.getByRole('searchbox', { name: 'Search activity' }).fill('é'.repeat(129));
    await page.locator('[data-filter-problem]').getByText('The search is too long: 258 of at most 256 bytes.').waitFor();
    await page.getByRole('searchbox', { name: 'Search activity' }).fill('no such tool');
    await expectValue('no match', emptyState, 'no-match');
    await page.getByRole('button', { name: 'Clear filters' }).first().click();
    await expectValue('all activity again', count, '46 requests');
  });

  step('charts the daily figures', async () => {
    await tab('Statistics').click();
    await expectValue('chart drawn', () => page.locator('#qv-agents-panel [data-chart] svg').count().then((n) => n > 0), true, { timeout: 15000 });
    const days = await page.locator('#qv-agents-panel tbody tr').count();
    assert.ok(days >= 10, `only ${days} days`);
    assert.equal(await count(), `${days} days`);
    await screenshot(page, 'ai-agents-preview-statistics');
  });

  step('opens a guide link in a new tab without opener', async () => {
    await tab('Guides').click();
    const link = 'https://support.assistant-a.example/articles/connect-a-custom-mcp-server';
    await page.locator(`[data-guide-link="${link}"]`).click();
    await expectValue('opened', () => page.evaluate(() => JSON.stringify(window.__qvOpened)), JSON.stringify([{ url: link, target: '_blank', features: 'noopener,noreferrer' }]));
    await screenshot(page, 'ai-agents-preview-guides');
  });

  step('shows the other shops empty and refused', async () => {
    await tab('Connections').click();
    await chooseShop(page, 'Northwind Ceramics');
    await expectValue('empty connections', emptyState, 'empty');
    await expectValue('no badge', railBadge, null);
    await chooseShop(page, 'Atlas Cycle Works');
    await expectValue('refused connections', emptyState, 'forbidden');
    await page.getByText('Assistant records cannot be read for this shop').waitFor();
    assert.equal(await panelState(), 'forbidden');
    await screenshot(page, 'ai-agents-preview-forbidden');
  });

  step('sent nothing beyond loopback', async () => {
    assert.deepEqual(blocked, []);
    assert.deepEqual(problems, []);
  });
});
