// Rules of the feedback dialog that do not need a DOM: the report's context,
// the message check, the request id reuse rule, the highlight marks and the
// debug details that may be copied.

export const MESSAGE_LIMIT = 8000;
export const MARK_LIMIT = 100;
export const MESSAGE_PLACEHOLDER = 'Tell us what happened, what you expected, or share an idea…';
export const MESSAGE_REQUIRED = 'Write a message before sending.';
export const MESSAGE_TOO_LONG = `The message can be at most ${MESSAGE_LIMIT} characters.`;
export const MARK_LIMIT_REACHED = 'Highlight limit reached. Undo or clear a mark to draw again.';
export const SENT = 'Thanks — we received your feedback.';

// The screens a report may come from; anything else is reported as Today.
export const FEEDBACK_VIEWS = [
  'sync', 'orders', 'ai-mcp', 'velmora', 'content', 'finance', 'overview', 'products', 'settings', 'customers',
  'marketing', 'logistics', 'incentives',
];

const clamp = (value, min, max, fallback) => {
  const number = Number(value);
  if (!Number.isFinite(number)) return fallback;
  return Math.min(max, Math.max(min, number));
};

// The native side accepts only letters, digits and "-" in at most 35
// characters, so anything else is stripped rather than refused.
export function reportLocale(language) {
  const cleaned = String(language ?? '').replace(/[^A-Za-z0-9-]/g, '').slice(0, 35);
  return cleaned.length > 0 ? cleaned : 'en';
}

export function captureStatus({ screenshot, removed = false, failed = false }) {
  if (screenshot) return 'attached';
  if (removed) return 'removed';
  return failed ? 'failed' : 'unavailable';
}

// What was true when the merchant asked to send feedback; captured before
// the dialog appears so the report describes the screen, not the dialog.
export function feedbackContext({ viewId, online, language, width, height, scale, now = new Date() }) {
  return {
    view: FEEDBACK_VIEWS.includes(viewId) ? viewId : 'overview',
    locale: reportLocale(language),
    viewportWidth: Math.round(clamp(width, 1, 16384, 1)),
    viewportHeight: Math.round(clamp(height, 1, 16384, 1)),
    scaleFactor: clamp(scale, 0.5, 4, 1),
    capturedAt: now.toISOString(),
    online: online !== false,
  };
}

// Counted in characters, not UTF-16 units, as the native check counts them.
export function checkMessage(message) {
  const trimmed = String(message ?? '').trim();
  if (trimmed.length === 0) return MESSAGE_REQUIRED;
  if ([...trimmed].length > MESSAGE_LIMIT) return MESSAGE_TOO_LONG;
  return null;
}

// Sending the same report again after a failure reuses its id, so the
// platform can tell a repeat from a new report and never files it twice.
export function requestIdFor(previous, { message, screenshot }, newId) {
  if (previous && previous.failed && previous.message === message && (previous.screenshot ?? null) === (screenshot ?? null)) {
    return previous.clientRequestId;
  }
  return newId();
}

// Marks are rectangles in fractions of the screenshot's size, so they stay
// in place whatever size the preview is drawn at.
export function normaliseMark(start, end) {
  const x = Math.min(start.x, end.x);
  const y = Math.min(start.y, end.y);
  const clampUnit = (v) => Math.min(1, Math.max(0, v));
  const x1 = clampUnit(x);
  const y1 = clampUnit(y);
  const x2 = clampUnit(Math.max(start.x, end.x));
  const y2 = clampUnit(Math.max(start.y, end.y));
  return { x: x1, y: y1, width: x2 - x1, height: y2 - y1 };
}

// A click without a drag is not a highlight.
export function isMeaningfulMark(mark) {
  return mark.width >= 0.005 && mark.height >= 0.005;
}

export function addMark(marks, mark) {
  if (marks.length >= MARK_LIMIT) return { marks, error: MARK_LIMIT_REACHED };
  if (!isMeaningfulMark(mark)) return { marks, error: null };
  return { marks: [...marks, mark], error: null };
}

const STAGES = ['session', 'refresh', 'send', 'response_body'];
const FAILURE_KINDS = ['timeout', 'connect', 'body', 'request', 'network'];
const RESPONSE_FORMATS = ['json', 'non_json', 'too_large'];
const MEDIA_TYPES = ['json', 'html', 'text', 'other', 'missing'];
const ENCODINGS = ['identity', 'gzip', 'br', 'deflate', 'zstd', 'other', 'missing'];
const BODY_KINDS = ['json', 'html', 'empty', 'gzip', 'other'];
const SERVERS = ['cloudflare', 'nginx', 'apache', 'envoy', 'other', 'missing'];
// The platform's error codes the native side passes on; any other is "unknown".
const SERVER_CODES = [
  'insufficient_scope', 'email_not_verified', 'idempotency_conflict', 'validation_failed', 'account_disabled', 'shop_required',
  'payload_too_large', 'two_factor_required', 'rate_limited', 'feedback_unavailable', 'unauthenticated', 'forbidden',
  'method_not_allowed', 'length_required', 'unsupported_media_type',
];

// Only fields with known, harmless values are copied: the detail comes from
// the native side and may not carry anything a support ticket should not.
export function debugDetails(code, detail) {
  const out = { code: typeof code === 'string' && /^[a-z0-9_]{1,80}$/.test(code) ? code : 'unknown' };
  if (!detail || typeof detail !== 'object') return out;
  const pick = (key, allowed) => {
    if (allowed.includes(detail[key])) out[key] = detail[key];
  };
  if (Number.isInteger(detail.httpStatus) && detail.httpStatus >= 100 && detail.httpStatus <= 599) out.httpStatus = detail.httpStatus;
  if ('serverCode' in detail) out.serverCode = SERVER_CODES.includes(detail.serverCode) ? detail.serverCode : 'unknown';
  pick('responseFormat', RESPONSE_FORMATS);
  pick('responseMediaType', MEDIA_TYPES);
  pick('responseEncoding', ENCODINGS);
  pick('responseBodyKind', BODY_KINDS);
  pick('responseServer', SERVERS);
  pick('stage', STAGES);
  pick('failureKind', FAILURE_KINDS);
  if (Number.isInteger(detail.elapsedMs) && detail.elapsedMs >= 0 && detail.elapsedMs <= 300000) out.elapsedMs = detail.elapsedMs;
  return out;
}
