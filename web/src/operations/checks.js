// Checks the values a merchant entered for one operation before anything is
// sent, with messages that name the field, and turns them into the
// `api_execute` request. The native side checks the same rules again; these
// exist so a typo is pointed at in the form instead of coming back as
// "The values sent were not valid for this change."

import { buildExecuteRequest } from '../clients/api-operations.js';
import { describeParameters, findOperation } from './catalogue.js';

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
// eslint-disable-next-line no-control-regex
const CONTROL_BUT_LINE_FEED = /[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/;
// eslint-disable-next-line no-control-regex
const CONTROL_BUT_TAB_LF_CR = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/;

const RECORD_ID = /^[1-9][0-9]{0,17}$/;
const LARGE_ID = /^[1-9][0-9]{0,19}$/;
const INDEX = /^(0|[1-9][0-9]{0,5})$/;
const DECIMAL = /^[0-9]+(\.[0-9]+)?$/;
const NUMBER = /^-?(0|[1-9][0-9]*|[0-9]*\.[0-9]+|[0-9]+\.[0-9]*)([eE][+-]?[0-9]+)?$/;
const INTEGER = /^-?[0-9]+$/;
const DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-](\d{2}):(\d{2}))$/;
const MAX_U64 = 18446744073709551615n;

const utf8Length = (text) => new TextEncoder().encode(text).length;
const charCount = (text) => [...text].length;

function isLargeId(text) {
  return LARGE_ID.test(text) && BigInt(text) <= MAX_U64;
}

function isDomainLabel(label) {
  return /^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$/.test(label);
}

function isDomainName(text) {
  if (utf8Length(text) > 253) return false;
  const rest = text.startsWith('*.') ? text.slice(2) : text;
  if (!rest.includes('.') || rest.startsWith('.') || rest.endsWith('.') || rest.includes('..')) return false;
  return rest.split('.').every(isDomainLabel);
}

function isEmail(text) {
  if (utf8Length(text) >= 255) return false;
  const at = text.indexOf('@');
  if (at <= 0) return false;
  const local = text.slice(0, at);
  const domain = text.slice(at + 1);
  if (!/^[A-Za-z0-9!$*+\-.=_~]+$/.test(local)) return false;
  return domain.includes('.') && !domain.startsWith('.') && !domain.endsWith('.') && /^[A-Za-z0-9.-]+$/.test(domain);
}

function isDateTime(text) {
  if (utf8Length(text) > 64) return false;
  const match = DATE_TIME.exec(text);
  if (!match) return false;
  const [, year, month, day, hour, minute, second] = match.map(Number);
  const offsetHour = match[9] === undefined ? 0 : Number(match[9]);
  const offsetMinute = match[10] === undefined ? 0 : Number(match[10]);
  const daysInMonth = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth && hour <= 23 && minute <= 59
    && second <= 60 && offsetHour <= 23 && offsetMinute <= 59;
}

function isCssColor(text) {
  if (utf8Length(text) > 64) return false;
  if (text.startsWith('#')) return /^#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$/.test(text);
  const match = /^\s*(rgb|rgba|hsl|hsla)\s*\(([^()]*)\)$/.exec(text);
  return Boolean(match && match[2].length > 0 && /^[A-Za-z0-9 %+,\-./]+$/.test(match[2]) && /[0-9]/.test(match[2]));
}

function isHexColor(text) {
  return /^#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6})$/.test(text) || /^#[0-9A-Fa-f]{6}[fF]{2}$/.test(text);
}

