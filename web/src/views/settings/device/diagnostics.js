// Storage figures and the device diagnostics report of Settings → This
// device. The report is meant to be sent to support, so it names whether an
// account is signed in but never which one, and carries no token or secret.

export const MEDIA_CACHE_LIMIT_BYTES = 512 * 1024 * 1024;
export const STORAGE_INVALID = 'Storage usage could not be read.';

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatBytes(bytes) {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0) return '—';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  if (unit === 0) return `${bytes} B`;
  const shown = value >= 100 || Number.isInteger(value) ? Math.round(value) : Math.round(value * 10) / 10;
  return `${shown} ${UNITS[unit]}`;
}

const count = (value) => Number.isSafeInteger(value) && value >= 0;

// The `get_storage_usage` answer, or null when it is not the shape the
// native side writes; a half-read answer is never shown as figures.
export function parseStorageUsage(answer) {
  const d = answer?.databases;
  const m = answer?.media;
  if (
    !d || typeof d !== 'object' || !m || typeof m !== 'object' ||
    ![d.accountCount, d.totalCount, d.accountBytes, d.sharedBytes, d.totalBytes, m.bytes, m.objectCount, answer.totalBytes].every(count) ||
    typeof m.enabled !== 'boolean'
  ) {
    return null;
  }
  return {
    databases: {
      accountCount: d.accountCount, totalCount: d.totalCount, accountBytes: d.accountBytes,
      sharedBytes: d.sharedBytes, totalBytes: d.totalBytes,
    },
    media: { enabled: m.enabled, bytes: m.bytes, objectCount: m.objectCount },
    totalBytes: answer.totalBytes,
  };
}

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

// Field/value lines shared by the Storage section and the report.
export function storageLines(usage) {
  const { databases, media } = usage;
  const share = Math.min(100, Math.round((media.bytes / MEDIA_CACHE_LIMIT_BYTES) * 100));
  return [
    {
      field: 'Local databases',
      value: `${formatBytes(databases.totalBytes)} in ${plural(databases.totalCount, 'file', 'files')} (workspaces ${formatBytes(databases.accountBytes)}, shared ${formatBytes(databases.sharedBytes)})`,
    },
    {
      field: 'Shared media cache',
      value: media.enabled
        ? `${formatBytes(media.bytes)} of ${formatBytes(MEDIA_CACHE_LIMIT_BYTES)} (${share}%) · ${plural(media.objectCount, 'image', 'images')}`
        : `Turned off · ${formatBytes(media.bytes)} kept`,
    },
    { field: 'Total', value: formatBytes(usage.totalBytes) },
  ];
}

export const LAYOUT_LABELS = { auto: 'Automatic', ltr: 'Left to right', rtl: 'Right to left' };
const CONNECTION_LABELS = { online: 'Online', 'browser-offline': 'Offline', 'service-unavailable': 'Service unavailable' };
const SYNC_LABELS = { idle: 'Idle', syncing: 'Syncing', warning: 'Completed with warnings', error: 'Failed', offline: 'Offline' };

const text = (value, fallback = 'Unknown') => (value === null || value === undefined || value === '' ? fallback : String(value));

// Rows of Section, Field, Value. The input is built by the screen from the
// store; only the fields read here can reach the report.
export function diagnosticsRows(facts) {
  const size = facts.windowSize;
  const rows = [
    ['Application', 'Version', text(facts.appVersion)],
    ['Application', 'Build', text(facts.appBuild)],
    ['Application', 'Workspace', text(facts.source, 'Signed out')],
    ['Device', 'Platform', text(facts.platform)],
    ['Device', 'Language', text(facts.language)],
    ['Device', 'Layout direction', LAYOUT_LABELS[facts.layoutDirection] ?? 'Automatic'],
    ['Device', 'Window size', size && count(size.width) && count(size.height) ? `${size.width} × ${size.height}` : 'Unknown'],
    ['Session', 'Connection', CONNECTION_LABELS[facts.connection] ?? 'Unknown'],
    ['Session', 'Account signed in', facts.signedIn ? 'Yes' : 'No'],
    ['Session', 'Shop ID', text(facts.shopId, 'None')],
    ['Sync', 'Status', SYNC_LABELS[facts.syncStatus] ?? 'Unknown'],
    ['Sync', 'Last sync', text(facts.lastCompletedAt, 'Never')],
  ];
  if (facts.storage) {
    for (const line of storageLines(facts.storage)) rows.push(['Storage', line.field, line.value]);
  } else {
    rows.push(['Storage', 'Usage', text(facts.storageError, 'Unavailable')]);
  }
  return rows;
}

export function diagnosticsExportRequest(rows) {
  return {
    fileName: 'Quorvane-device-diagnostics',
    sheetName: 'Device diagnostics',
    headers: ['Section', 'Field', 'Value'],
    rows,
    format: 'csv',
  };
}

export function exportSentence(answer) {
  const rows = Number.isSafeInteger(answer?.rowCount) ? answer.rowCount : null;
  const path = typeof answer?.path === 'string' && answer.path !== '' ? answer.path : null;
  if (rows === null || path === null) return 'The report was written.';
  return `${plural(rows, 'row', 'rows')} written to ${path}`;
}
