// The status bar's wording, kept apart from the component so the rules can
// be checked without a DOM.
import { overallSyncStatus, resourceRowState } from '../clients/sync.js';

// Readable names of the datasets the sync engine reports by resource id.
const DATASET_NAMES = {
  shop: 'shop configuration',
  products: 'products',
  'product-variants': 'product variants',
  categories: 'categories',
  inventory: 'inventory',
  orders: 'orders',
  baskets: 'orders',
  'basket-items': 'order items',
  customers: 'customers',
  media: 'product media',
  'product-media': 'product media',
};

export function datasetName(resource) {
  if (typeof resource !== 'string' || resource.trim() === '') return 'local data';
  return DATASET_NAMES[resource] ?? resource.replace(/[-_]+/g, ' ');
}

// A row's own label (the demo run names its five datasets), else the name
// of its resource.
export function rowName(row) {
  return typeof row?.label === 'string' && row.label.trim() !== '' ? row.label : datasetName(row?.resource);
}

function percentOf(progress) {
  if (typeof progress !== 'number' || !Number.isFinite(progress)) return 0;
  return Math.min(100, Math.max(0, Math.round(progress * 100)));
}

// The dataset a running sync is working on: the first row of the current run
// that is actively moving, else the first of the run still waiting.
export function activeDataset(snapshot) {
  const rows = Array.isArray(snapshot?.resources) ? snapshot.resources : [];
  const inRun = rows.filter((row) => row.inCurrentRun);
  const moving = inRun.find((row) => resourceRowState(row) === 'active');
  const next = moving ?? inRun.find((row) => row.phase === 'waiting');
  return rowName(next);
}

// `status` may be given when the store already worked it out (the demo run
// does); otherwise it follows from the snapshot and the connection.
export function syncStateText({ snapshot = null, status = null, connection = 'online' } = {}) {
  const online = connection !== 'browser-offline';
  const overall = status ?? overallSyncStatus(snapshot, { online });
  if (overall === 'syncing') {
    return `Syncing ${activeDataset(snapshot)} · ${percentOf(snapshot?.activeRun?.progress)}%`;
  }
  if (overall === 'cancelling') return 'Cancelling sync…';
  if (overall === 'error') return 'Sync needs attention';
  if (overall === 'warning') return 'Local workspace ready · some datasets need attention';
  if (overall === 'offline' || !online) return 'Local workspace ready · offline';
  return 'Local workspace ready';
}

function pad(number) {
  return String(number).padStart(2, '0');
}

// A short relative time for recent syncs, the calendar date for older ones.
export function formatSyncTime(at, now = Date.now()) {
  const time = typeof at === 'string' ? Date.parse(at) : Number.NaN;
  if (!Number.isFinite(time)) return null;
  const seconds = Math.round((now - time) / 1000);
  if (seconds < 60) return 'just now';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} h ago`;
  const date = new Date(time);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function lastSyncText(lastCompletedAt, now = Date.now()) {
  const when = formatSyncTime(lastCompletedAt, now);
  return when === null ? 'Never synced' : `Synced ${when}`;
}

// Requests still on their way come first, then unresolved failures; a failed
// entry that was retried successfully no longer counts.
export function requestsText(entries) {
  const list = Array.isArray(entries) ? entries : [];
  const running = list.filter((entry) => entry.status === 'running').length;
  if (running === 1) return 'Sending 1 request';
  if (running > 1) return `Sending ${running} requests`;
  const failed = list.filter((entry) => entry.status === 'failed').length;
  if (failed === 1) return '1 request failed';
  if (failed > 1) return `${failed} requests failed`;
  return list.length > 0 ? 'Requests up to date' : 'No requests yet';
}

export function requestsTone(entries) {
  const list = Array.isArray(entries) ? entries : [];
  if (list.some((entry) => entry.status === 'running')) return 'busy';
  if (list.some((entry) => entry.status === 'failed')) return 'error';
  return 'idle';
}

const CONNECTION_TEXTS = {
  online: 'Online',
  'browser-offline': 'Offline',
  'service-unavailable': 'Quorvane unreachable',
};

export function connectionText(connection) {
  return CONNECTION_TEXTS[connection] ?? 'Online';
}
