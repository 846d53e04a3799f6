import { ClientError, toClientError } from './errors.js';
import { isPlainObject } from './checks.js';

const UNAVAILABLE = 'Feedback is available only in the desktop application.';
export const PNG_DATA_PREFIX = 'data:image/png;base64,';
// A capture may be larger than a submission accepts; the screen then offers
// to send without it.
export const MAX_CAPTURE_DATA_URL = 24 * 1024 * 1024;
export const MAX_SUBMIT_BASE64 = 4 * Math.ceil((5 * 1024 * 1024) / 3);

export const FEEDBACK_MESSAGES = {
  feedback_account_changed: 'The account changed. Open a new feedback report for this account.',
  feedback_image_too_large: 'The screenshot is too large. Remove it or capture a smaller window.',
  feedback_invalid_request: 'Check the feedback details and try again.',
  feedback_invalid_response: 'The server did not confirm this report. Your message is still here; try again.',
};

const feedbackError = (code) => new ClientError(FEEDBACK_MESSAGES[code], { code });

const UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

function newRequestId() {
  return globalThis.crypto.randomUUID();
}

// Feedback failures carry a `detail` for transport failures and platform
// answers; it is kept so the screen can show what the platform said.
function toFeedbackError(failure) {
  const error = toClientError(failure, FEEDBACK_MESSAGES.feedback_invalid_response);
  if (isPlainObject(failure) && failure.detail != null) error.detail = failure.detail;
  return error;
}

async function call(invoke, command, args) {
  if (typeof invoke !== 'function') throw new ClientError(UNAVAILABLE);
  try {
    return await invoke(command, args);
  } catch (failure) {
    throw toFeedbackError(failure);
  }
}

function isPngDataUrl(value, maxLength) {
  return typeof value === 'string' && value.startsWith(PNG_DATA_PREFIX) && value.length <= maxLength;
}

export function checkCapture(answer, accountId) {
  if (!isPlainObject(answer)) throw feedbackError('feedback_invalid_response');
  if (answer.accountId !== accountId) throw feedbackError('feedback_account_changed');
  if (typeof answer.capturedAt !== 'string' || Number.isNaN(Date.parse(answer.capturedAt))) {
    throw feedbackError('feedback_invalid_response');
  }
  const screenshot = answer.screenshotDataUrl ?? null;
  if (screenshot !== null && !isPngDataUrl(screenshot, MAX_CAPTURE_DATA_URL)) throw feedbackError('feedback_invalid_response');
  return { ...answer, screenshotDataUrl: screenshot };
}

// `activity` is the API client's activity log: a report is one more request
// to the platform, and it is never offered for a blind retry because the
// platform could receive it twice.
export function createFeedbackClient({ invoke, activity = null }) {
  return {
    async capture(accountId) {
      return checkCapture(await call(invoke, 'feedback_capture', { accountId }), accountId);
    },
    async submit({ accountId, message, screenshotDataUrl = null, context = {}, clientRequestId = newRequestId() }) {
      if (typeof invoke !== 'function') throw new ClientError(UNAVAILABLE);
      if (typeof clientRequestId !== 'string' || !UUID.test(clientRequestId)) throw feedbackError('feedback_invalid_request');
      if (screenshotDataUrl !== null) {
        if (!isPngDataUrl(screenshotDataUrl, Infinity)) throw feedbackError('feedback_invalid_request');
        if (screenshotDataUrl.length - PNG_DATA_PREFIX.length > MAX_SUBMIT_BASE64) throw feedbackError('feedback_image_too_large');
      }
      const request = { accountId, clientRequestId, message, screenshotDataUrl, context };
      const entry = activity?.begin({
        operation: 'feedback_submit', label: 'Send feedback', retryPolicy: 'none',
        trace: { params: {}, body: { message, context, screenshot: screenshotDataUrl !== null } },
      });
      try {
        const answer = await call(invoke, 'feedback_submit', { request });
        if (!isPlainObject(answer) || typeof answer.id !== 'string' || answer.id.length === 0 || answer.clientRequestId !== clientRequestId) {
          throw feedbackError('feedback_invalid_response');
        }
        if (entry) activity.succeed(entry, { method: 'POST', endpoint: 'feedback', response: answer });
        return answer;
      } catch (error) {
        if (entry) activity.fail(entry, error, error.detail ?? null);
        throw error;
      }
    },
  };
}
