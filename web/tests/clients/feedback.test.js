import { describe, expect, it, vi } from 'vitest';
import { createFeedbackClient, MAX_SUBMIT_BASE64, PNG_DATA_PREFIX } from '../../src/clients/feedback.js';
import { createActivityLog } from '../../src/clients/api-operations.js';

const REQUEST_ID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const capture = (extra = {}) => ({ accountId: 'acc', capturedAt: '2024-05-01T09:30:12.345Z', screenshotDataUrl: null, ...extra });

describe('feedback capture', () => {
  it.each([
    ['another account', capture({ accountId: 'other' }), 'feedback_account_changed'],
    ['an unparseable capture time', capture({ capturedAt: 'yesterday' }), 'feedback_invalid_response'],
    ['a JPEG screenshot', capture({ screenshotDataUrl: 'data:image/jpeg;base64,AA==' }), 'feedback_invalid_response'],
    ['a screenshot over 24 MiB', capture({ screenshotDataUrl: PNG_DATA_PREFIX + 'A'.repeat(24 * 1024 * 1024) }), 'feedback_invalid_response'],
  ])('refuses an answer with %s', async (_label, answer, code) => {
    const error = await createFeedbackClient({ invoke: async () => answer }).capture('acc').catch((e) => e);
    expect(error.code).toBe(code);
  });

  it('accepts an answer with a PNG screenshot', async () => {
    const answer = capture({ screenshotDataUrl: `${PNG_DATA_PREFIX}AA==` });
    await expect(createFeedbackClient({ invoke: async () => answer }).capture('acc')).resolves.toMatchObject(answer);
  });
});

describe('feedback submit', () => {
  const report = { accountId: 'acc', message: 'Hi', clientRequestId: REQUEST_ID, context: { screen: 'orders' } };

  it.each([
    ['a screenshot just above 5 MiB of base64', PNG_DATA_PREFIX + 'A'.repeat(MAX_SUBMIT_BASE64 + 1), 'feedback_image_too_large', false],
    ['a screenshot of exactly 5 MiB of base64', PNG_DATA_PREFIX + 'A'.repeat(MAX_SUBMIT_BASE64), null, true],
  ])('with %s', async (_label, screenshotDataUrl, code, sent) => {
    const invoke = vi.fn(async () => ({ id: 'fb-1', clientRequestId: REQUEST_ID }));
    const outcome = await createFeedbackClient({ invoke }).submit({ ...report, screenshotDataUrl }).catch((e) => e);
    expect(invoke.mock.calls.length > 0).toBe(sent);
    if (code) expect(outcome.code).toBe(code);
  });

  it.each([
    ['no id', { clientRequestId: REQUEST_ID }],
    ['an empty id', { id: '', clientRequestId: REQUEST_ID }],
    ['another request id', { id: 'fb-1', clientRequestId: '1f8fad5b-d9cb-469f-a165-70867728950e' }],
  ])('refuses an answer with %s', async (_label, answer) => {
    const error = await createFeedbackClient({ invoke: async () => answer }).submit(report).catch((e) => e);
    expect(error.code).toBe('feedback_invalid_response');
  });

  it('sends the request and lists it as Send feedback that is never retried', async () => {
    const invoke = vi.fn(async () => { throw { code: 'feedback_network', message: 'Not confirmed.', detail: 'timeout' }; });
    const activity = createActivityLog();
    const error = await createFeedbackClient({ invoke, activity }).submit(report).catch((e) => e);
    expect(invoke).toHaveBeenCalledWith('feedback_submit', { request: { ...report, screenshotDataUrl: null } });
    expect(error).toMatchObject({ code: 'feedback_network', message: 'Not confirmed.', detail: 'timeout' });
    expect(activity.entries[0]).toMatchObject({ label: 'Send feedback', status: 'failed', retryPolicy: 'none' });
  });

  it('answers without the bridge with the preview code and its text', async () => {
    const client = createFeedbackClient({ invoke: null });
    for (const call of [() => client.capture('acc'), () => client.submit(report)]) {
      const error = await call().catch((e) => e);
      expect(error).toMatchObject({ code: 'feedback_unavailable', message: 'Feedback is available in the desktop app. This browser preview cannot send a report.' });
    }
  });
});
