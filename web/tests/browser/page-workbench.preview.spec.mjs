// The landing-page workbench in a plain browser (no desktop bridge), over the
// demo workspace: a page opens in the workbench rather than the read-only
// inspector, says that its document is not simulated here, and refuses every
// change before anything is sent; Back returns to the list.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { expectValue, expectView, flow, openBuiltPage, openDemoWorkspace, screenshot, sectionView } from './harness.mjs';

const DESKTOP_ONLY = 'This action is available only in the desktop application.';
const PREVIEW_READ = 'The page document is read from the native local database and is not simulated in browser preview.';

describe('Page workbench in the browser preview', { timeout: 90000 }, () => {
  let preview;
  let page;
  let problems;

  before(async () => {
    preview = await openBuiltPage();
    ({ page, problems } = preview);
  });

  after(() => preview?.close());

  const step = flow(it, () => page);
  const { rowCount, inspector, openTab } = sectionView(() => page, { tabs: 'Content sections', panel: 'qv-content-panel' });
  const workbench = () => page.locator('.qv-page-wb');

  step('opens a landing page in its workbench instead of the inspector', async () => {
    await openDemoWorkspace(page);
    await page.keyboard.press('Control+7');
    await expectView(page, 'Content');
    await openTab('Landing pages');
    await expectValue('landing page rows', rowCount, 7);
    await page.locator('#qv-content-panel tr[data-record-id="5101"]').click();
    await workbench().waitFor();
    assert.equal(await inspector().count(), 0);
    assert.equal(await workbench().locator('[data-page-heading]').textContent(), 'PAGE · #5101');
    assert.equal(await workbench().getByRole('heading', { level: 2 }).textContent(), 'Spring harvest 2026');
    assert.equal(await workbench().locator('[data-page-state]').textContent(), 'Published');
    assert.equal(await workbench().locator('[data-page-dirty]').textContent(), 'Everything saved');
    // The live page is offered only for a published page.
    await workbench().getByRole('button', { name: 'Open live page' }).waitFor();
  });

  step('shows the preview read failure and no canvas', async () => {
    const failure = workbench().locator('[data-read-error]');
    await failure.waitFor();
    assert.equal((await failure.textContent()).trim(), PREVIEW_READ);
    assert.equal(await workbench().locator('iframe').count(), 0);
    assert.equal(await workbench().getByRole('tablist', { name: 'Page workbench' }).count(), 0);
    await screenshot(page, 'page-workbench-preview');
  });

  step('refuses changes before sending anything, asking twice before a delete', async () => {
    const refusal = workbench().locator('[data-change-error]');
    for (const name of ['Save', 'Unpublish', 'Duplicate', 'Make home']) {
      await workbench().getByRole('button', { name, exact: true }).click();
      await expectValue(`refusal of ${name}`, async () => (await refusal.textContent()).trim(), DESKTOP_ONLY);
    }

    await workbench().getByRole('button', { name: 'Delete', exact: true }).click();
    await workbench().getByRole('button', { name: 'Delete for good' }).waitFor();
    await workbench().getByRole('button', { name: 'Delete for good' }).click();
    await expectValue('refusal of the delete', async () => (await refusal.textContent()).trim(), DESKTOP_ONLY);
    await workbench().getByRole('button', { name: 'Delete', exact: true }).click();
    await workbench().getByRole('button', { name: 'Keep the page' }).click();
    await workbench().getByRole('button', { name: 'Delete', exact: true }).waitFor();
    // Nothing was sent: the status bar still says no request was made.
    await page.getByText('No requests yet').waitFor();
  });

  step('a draft page offers no live page, and Back returns to the list', async () => {
    await workbench().getByRole('button', { name: 'Back to landing pages' }).click();
    await expectValue('landing page rows after Back', rowCount, 7);
    const draftRow = page.locator('#qv-content-panel tr[data-record-id]').filter({ hasText: 'Draft' }).first();
    await draftRow.click();
    await workbench().waitFor();
    assert.equal(await workbench().locator('[data-page-state]').textContent(), 'Draft');
    assert.equal(await workbench().getByRole('button', { name: 'Open live page' }).count(), 0);
  });

  step('left no page errors behind', async () => {
    assert.deepEqual(problems.filter((p) => !/Failed to load resource/.test(p)), []);
  });
});
