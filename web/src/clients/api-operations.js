import { ClientError, fail, toClientError } from './errors.js';
import { hasControlCharacter, isPlainObject } from './checks.js';
import { DUPLICATING_OPERATIONS, NO_RETRY_OPERATIONS } from '../operations/retry-policies.js';

const EXECUTE_UNAVAILABLE = 'This action is available only in the desktop application.';
const UPLOAD_UNAVAILABLE = 'Uploads are available only in the desktop application.';
const ANSWER_MISMATCH = 'The answer did not match the request.';
const UPLOAD_INVALID = 'The upload request is invalid.';
// Shown when a request cannot even be formed, or a failure carries nothing
// the page may show.
const REQUEST_INVALID = 'The request is invalid.';
const FALLBACK = 'The request to Quorvane failed.';

export const ACTIVITY_LIMIT = 40;

export const API_ERROR_CODES = [
  'api_not_configured', 'api_not_authenticated', 'api_unknown_operation', 'api_invalid_request',
  'api_scope_not_granted', 'api_buyer_identity_disabled', 'api_unauthorized', 'api_forbidden',
  'api_not_found', 'api_rejected', 'api_rate_limited', 'api_server_error', 'api_network_error',
  'api_invalid_response', 'api_file_unreadable', 'api_file_too_large', 'api_file_type_not_allowed',
  'api_internal_error',
];

// Failures where the platform may simply not have been reached: sending
// again can succeed, and the connection is shown as unavailable.
const TRANSIENT_CODES = ['api_network_error', 'api_rate_limited', 'api_server_error'];

export const MULTI_FILE_UPLOADS = [
  'shop.font.create', 'shop.font.update', 'shop.verification.upload', 'shop.email.template.save-with-images',
];

// Retry policies. "none": a repetition could apply the change twice, so the
// page never offers to send it again. "duplicating": a repetition creates a
// second record, so a retry is offered but the user must know. The lists of
// catalogue operations are data beside the catalogue; all others are "safe".
export { NO_RETRY_OPERATIONS, DUPLICATING_OPERATIONS };
export const DUPLICATING_UPLOADS = ['shop.profile.image.upload'];

export const RETRY_POLICIES = ['none', 'duplicating', 'safe'];

export function retryPolicyFor(operation, { upload = false } = {}) {
  if (MULTI_FILE_UPLOADS.includes(operation)) return 'none';
  if (upload) return DUPLICATING_UPLOADS.includes(operation) ? 'duplicating' : 'safe';
  if (NO_RETRY_OPERATIONS.includes(operation)) return 'none';
  if (DUPLICATING_OPERATIONS.includes(operation)) return 'duplicating';
  return 'safe';
}

// A refusal by the platform (permission, validation, missing record) would
// be repeated on every retry, so only transient or unexplained failures keep
// the operation's policy.
export function policyAfterFailure(policy, code) {
  if (code == null || !API_ERROR_CODES.includes(code) || TRANSIENT_CODES.includes(code)) return policy;
  return 'none';
}

export function canRetry(entry) {
  return entry.status === 'failed' && entry.retryPolicy !== 'none';
}

const ADVICE = {
  api_scope_not_granted: 'Sign in again to grant permission.',
  api_not_authenticated: 'Sign in again.',
  api_unauthorized: 'Sign in again.',
  api_forbidden: 'This account cannot do this.',
  api_not_found: 'Quorvane no longer has this record.',
};

export const ACTIVITY_TITLE = 'Requests to Quorvane';
export const ACTIVITY_EMPTY = 'Nothing has been sent to Quorvane yet in this session.';

export function adviceFor(code) {
  return ADVICE[code] ?? 'Quorvane refused it; sending it again would be refused too.';
}

export function formatDuration(ms) {
  if (ms < 1000) return `${Math.max(0, Math.round(ms))} ms`;
  return `${(ms / 1000).toFixed(1)} s`;
}

