// Every client failure becomes a ClientError: a short message a screen can
// show as is, named by the native error code when the native side gave one.
import { MAX_MESSAGE_LENGTH, isNativeErrorValue as isShellErrorValue } from '../shell/nativeErrors.js';

export { MAX_MESSAGE_LENGTH };

export class ClientError extends Error {
  constructor(message, { code = null, retryable = null, detail = null } = {}) {
    super(message);
    this.name = code ?? 'ClientError';
    this.code = code;
    if (typeof retryable === 'boolean') this.retryable = retryable;
    if (detail !== null) this.detail = detail;
  }
}

function isShowableMessage(message) {
  return typeof message === 'string' && message.length >= 1 && message.length <= MAX_MESSAGE_LENGTH;
}

// The shell's rule for error values the page may show verbatim; a client
// also refuses a `retryable` that is not a boolean, since screens offer a
// retry from it.
export function isNativeErrorValue(value) {
  return isShellErrorValue(value) && (value.retryable === undefined || typeof value.retryable === 'boolean');
}

// Turns whatever a native call rejected with into a ClientError; anything
// outside the accepted limits is replaced by the operation's fixed text so a
// malformed or hostile answer never reaches the screen.
export function toClientError(failure, fallback) {
  if (failure instanceof ClientError) return failure;
  if (isNativeErrorValue(failure)) {
    return new ClientError(failure.message, { code: failure.code, retryable: failure.retryable });
  }
  if (isShowableMessage(failure)) return new ClientError(failure);
  return new ClientError(fallback);
}

export function fail(message, options) {
  throw new ClientError(message, options);
}

// Calls a native command; a rejection is mapped, a missing bridge gives the
// client's browser-preview text.
export async function callNative(invoke, command, args, { fallback, unavailable }) {
  if (typeof invoke !== 'function') fail(unavailable);
  try {
    return await invoke(command, args);
  } catch (failure) {
    throw toClientError(failure, fallback);
  }
}

// Wraps a client body so that any unexpected exception (a bug or a thrown
// non-error) still surfaces as the operation's fixed text.
export async function guarded(fallback, body) {
  try {
    return await body();
  } catch (failure) {
    if (failure instanceof ClientError) throw failure;
    throw new ClientError(fallback);
  }
}
