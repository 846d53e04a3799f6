// What the operation form shows and sends, kept apart from the component so
// it can be checked without a browser.

import { adviceFor } from '../clients/api-operations.js';
import { describeParameters, findOperation } from './catalogue.js';
import { buildOperationRequest, toEntered } from './checks.js';

// Failures where the platform was probably not reached: the advice that a
// resend would be refused again does not apply to them.
const TRANSIENT = ['api_network_error', 'api_rate_limited', 'api_server_error'];

function contextValue(field, context) {
  if (field.context === 'shop') return context.shopId ?? null;
  if (field.context === 'account') return context.accountId ?? null;
  return null;
}

// The fields of the form. Values the page knows itself (the active shop,
// the signed-in account) are filled in and not shown; without a shop the
// shop id is asked for like any other value.
export function formFields(operationName, context = {}) {
  const fields = describeParameters(operationName);
  if (!fields) return null;
  return fields.map((field) => ({ ...field, hidden: Boolean(field.context && contextValue(field, context) != null) }));
}

// `initial` is either { params, body } (needed when a name is used both in
// the path and in the body) or a flat object of names, which fills the path
// field of that name, or the body field when the path has none.
export function initialValues(fields, initial = {}, context = {}) {
  const split = initial && (initial.params || initial.body) && Object.keys(initial).every((k) => k === 'params' || k === 'body');
  const pathNames = new Set(fields.filter((f) => f.source === 'path').map((f) => f.name));
  const values = {};
  for (const field of fields) {
    let value;
    if (split) {
      value = (field.source === 'path' ? initial.params : initial.body)?.[field.name];
    } else if (initial && Object.prototype.hasOwnProperty.call(initial, field.name)) {
      if (field.source === 'path' || !pathNames.has(field.name)) value = initial[field.name];
    }
    if (value === undefined || value === null) value = contextValue(field, context);
    // An optional switch left alone is not sent at all, so a partial
    // update never turns something off by accident.
    if ((value === undefined || value === null) && field.control === 'checkbox' && field.required) value = false;
    values[field.key] = toEntered(field, value);
  }
  return values;
}

// A short line under the field that says what it accepts.
export function fieldHint(field) {
  switch (field.kind) {
    case 'Index': return 'A number of 1 to 6 digits.';
    case 'RecordId': return 'A number of 1 to 18 digits.';
    case 'LargeId': return 'A number of 1 to 20 digits.';
    case 'Text':
    case 'Paragraph': return `At most ${field.maxlength} characters.`;
    case 'Integer': return `A whole number from ${field.min} to ${field.max}.`;
    case 'Decimal': return 'A decimal number such as 10.50.';
    case 'DateTime': return 'A date and time such as 2025-01-31T09:00:00Z.';
    case 'TextList': return `One per line, at most ${field.maxItems} lines of ${field.maxChars} characters.`;
    case 'HexColor':
    case 'CssColor': return 'A colour such as #1a2b3c.';
    default:
      if (field.json === 'object') return 'A JSON object.';
      if (field.json === 'array') return 'A JSON list.';
      if (field.json === 'any') return 'JSON text.';
      return null;
  }
}

function endpointPath(endpoint) {
  try {
    return new URL(endpoint).pathname;
  } catch {
    return endpoint;
  }
}

export function answerSummary(answer) {
  const where = answer?.method && answer?.endpoint ? ` (${answer.method} ${endpointPath(answer.endpoint)})` : '';
  const id = answer?.result && typeof answer.result === 'object' && !Array.isArray(answer.result) ? answer.result.id : undefined;
  const record = typeof id === 'string' || typeof id === 'number' ? ` Record ${id}.` : '';
  return `Quorvane accepted the change${where}.${record}`;
}

// The failure's own message, followed by what the merchant can do about it
// when the platform answered with a known refusal.
export function failureText(error) {
  const message = typeof error?.message === 'string' && error.message.length > 0 ? error.message : 'The request to Quorvane failed.';
  const code = error?.code;
  if (typeof code !== 'string' || !code.startsWith('api_') || TRANSIENT.includes(code)) return message;
  return `${message} ${adviceFor(code)}`;
}

// One press of "Send". The desktop check comes first so that in the demo
// workspace and the browser preview nothing is checked or sent. `query` is
// the screen's fixed query for the operation, if it needs one; `params`
// are fixed parameters the screen adds to the checked ones (a cache
// revision the change must be made against). Returns what the form shows:
// { refusal, errors, outcome, answer }.
export async function sendOperation(app, { operation, values, fields, label, query, params }) {
  const result = { refusal: '', errors: {}, outcome: null, answer: null };
  try {
    app.requireDesktop();
  } catch (error) {
    result.refusal = error?.message || 'This action is available only in the desktop application.';
    return result;
  }
  if (!findOperation(operation)) {
    result.refusal = 'This change is not supported by this version.';
    return result;
  }
  let built;
  try {
    built = buildOperationRequest(operation, values, { expectedAccountId: app.accountId ?? undefined, query });
  } catch (error) {
    // The request itself could not be formed (an unusable account id).
    result.refusal = failureText(error);
    return result;
  }
  result.errors = built.errors;
  if (!built.request) {
    // A value the page filled in itself (shop, account) cannot be corrected
    // in the form, so its error is shown for the whole form.
    const hidden = (fields ?? []).find((field) => field.hidden && built.errors[field.key]);
    if (hidden) result.refusal = built.errors[hidden.key];
    return result;
  }
  if (params) built.request.params = { ...built.request.params, ...params };
  try {
    result.answer = await app.clients.api.execute(built.request, { label });
    result.outcome = { ok: true, text: answerSummary(result.answer) };
  } catch (error) {
    result.outcome = { ok: false, text: failureText(error) };
  }
  return result;
}