// The session's list of requests sent to the platform. Entries are kept in
// the order they were added; `newestFirst` is the panel's order.
export function createActivityLog({ now = () => Date.now(), onConnection = () => {}, onChange = () => {} } = {}) {
  const entries = [];
  let counter = 0;

  // Running entries are never dropped: their outcome is still to be shown.
  function prune() {
    while (entries.length > ACTIVITY_LIMIT) {
      const index = entries.findIndex((entry) => entry.status !== 'running');
      if (index < 0) return;
      entries.splice(index, 1);
    }
  }

  return {
    entries,
    newestFirst: () => [...entries].reverse(),
    find: (number) => entries.find((entry) => entry.number === number) ?? null,
    begin({ operation, label = operation, retryPolicy, trace, resend = null }) {
      counter += 1;
      const entry = {
        number: counter, operation, label, status: 'running', startedAt: now(), finishedAt: null,
        retryPolicy, attempt: 1, trace, resend,
      };
      entries.push(entry);
      prune();
      onChange(entries);
      return entry;
    },
    restart(entry) {
      Object.assign(entry, { status: 'running', startedAt: now(), finishedAt: null, attempt: entry.attempt + 1 });
      for (const key of ['method', 'endpoint', 'response', 'code', 'message', 'detail']) delete entry[key];
      onChange(entries);
    },
    succeed(entry, { method, endpoint, response }) {
      Object.assign(entry, { status: 'succeeded', finishedAt: now(), method, endpoint, response });
      onConnection('online');
      prune();
      onChange(entries);
    },
    fail(entry, error, detail) {
      const code = API_ERROR_CODES.includes(error?.code) ? error.code : null;
      Object.assign(entry, {
        status: 'failed', finishedAt: now(), code, message: error?.message ?? FALLBACK,
        retryPolicy: policyAfterFailure(entry.retryPolicy, code),
      });
      if (detail !== undefined && detail !== null) entry.detail = detail;
      if (TRANSIENT_CODES.includes(code)) onConnection('service-unavailable');
      prune();
      onChange(entries);
    },
  };
}

export function entryDuration(entry) {
  return entry.finishedAt == null ? null : entry.finishedAt - entry.startedAt;
}

// The detail dialog's copyable text.
export function entryReport(entry) {
  return [
    `${entry.label} (${entry.operation}) · ${entry.status} · attempt ${entry.attempt}`,
    `Endpoint: ${entry.method ?? ''} ${entry.endpoint ?? ''}`.trimEnd(),
    `Path parameters: ${JSON.stringify(entry.trace?.params ?? {})}`,
    `Request body: ${JSON.stringify(entry.trace?.body ?? null)}`,
    `Response: ${JSON.stringify(entry.response ?? null)}`,
    `Quorvane said: ${entry.code ? `${entry.code}: ` : ''}${entry.message ?? ''}${entry.detail != null ? ` ${JSON.stringify(entry.detail)}` : ''}`,
    'This report may hold a customer\'s details.',
  ].join('\n');
}

function operationName(value, message) {
  if (typeof value !== 'string' || value.length === 0 || value.length > 128 || value !== value.trim() || hasControlCharacter(value)) {
    fail(message);
  }
  return value;
}

function optionalAccount(value, message) {
  if (value == null) return undefined;
  if (typeof value !== 'string' || value.length === 0 || value.length > 128 || value !== value.trim() || hasControlCharacter(value)) {
    fail(message);
  }
  return value;
}

export function buildExecuteRequest({ operation, params = {}, expectedAccountId, body = {}, query } = {}) {
  const request = { operation: operationName(operation, REQUEST_INVALID) };
  if (!isPlainObject(params)) fail(REQUEST_INVALID);
  request.params = params;
  const account = optionalAccount(expectedAccountId, REQUEST_INVALID);
  if (account !== undefined) request.expectedAccountId = account;
  request.body = body;
  if (query !== undefined) {
    // The native side takes the query as a map of texts; a number or a
    // nested value would be refused there after the activity entry began.
    if (!isPlainObject(query) || !Object.values(query).every((value) => typeof value === 'string')) fail(REQUEST_INVALID);
    request.query = query;
  }
  return request;
}

const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

