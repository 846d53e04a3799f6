// How one entry of the request activity list reads in the panel.
import { adviceFor, canRetry, entryDuration, formatDuration } from '../clients/api-operations.js';

// Failures where the platform may not have been reached; advice that says
// "it would be refused again" would be wrong for them.
const TRANSIENT = ['api_network_error', 'api_rate_limited', 'api_server_error'];

const STATUS_TEXTS = { running: 'Sending…', succeeded: 'Done', failed: 'Failed' };

export function activityRow(entry) {
  const duration = entryDuration(entry);
  const failed = entry.status === 'failed';
  const retry = canRetry(entry);
  return {
    number: entry.number,
    label: entry.label || entry.operation,
    operation: entry.operation,
    status: STATUS_TEXTS[entry.status] ?? entry.status,
    duration: duration === null ? null : formatDuration(duration),
    attempt: entry.attempt > 1 ? `Attempt ${entry.attempt}` : null,
    message: failed ? entry.message ?? null : null,
    advice: failed && entry.code && !TRANSIENT.includes(entry.code) ? adviceFor(entry.code) : null,
    retry,
    retryNote: retry && entry.retryPolicy === 'duplicating' ? 'Sending it again may create a second record.' : null,
  };
}

const json = (value) => JSON.stringify(value ?? null, null, 2);

// The sections of the detail dialog, in the order they are shown.
export function detailSections(entry) {
  return [
    { title: 'Summary', text: `${entry.label || entry.operation} (${entry.operation}) · ${STATUS_TEXTS[entry.status] ?? entry.status} · attempt ${entry.attempt}` },
    { title: 'Endpoint', text: entry.endpoint ? `${entry.method ?? ''} ${entry.endpoint}`.trim() : 'Not reached yet' },
    { title: 'Path parameters', text: json(entry.trace?.params ?? {}) },
    { title: 'Request body', text: entry.trace?.fileCount != null && entry.trace?.body === undefined ? `${entry.trace.fileCount} file(s)` : json(entry.trace?.body) },
    { title: 'Response', text: json(entry.response) },
    {
      title: 'What Quorvane said',
      text: entry.status === 'failed'
        ? [entry.code, entry.message, entry.detail != null ? json(entry.detail) : null].filter(Boolean).join('\n')
        : 'Nothing: the request did not fail.',
    },
  ];
}
