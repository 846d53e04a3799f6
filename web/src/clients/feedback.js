import { ClientError, toClientError } from './errors.js';
import { isPlainObject } from './checks.js';

export const PNG_DATA_PREFIX = 'data:image/png;base64,';
// A capture may be larger than a submission accepts; the screen then offers
// to send without it.
export const MAX_CAPTURE_DATA_URL = 24 * 1024 * 1024;
export const MAX_SUBMIT_BASE64 = 4 * Math.ceil((5 * 1024 * 1024) / 3);

// What the feedback dialog says for each failure code; a code it does not
// know reads like an unconfirmed report, since the message may have arrived.
export const FEEDBACK_MESSAGES = {
  feedback_unavailable: 'Feedback is available in the desktop app. This browser preview cannot send a report.',
  feedback_account_changed: 'Your account changed. Close this form and start a new report.',
  feedback_not_authenticated: 'Sign in to send feedback. Your report has not been sent.',
  feedback_two_factor_required: 'Reconnect your account to verify your sign-in, then send your feedback again.',
  feedback_scope_not_granted: 'Reconnect your account to allow support reports, then send your feedback again.',
  feedback_email_not_verified: 'Verify your Quorvane email address, then try sending again.',
  feedback_account_disabled: 'Quorvane has disabled this account. Contact Quorvane support for help.',
  feedback_shop_required: 'Quorvane requires a shop owned by this account before it accepts feedback.',
  feedback_unauthorized: 'Reconnect your account, then try sending again.',
  feedback_capture_unavailable: 'The screenshot could not be captured. You can still send your written feedback.',
  feedback_screenshot_failed: 'The screenshot could not be prepared. Remove it to send your written feedback.',
  feedback_rate_limited: 'You have sent several reports recently. Wait a moment, then try again.',
  feedback_image_too_large: 'The screenshot is too large. Remove it to send your written feedback.',
  feedback_invalid_request: 'Check your message and screenshot, then try again.',
  feedback_forbidden: 'Quorvane rejected this feedback request. Your message is still here; try again later.',
  feedback_service_unavailable: 'The feedback service is unavailable right now. Please try again later.',
  feedback_idempotency_conflict: 'This report was already received with different content. Close this form to start a new report.',
  feedback_network: 'We could not confirm that Quorvane received your feedback. Your message is still here; try again.',
  feedback_timeout: 'The feedback request timed out. Your message is still here; try again.',
  feedback_invalid_response: 'We could not confirm your report was received. Your message is still here; try sending again.',
};

export function feedbackMessage(code) {
  return FEEDBACK_MESSAGES[code] ?? FEEDBACK_MESSAGES.feedback_invalid_response;
}

const UNAVAILABLE_CODE = 'feedback_unavailable';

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
  if (typeof invoke !== 'function') throw feedbackError(UNAVAILABLE_CODE);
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
      if (typeof invoke !== 'function') throw feedbackError(UNAVAILABLE_CODE);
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