// Multi-file uploads travel as a body with a file list; every other upload
// is exactly one file. A request mixing the two forms is refused so the
// native side never has to guess which one was meant.
export function checkUploadRequest(request) {
  if (!isPlainObject(request)) fail(UPLOAD_INVALID);
  const operation = operationName(request.operation, UPLOAD_INVALID);
  if (!isPlainObject(request.params ?? {})) fail(UPLOAD_INVALID);
  optionalAccount(request.expectedAccountId, UPLOAD_INVALID);
  if (MULTI_FILE_UPLOADS.includes(operation)) {
    if (has(request, 'fileName') || has(request, 'contentBase64')) fail(UPLOAD_INVALID);
    if (typeof request.expectedAccountId !== 'string' || !isPlainObject(request.body) || !Array.isArray(request.files)) {
      fail(UPLOAD_INVALID);
    }
    return { multiFile: true, fileCount: request.files.length };
  }
  if (has(request, 'body') || has(request, 'files')) fail(UPLOAD_INVALID);
  if (typeof request.fileName !== 'string' || request.fileName.trim().length === 0 || typeof request.contentBase64 !== 'string') {
    fail(UPLOAD_INVALID);
  }
  return { multiFile: false, fileCount: 1 };
}

function checkAnswer(answer, request) {
  if (
    !isPlainObject(answer) ||
    answer.operation !== request.operation ||
    typeof answer.method !== 'string' ||
    typeof answer.endpoint !== 'string' ||
    !has(answer, 'result')
  ) {
    fail(ANSWER_MISMATCH);
  }
  return { operation: answer.operation, method: answer.method, endpoint: answer.endpoint, result: answer.result };
}

function failureDetail(failure) {
  return isPlainObject(failure) && failure.detail !== undefined ? failure.detail : null;
}

// `activity` is the session's activity log; every call, retries included,
// is recorded there.
export function createApiClient({ invoke, activity = createActivityLog() }) {
  async function send(entry, command, request) {
    let answer;
    try {
      answer = checkAnswer(await invoke(command, { request }), request);
    } catch (failure) {
      const error = failure instanceof ClientError ? failure : toClientError(failure, FALLBACK);
      const detail = failureDetail(failure);
      if (detail !== null) error.detail = detail;
      activity.fail(entry, error, detail);
      throw error;
    }
    activity.succeed(entry, { method: answer.method, endpoint: answer.endpoint, response: answer.result });
    return answer;
  }

  function execute(call, { label } = {}) {
    if (typeof invoke !== 'function') return Promise.reject(new ClientError(EXECUTE_UNAVAILABLE));
    let request;
    try {
      request = buildExecuteRequest(call);
    } catch (error) {
      return Promise.reject(error);
    }
    const entry = activity.begin({
      operation: request.operation, label, retryPolicy: retryPolicyFor(request.operation),
      trace: { params: request.params, body: request.body },
      resend: () => send(entry, 'api_execute', request),
    });
    return entry.resend();
  }

  function upload(request, { label } = {}) {
    if (typeof invoke !== 'function') return Promise.reject(new ClientError(UPLOAD_UNAVAILABLE));
    let shape;
    try {
      shape = checkUploadRequest(request);
    } catch (error) {
      return Promise.reject(error);
    }
    // File contents never enter the trace: it is shown and copied as text.
    const trace = shape.multiFile
      ? { params: request.params ?? {}, body: request.body, fileCount: shape.fileCount }
      : { params: request.params ?? {}, fileCount: 1 };
    const entry = activity.begin({
      operation: request.operation, label, retryPolicy: retryPolicyFor(request.operation, { upload: true }),
      trace, resend: () => send(entry, 'api_upload', request),
    });
    return entry.resend();
  }

  function retry(number) {
    const entry = activity.find(number);
    if (!entry || !canRetry(entry) || typeof entry.resend !== 'function') {
      return Promise.reject(new ClientError(REQUEST_INVALID));
    }
    activity.restart(entry);
    return entry.resend();
  }

  return { execute, upload, retry, activity };
}