// Path values: the same rule per kind as the native path check. Returns a
// message or null.
function pathMessage(field, text) {
  const { label, kind } = field;
  switch (kind) {
    case 'Index':
      return INDEX.test(text) ? null : `${label} must be a number of 1 to 6 digits.`;
    case 'RecordId':
      return RECORD_ID.test(text) ? null : `${label} must be a number of 1 to 18 digits.`;
    case 'LargeId':
      return isLargeId(text) ? null : `${label} must be a number of 1 to 20 digits.`;
    case 'GatewayCode':
      return /^[a-z0-9_-]{1,16}$/.test(text) ? null : `${label} must be 1 to 16 lower-case letters, digits, "_" or "-".`;
    case 'Code':
      return /^[a-z0-9_-]{1,64}$/.test(text) ? null : `${label} must be 1 to 64 lower-case letters, digits, "_" or "-".`;
    case 'Currency':
      return /^[A-Z0-9]{3,8}$/.test(text) ? null : `${label} must be 3 to 8 capital letters or digits, such as USD.`;
    case 'UniqueId':
      return /^[A-Za-z0-9.:_-]{1,128}$/.test(text) ? null : `${label} must be 1 to 128 letters, digits, ".", ":", "_" or "-".`;
    case 'DomainName':
      return isDomainName(text) ? null : `${label} must be a domain name such as shop.example.com.`;
    case 'DomainRef':
      return text === 'local' || text === 'sub' || RECORD_ID.test(text)
        ? null : `${label} must be "local", "sub" or a number of 1 to 18 digits.`;
    case 'SocialNetwork':
      return /^[A-Za-z]{2,32}$/.test(text) ? null : `${label} must be 2 to 32 letters.`;
    case 'Language':
      return /^[a-z]{2}(-[a-z]{2,4})?$/.test(text) ? null : `${label} must be a language code such as en or pt-br.`;
    case 'Email':
      return isEmail(text) ? null : `${label} must be an e-mail address.`;
    default:
      return field.choices?.includes(text) ? null : `${label} must be one of: ${field.choices?.join(', ')}.`;
  }
}

function textMessage(field, text, forbidden) {
  if (forbidden.test(text)) return `${field.label} cannot contain control characters.`;
  if (charCount(text) > field.maxlength) return `${field.label} must be at most ${field.maxlength} characters.`;
  return null;
}

const JSON_SHAPE_TEXT = { object: 'a JSON object', array: 'a JSON list' };

function parseJsonValue(field, text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return { message: `${field.label} must be valid JSON.` };
  }
  const shape = Array.isArray(value) ? 'array' : value !== null && typeof value === 'object' ? 'object' : 'other';
  if (field.json !== 'any' && shape !== field.json) return { message: `${field.label} must be ${JSON_SHAPE_TEXT[field.json]}.` };
  return { value };
}

// Turns one entered body value into what is sent, or explains why it cannot
// be. `raw` is never empty here.
function bodyValue(field, raw) {
  const { label } = field;
  const fail = (message) => ({ message });
  switch (field.kind) {
    case 'Text':
      return textMessage(field, raw, CONTROL_BUT_LINE_FEED) ? fail(textMessage(field, raw, CONTROL_BUT_LINE_FEED)) : { value: raw };
    case 'Paragraph':
      return textMessage(field, raw, CONTROL_BUT_TAB_LF_CR) ? fail(textMessage(field, raw, CONTROL_BUT_TAB_LF_CR)) : { value: raw };
    case 'JsonText': {
      if (utf8Length(raw) > 65536) return fail(`${label} must be at most 65536 bytes.`);
      const parsed = parseJsonValue(field, raw);
      // Sent as the text itself: the platform stores it as written.
      return parsed.message ? parsed : { value: raw };
    }
    case 'Integer': {
      const text = raw.trim();
      const range = `${label} must be a whole number from ${field.min} to ${field.max}.`;
      if (!INTEGER.test(text)) return fail(range);
      const value = Number(text);
      if (!Number.isSafeInteger(value) || value < field.min || value > field.max) return fail(range);
      return { value };
    }
    case 'Number': {
      const text = raw.trim();
      const value = Number(text);
      return NUMBER.test(text) && Number.isFinite(value) ? { value } : fail(`${label} must be a number.`);
    }
    case 'Decimal': {
      const text = raw.trim();
      return DECIMAL.test(text) && text.length <= 64 ? { value: text } : fail(`${label} must be a decimal number such as 10.50.`);
    }
    case 'RecordId': {
      const text = raw.trim();
      return RECORD_ID.test(text) ? { value: text } : fail(`${label} must be a number of 1 to 18 digits.`);
    }
    case 'Boolean':
      return typeof raw === 'boolean' ? { value: raw } : fail(`${label} must be on or off.`);
    case 'DateTime': {
      const text = raw.trim();
      return isDateTime(text) ? { value: text } : fail(`${label} must be a date and time such as 2025-01-31T09:00:00Z.`);
    }
    case 'OneOf':
      return field.choices.includes(raw) ? { value: raw } : fail(`${label} must be one of: ${field.choices.join(', ')}.`);
    case 'Pricing':
    case 'CheckoutValue':
      if (!field.choices.includes(raw)) return fail(`${label} must be one of: ${field.choices.join(', ')}.`);
      return { value: raw === 'true' ? true : raw === 'false' ? false : raw };
    case 'OneOfList': {
      const items = Array.isArray(raw) ? raw : [raw];
      if (items.length > 256 || !items.every((item) => field.choices.includes(item))) {
        return fail(`${label} may only hold: ${field.choices.join(', ')}.`);
      }
      return { value: items };
    }
    case 'TextList': {
      const items = String(raw).split('\n').map((item) => item.replace(/\r$/, '').trim()).filter((item) => item.length > 0);
      const limit = `${label} may hold at most ${field.maxItems} lines of at most ${field.maxChars} characters each.`;
      if (items.length > field.maxItems || items.some((item) => charCount(item) > field.maxChars)) return fail(limit);
      if (items.some((item) => CONTROL.test(item))) return fail(`${label} cannot contain control characters.`);
      return { value: items };
    }
    case 'CheckoutFormCode':
      return /^form(_[A-Z]{2})?$/.test(raw) ? { value: raw } : fail(`${label} must be "form" or "form_" followed by two capital letters.`);
    case 'CssColor':
      return isCssColor(raw.trim()) ? { value: raw.trim() } : fail(`${label} must be a colour such as #1a2b3c or rgb(26, 43, 60).`);
    case 'HexColor':
      return isHexColor(raw.trim()) ? { value: raw.trim() } : fail(`${label} must be a colour such as #1a2b3c.`);
    default:
      return parseJsonValue(field, raw);
  }
}

