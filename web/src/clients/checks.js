import { fail } from './errors.js';

// Argument checks shared by the clients. Each returns the normalised value
// to send or throws the caller's fixed text.

// eslint-disable-next-line no-control-regex
const CONTROL_CHARACTER = /[\u0000-\u001f\u007f-\u009f]/;
const RECORD_ID = /^[1-9][0-9]{0,17}$/;

export function hasControlCharacter(text) {
  return CONTROL_CHARACTER.test(text);
}

export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function isNonNegativeInteger(value) {
  return Number.isSafeInteger(value) && value >= 0;
}

// Trimmed text of bounded length without control characters.
export function boundedText(value, { min = 1, max, message }) {
  if (typeof value !== 'string') fail(message);
  const text = value.trim();
  if (text.length < min || text.length > max || hasControlCharacter(text)) fail(message);
  return text;
}

export function shopIdText(value) {
  const message = 'The selected shop is invalid.';
  if (typeof value === 'number') {
    if (!Number.isSafeInteger(value) || value <= 0) fail(message);
    return String(value);
  }
  // A decimal text is accepted as long as it names the same safe integer.
  if (typeof value === 'string' && /^[1-9][0-9]*$/.test(value) && Number.isSafeInteger(Number(value))) {
    return value;
  }
  return fail(message);
}

export function expectedAccountId(value) {
  return boundedText(value, { max: 128, message: 'The expected account is invalid.' });
}

export function recordId(value, noun) {
  const text = typeof value === 'number' && Number.isSafeInteger(value) ? String(value) : value;
  if (typeof text !== 'string' || !RECORD_ID.test(text)) fail(`The selected ${noun} is invalid.`);
  return text;
}

export function oneOf(value, allowed, message) {
  if (!allowed.includes(value)) fail(message);
  return value;
}

// Native answers may carry a shop id as a number or as its decimal text;
// both name the same shop, anything else does not.
export function sameShop(answerShopId, requestShopId) {
  if (typeof answerShopId === 'string') return answerShopId === requestShopId;
  if (typeof answerShopId === 'number') return String(answerShopId) === requestShopId;
  return false;
}

export function checkScope(answer, request, message) {
  if (
    !isPlainObject(answer) ||
    answer.accountId !== request.expectedAccountId ||
    !sameShop(answer.shopId, request.shopId)
  ) {
    fail(message);
  }
}
