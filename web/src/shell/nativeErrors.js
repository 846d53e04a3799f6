// How a native rejection becomes something the page can show. The native side
// answers with structured error values ({code, message, retryable} from sync,
// {code, message, detail} elsewhere) but the bridge itself, or a command that
// panicked, may reject with a plain string or anything else; only values we
// can trust to be short and human-readable are shown as they are.

export const CODE_PATTERN = /^[a-z0-9_]{1,80}$/;
export const MAX_MESSAGE_LENGTH = 240;
// Sign-in failures are allowed a longer text, because they carry the server's
// own explanation of what went wrong.
export const MAX_AUTH_MESSAGE_LENGTH = 1200;

// eslint-disable-next-line no-control-regex
const CONTROL_CHARS = /[\u0000-\u001f\u007f-\u009f]/;

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function isNativeErrorValue(value) {
  return (
    isPlainObject(value) &&
    typeof value.code === 'string' &&
    CODE_PATTERN.test(value.code) &&
    typeof value.message === 'string' &&
    value.message.length >= 1 &&
    value.message.length <= MAX_MESSAGE_LENGTH
  );
}

function isShortText(value) {
  return typeof value === 'string' && value.trim().length > 0 && value.length <= MAX_MESSAGE_LENGTH;
}

// The error a typed client throws for a failed command. `name` is the native
// code when there is one, so screens that map codes to advice can switch on it;
// everything else shows `message` only.
export function toNativeError(reason, fallbackMessage) {
  if (reason instanceof Error && reason.nativeError === true) return reason;
  let error;
  if (isNativeErrorValue(reason)) {
    error = new Error(reason.message);
    error.name = reason.code;
    error.code = reason.code;
    if (typeof reason.retryable === 'boolean') error.retryable = reason.retryable;
    if (reason.detail !== undefined) error.detail = reason.detail;
  } else if (isShortText(reason)) {
    error = new Error(reason);
  } else {
    error = new Error(fallbackMessage);
  }
  error.nativeError = true;
  return error;
}

// The code of a failure, whether it is a raw error value or an error we built.
export function errorCode(reason) {
  if (reason instanceof Error) return typeof reason.code === 'string' ? reason.code : null;
  return isNativeErrorValue(reason) ? reason.code : null;
}

// Codes that say the platform could not be reached or refused to serve us for
// now, as opposed to a failure of the request itself. They decide whether the
// page falls back to local data and marks the service unavailable.
const CONNECTIVITY_CODES = new Set([
  'authentication_network_error',
  'authentication_rate_limited',
  'authentication_server_error',
  'sync_network_error',
  'sync_rate_limited',
  'sync_server_error',
  'sync_timeout',
]);

export function isConnectivityCode(code) {
  return typeof code === 'string' && CONNECTIVITY_CODES.has(code);
}

export function isConnectivityFailure(reason) {
  return isConnectivityCode(errorCode(reason));
}

// The text shown for a sign-in step that failed: the failure's own message
// when it is presentable, else the step's fixed text.
export function authFailureText(reason, fallbackMessage) {
  let text = null;
  if (typeof reason === 'string') text = reason;
  else if (reason instanceof Error) text = reason.message;
  else if (isPlainObject(reason) && typeof reason.message === 'string') text = reason.message;
  if (
    text !== null &&
    text.length >= 1 &&
    text.length <= MAX_AUTH_MESSAGE_LENGTH &&
    !CONTROL_CHARS.test(text)
  ) {
    return text;
  }
  return fallbackMessage;
}
