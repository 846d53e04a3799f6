// The feedback dialog in a plain browser (no desktop bridge), over the demo
// workspace. Opened from the title bar with the keyboard it says feedback is
// for the desktop app, and sending refuses with that text. Then the page's
// feedback client is replaced by a stub that answers a picture the page draws
// itself, so the highlight editor can be driven in a real browser: drawing a
// mark, Ctrl+Z, the marks burnt into the PNG that would be sent, the request
// id reused after a failure, and a HiDPI capture scaled to what a report
// accepts. Nothing may leave the page: no request beyond loopback.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { expectInPage, expectValue, flow, openBuiltPage, openDemoWorkspace, screenshot } from './harness.mjs';

const DIALOG = '[role="dialog"][aria-labelledby="qv-feedback-title"]';
const UNAVAILABLE = 'Feedback is available in the desktop app. This browser preview cannot send a report.';
const NETWORK = 'We could not confirm that Quorvane received your feedback. Your message is still here; try again.';
const SENT = 'Thanks — we received your feedback.';

describe('feedback dialog in the browser preview', { timeout: 90000 }, () => {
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
  const dialog = () => page.locator(DIALOG);
  const highlightCount = () => dialog().locator('text=/\\d+ of 100 highlights/').textContent().then((t) => t.trim());

  // Tab along the title bar until its Feedback button has focus, then Enter.
  async function openWithKeyboard() {
    await page.locator('header button').first().focus();
    for (let i = 0; i < 20; i += 1) {
      const title = await page.evaluate(() => document.activeElement?.getAttribute('title'));
      if (title === 'Send Feedback') break;
      await page.keyboard.press('Tab');
    }
    await expectInPage(page, 'focused title-bar button', () => document.activeElement?.getAttribute('title'), undefined, 'Send Feedback');
    await page.keyboard.press('Enter');
    await dialog().waitFor();
    await expectInPage(page, 'focus in the message', () => document.activeElement?.id, undefined, 'qv-feedback-message');
  }

  async function closeDialog() {
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
  }

  // The page's feedback client answers from here on with a picture of
  // `width` by `height` drawn in the page, and records what it was sent;
  // `failFirst` submissions fail as a network failure would.
  async function stubFeedback({ width, height, failFirst = 0 }) {
    await page.evaluate(({ width, height, failFirst }) => {
      const root = document.querySelector('#app').__vue_app__._context.provides;
      const app = Object.getOwnPropertySymbols(root).map((key) => root[key]).find((value) => value?.clients?.feedback);
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const c = canvas.getContext('2d');
      c.fillStyle = '#f4f1ea';
      c.fillRect(0, 0, width, height);
      c.fillStyle = '#2f5d50';
      c.fillRect(0, 0, width, Math.round(height / 12));
      c.fillStyle = '#c9b99a';
      for (let i = 0; i < 6; i += 1) c.fillRect(Math.round(width * 0.1), Math.round(height * (0.2 + i * 0.11)), Math.round(width * 0.8), Math.round(height * 0.06));
      const picture = canvas.toDataURL('image/png');
      window.__qvSent = [];
      let failures = failFirst;
      app.clients.feedback = {
        async capture(accountId) {
          return { accountId, capturedAt: new Date().toISOString(), screenshotDataUrl: picture, captureError: null };
        },
        async submit(report) {
          window.__qvSent.push(report);
          if (failures > 0) {
            failures -= 1;
            throw Object.assign(new Error('network'), { code: 'feedback_network', detail: { stage: 'send', failureKind: 'connect', elapsedMs: 12 } });
          }
          return { id: '7c9e6679-7425-40de-944b-e07fc1f2b000', clientRequestId: report.clientRequestId };
        },
      };
    }, { width, height, failFirst });
  }

  // Width, height and marked pixels of the PNG that was sent.
  const sentPicture = (index) =>
    page.evaluate(async (i) => {
      const url = window.__qvSent[i]?.screenshotDataUrl;
      if (!url) return null;
      const image = new Image();
      image.src = url;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const c = canvas.getContext('2d');
      c.drawImage(image, 0, 0);
      const { data } = c.getImageData(0, 0, canvas.width, canvas.height);
      let red = 0;
      for (let p = 0; p < data.length; p += 4) if (data[p] > 180 && data[p + 1] < 90 && data[p + 2] < 120) red += 1;
      return { width: canvas.width, height: canvas.height, red, bytes: Math.floor(((url.length - url.indexOf(',') - 1) * 3) / 4) };
    }, index);

  async function drawMark(from, to) {
    const box = await dialog().locator('.qv-feedback__overlay').boundingBox();
    await page.mouse.move(box.x + box.width * from[0], box.y + box.height * from[1]);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * to[0], box.y + box.height * to[1], { steps: 5 });
    await page.mouse.up();
  }

  step('opens from the title bar with the keyboard and refuses to send in the preview', async () => {
    await openDemoWorkspace(page);
    await openWithKeyboard();
    await expectValue('capture note', () => dialog().locator('.qv-feedback__shot').textContent().then((t) => t.trim()), UNAVAILABLE);
    assert.equal(await dialog().locator('img').count(), 0, 'no screenshot without the desktop app');
    await page.keyboard.type('The order list did not refresh.');
    await dialog().getByRole('button', { name: 'Send', exact: true }).click();
    await expectValue('send refusal', () => dialog().locator('[role="alert"]').textContent().then((t) => t.trim()), UNAVAILABLE);
    await dialog().getByRole('button', { name: 'Copy debug details' }).waitFor();
    await screenshot(page, 'feedback-preview-unavailable');
    await closeDialog();
    await expectInPage(page, 'focus back on Feedback', () => document.activeElement?.getAttribute('title'), undefined, 'Send Feedback');
  });

  step('draws a highlight, takes it back with Ctrl+Z, and sends the marked picture', async () => {
    await stubFeedback({ width: 1280, height: 800, failFirst: 1 });
    await openWithKeyboard();
    await dialog().locator('.qv-feedback__editor img').waitFor();
    await drawMark([0.2, 0.25], [0.55, 0.5]);
    await expectValue('highlights after drawing', highlightCount, '1 of 100 highlights');
    await page.keyboard.press('Control+z');
    await expectValue('highlights after Ctrl+Z', highlightCount, '0 of 100 highlights');
    await drawMark([0.1, 0.3], [0.45, 0.6]);
    await expectValue('highlights after drawing again', highlightCount, '1 of 100 highlights');
    await dialog().locator('#qv-feedback-message').fill('The second row shows the wrong total.');
    await screenshot(page, 'feedback-preview-highlight');

    const send = dialog().getByRole('button', { name: 'Send', exact: true });
    await send.click();
    await expectValue('network failure text', () => dialog().locator('[role="alert"]').textContent().then((t) => t.trim()), NETWORK);
    await send.click();
    await expectValue('success text', () => dialog().locator('[role="status"]').first().textContent().then((t) => t.trim()),
      `${SENT} Receipt: 7c9e6679-7425-40de-944b-e07fc1f2b000`);
    const sent = await page.evaluate(() => window.__qvSent.map((r) => ({ id: r.clientRequestId, message: r.message, status: r.context.captureStatus })));
    assert.equal(sent.length, 2);
    assert.equal(sent[1].id, sent[0].id, 'the resend after a failure keeps the request id');
    assert.equal(sent[0].status, 'attached');
    const picture = await sentPicture(1);
    assert.deepEqual([picture.width, picture.height], [1280, 800]);
    assert.ok(picture.red > 500, `the mark is burnt into the sent picture (${picture.red} marked pixels)`);
    assert.equal(await dialog().locator('#qv-feedback-message').inputValue(), '', 'the message is cleared after a success');
    await closeDialog();
  });

  step('scales a HiDPI capture down to what a report accepts', async () => {
    await stubFeedback({ width: 5120, height: 2880 });
    await openWithKeyboard();
    await dialog().locator('.qv-feedback__editor img').waitFor();
    await dialog().locator('#qv-feedback-message').fill('Scaled picture.');
    await dialog().getByRole('button', { name: 'Send', exact: true }).click();
    await expectValue('sent reports', () => page.evaluate(() => window.__qvSent.length), 1);
    const picture = await sentPicture(0);
    assert.deepEqual([picture.width, picture.height], [4096, 2304]);
    assert.ok(picture.bytes <= 5 * 1024 * 1024);
    await closeDialog();
  });

  step('stayed on loopback without page errors', async () => {
    assert.deepEqual(blocked, []);
    assert.deepEqual(problems, []);
  });
});