// Form controls hold texts (and booleans for checkboxes, lists for
// multiple choices); values handed in by a screen may be numbers, booleans
// or parsed JSON. This turns either into what the control shows.
export function toEntered(field, value) {
  if (value === undefined || value === null) return field.control === 'checkbox' ? undefined : '';
  if (field.control === 'checkbox') return value === true || value === 'true';
  if (field.control === 'multiselect') return Array.isArray(value) ? value.map(String) : [String(value)];
  if (field.kind === 'TextList' && Array.isArray(value)) return value.join('\n');
  if (field.json && typeof value === 'object') return JSON.stringify(value, null, 2);
  return typeof value === 'string' ? value : String(value);
}

function isEmpty(raw) {
  return raw === undefined || raw === null || (typeof raw === 'string' && raw.length === 0)
    || (Array.isArray(raw) && raw.length === 0);
}

// Text kinds accept the empty text, and some required ones are routinely
// empty (an unscheduled article has an empty schedule), so an empty
// required text is sent as "" rather than refused.
const EMPTY_ALLOWED = new Set(['Text', 'Paragraph']);

// Checks the entered values (keyed by field key: "path.product_id",
// "body.title") against the operation. Returns { errors, params, body }:
// `errors` maps field keys to messages and is empty when everything passed.
export function checkValues(operationOrName, values = {}) {
  const op = typeof operationOrName === 'string' ? findOperation(operationOrName) : operationOrName;
  if (!op) throw new Error(`Unknown operation ${operationOrName}`);
  const errors = {};
  const params = {};
  const body = {};
  for (const field of describeParameters(op)) {
    const raw = values[field.key];
    if (field.source === 'path') {
      const text = toEntered(field, raw).trim();
      if (text.length === 0) {
        if (field.required) errors[field.key] = `${field.label} is required.`;
        continue;
      }
      const message = pathMessage(field, text);
      if (message) errors[field.key] = message;
      else params[field.name] = text;
      continue;
    }
    if (isEmpty(raw)) {
      if (!field.required) continue;
      if (EMPTY_ALLOWED.has(field.kind) && raw === '') body[field.name] = '';
      else errors[field.key] = `${field.label} is required.`;
      continue;
    }
    const result = bodyValue(field, toEntered(field, raw));
    if (result.message) errors[field.key] = result.message;
    else body[field.name] = result.value;
  }
  return { errors, params, body };
}

// The checked `api_execute` request, or the errors that keep it from being
// sent.
// `query` is a fixed query the screen sends with the operation (never
// entered in the form), or undefined for none.
export function buildOperationRequest(operationName, values, { expectedAccountId, query } = {}) {
  const { errors, params, body } = checkValues(operationName, values);
  if (Object.keys(errors).length > 0) return { errors, request: null };
  return { errors, request: buildExecuteRequest({ operation: operationName, params, expectedAccountId, body, query }) };
}
