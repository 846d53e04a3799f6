// The feedback dialog and the device diagnostics export against the real
// native side: the headless driver behind a test bridge, signed in through
// a stand-in browser against the fake platform. A report typed into the
// dialog (opened from the title bar with the keyboard) reaches the fake's
// feedback endpoint without a screenshot, since the driver has no window to
// capture; the diagnostics report exported from Settings → This device
// lands in the driver's Documents/Quorvane Exports and reads back in
// Python as the table that was shown. Needs QV_DRIVER and a Secret Service
// (run under scripts/with-secret-service).

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { REPO_DIR, expectAttribute, expectInPage, expectValue, flow, screenshot, waitUntil } from './harness.mjs';

const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const SHOP = '101';
const DIALOG = '[role="dialog"][aria-labelledby="qv-feedback-title"]';
const CAPTURE_NOTE = 'The screenshot could not be captured. You can still send your written feedback.';
const SENT = 'Thanks — we received your feedback.';
const MESSAGE = 'The order list stays empty after the sync finished.';

const fromHex = (hex) => Buffer.from(hex, 'hex').toString('utf8');

describe('feedback and export through the headless driver', { timeout: 200000 }, () => {
  let native;
  let side;
  let page;
  let sent;

  before(async () => {
    native = await openNativeShop({
      shops: [{ id: SHOP, name: 'north', title: 'North', currency: 'EUR' }],
      syncData: {
        shop: SHOP,
        resources: [manifestEntry('resources'), manifestEntry('shop')],
        records: { shop: [{ id: 101, name: 'north', title: 'North', updated_at: '2026-01-01T00:00:00Z' }] },
      },
    });
    ({ side, page, sent } = native);
  });

  after(() => native?.close());

  const step = flow(it, () => page);
  const dialog = () => page.locator(DIALOG);
  const sentNamed = (name) => sent.commands.filter((c) => c.command === name);

  step('signs in and finishes the launch sync', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    const mark = side.driver.events.length;
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    const ended = await side.driver.waitForEvent(['sync://completed', 'sync://failed'], { since: mark, timeout: 120000 });
    assert.ok(['succeeded', 'partial'].includes(ended.lastRun?.status), JSON.stringify(ended.lastRun));
  });

  step('sends a written report from the title bar without a screenshot', async () => {
    const reset = await side.platform.control('/__test/feedback', { reset: true });
    assert.equal(reset.status, 200, reset.text);

    // Tab along the title bar until its Feedback button has focus, then Enter.
    await page.locator('header button').first().focus();
    for (let i = 0; i < 20; i += 1) {
      if ((await page.evaluate(() => document.activeElement?.getAttribute('title'))) === 'Send Feedback') break;
      await page.keyboard.press('Tab');
    }
    await expectInPage(page, 'focused title-bar button', () => document.activeElement?.getAttribute('title'), undefined, 'Send Feedback');
    await page.keyboard.press('Enter');
    await dialog().waitFor();
    await expectInPage(page, 'focus in the message', () => document.activeElement?.id, undefined, 'qv-feedback-message');

    // The driver has no window: the capture answers unavailable, and the
    // dialog offers the written report alone.
    const capture = sentNamed('feedback_capture').at(-1);
    await waitUntil(() => capture?.answer, { what: 'the answer to feedback_capture' });
    assert.ok('ok' in capture.answer, JSON.stringify(capture.answer));
    assert.equal(capture.answer.ok.screenshotDataUrl ?? null, null);
    await expectValue('capture note', () => dialog().locator('.qv-feedback__shot').textContent().then((t) => t.trim()), CAPTURE_NOTE);
    assert.equal(await dialog().locator('.qv-feedback__editor img').count(), 0);

    await page.keyboard.type(`  ${MESSAGE}\n`);
    await dialog().getByRole('button', { name: 'Send', exact: true }).click();
    const status = dialog().getByRole('status');
    await status.waitFor({ timeout: 30000 });
    const submit = sentNamed('feedback_submit');
    assert.equal(submit.length, 1);
    const { request } = submit[0].args;
    assert.ok('ok' in submit[0].answer, JSON.stringify(submit[0].answer));
    assert.equal(await status.textContent().then((t) => t.trim()), `${SENT} Receipt: ${submit[0].answer.ok.id}`);
    assert.equal(await dialog().locator('#qv-feedback-message').inputValue(), '', 'the message is cleared after a success');
    assert.equal(await dialog().getByRole('alert').count(), 0);
    await screenshot(page, 'feedback-native-sent');

    // What the dialog sent, and what the fake platform received of it.
    assert.equal(request.accountId, '42');
    assert.equal(request.screenshotDataUrl, null);
    // No capture in the driver is "unavailable", not a failed capture.
    assert.equal(request.context.captureStatus, 'unavailable');
    const log = await side.platform.control('/__test/feedback');
    assert.equal(log.status, 200, log.text);
    assert.equal(log.json.reports.length, 1, log.text);
    const [report] = log.json.reports;
    assert.equal(report.status, 201, JSON.stringify(report));
    assert.match(report.authorization, /^Bearer /);
    assert.deepEqual(report.parts.map((p) => p.name), ['request_id', 'message', 'metadata']);
    assert.equal(fromHex(report.parts[0].data_hex), request.clientRequestId);
    assert.equal(fromHex(report.parts[1].data_hex), MESSAGE);
    const metadata = JSON.parse(fromHex(report.parts[2].data_hex));
    const { context } = request;
    assert.deepEqual(
      {
        screen: metadata.screen, locale: metadata.locale, window_width: metadata.window_width, window_height: metadata.window_height,
        scale_factor: metadata.scale_factor, captured_at: metadata.captured_at, online: metadata.online, capture_status: metadata.capture_status,
      },
      {
        screen: context.view, locale: context.locale, window_width: context.viewportWidth, window_height: context.viewportHeight,
        scale_factor: context.scaleFactor, captured_at: context.capturedAt, online: context.online, capture_status: context.captureStatus,
      },
    );
    assert.equal(metadata.os, 'linux');

    // Focus stays in the dialog after Send, so Escape closes it.
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'qv-feedback-message');
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
  });

  step('exports the device diagnostics into Documents, readable by Python', async () => {
    await page.locator('nav[aria-label="Activity"]').getByRole('button', { name: 'Settings', exact: true }).click();
    const tabs = page.getByRole('tablist', { name: 'Settings sections' });
    await tabs.getByRole('tab', { name: 'This device', exact: true }).click();
    const card = page.locator('section[aria-labelledby="qv-device-diagnostics"]');
    await card.waitFor();
    // The storage figures arrive from the driver; the report waits for them.
    await waitUntil(() => sentNamed('get_storage_usage').some((c) => c.answer), { what: 'the storage usage answer' });
    await card.getByRole('button', { name: 'Export diagnostics report' }).click();
    const note = card.getByRole('status');
    await note.waitFor({ timeout: 20000 });

    const exported = sentNamed('export_table').at(-1);
    await waitUntil(() => exported?.answer, { what: 'the answer to export_table' });
    assert.ok('ok' in exported.answer, JSON.stringify(exported.answer));
    const { path, rowCount } = exported.answer.ok;
    const { request } = exported.args;
    assert.equal(request.format, 'csv');
    assert.equal(rowCount, request.rows.length);
    assert.equal(await note.textContent().then((t) => t.trim()), `${rowCount} rows written to ${path}`);

    // The table shown is the table exported.
    const shown = await card.locator('table[aria-label="Diagnostics report"] tbody tr').evaluateAll((rows) =>
      rows.map((row) => [...row.children].map((cell) => cell.textContent.trim())));
    assert.deepEqual(shown, request.rows);

    const folder = join(side.dataHome, 'Documents', 'Quorvane Exports');
    assert.equal(dirname(path), folder);
    assert.match(basename(path), /^Quorvane-device-diagnostics.*\.csv$/);
    assert.deepEqual(readdirSync(folder), [basename(path)]);
    assert.equal(statSync(path).size, exported.answer.ok.byteLength);

    const table = join(side.dataHome, 'diagnostics-table.json');
    writeFileSync(table, JSON.stringify({ headers: request.headers, rows: request.rows }));
    const read = spawnSync(PYTHON, [join(REPO_DIR, 'tests/export/read_export.py'), 'csv', path, table], { encoding: 'utf8' });
    assert.equal(read.status, 0, `read_export.py: ${read.stdout}${read.stderr}`);
    assert.equal(read.stdout.trim(), 'ok');
    await screenshot(page, 'export-native-diagnostics');
  });
});
