// The AI Agents view's model: which stored section each panel reads and the
// sync resource behind it, when a connection waits for the merchant's
// approval (the rail badge), how the activity filters become a read, the
// daily statistics as a chart, and the connection guides with their
// documentation links. Kept apart from the components so it can be checked
// without a browser.
import { formatDate } from '../../frame/format.js';
import { AI_MCP_SEARCH_MAX_BYTES, isCanonicalDate, isNumericIdText, utf8Length } from '../../clients/local-data.js';
import { RETENTION_OPTIONS } from '../settings/device/draft.js';

export const FORBIDDEN_TEXT = 'This account cannot read the assistant records of the selected shop.';
export const DESKTOP_ONLY = 'This action is available only in the desktop application.';

// The panels of the view, in order; `section` is the stored section a panel
// reads and `resource` the sync resource that mirrors it.
export const AGENT_PANELS = [
  { id: 'connections', label: 'Connections', section: 'connections', resource: 'mcp-connections' },
  { id: 'activity', label: 'Activity', section: 'activity', resource: 'mcp-request-logs' },
  { id: 'statistics', label: 'Statistics', section: 'daily-stats', resource: 'mcp-request-daily-stats' },
  { id: 'guides', label: 'Guides', section: null, resource: null },
];

// The dataset sync button syncs all three assistant resources together, as
// the screens show them side by side.
export const AGENT_RESOURCES = AGENT_PANELS.filter((p) => p.resource).map((p) => p.resource);

export const RESULT_FILTERS = [
  { value: 'all', label: 'All results' },
  { value: 'success', label: 'Succeeded' },
  { value: 'error', label: 'Failed' },
];

const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);
const time = (value) => {
  if (typeof value !== 'string') return null;
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? ms : null;
};

// ------------------------------------------------------------ approvals

// A connection waits for approval while nobody approved or revoked it and
// it has not expired. An expiry that cannot be read is not taken as a
// future one: the badge never counts a request that may be stale.
export function isPendingApproval(connection, now = Date.now()) {
  if (!connection || typeof connection !== 'object') return false;
  if (connection.approvedAt != null || connection.revokedAt != null) return false;
  if (connection.expiresAt == null) return true;
  const expires = time(connection.expiresAt);
  return expires !== null && expires > now;
}

export function pendingApprovals(connections, now = Date.now()) {
  return Array.isArray(connections) ? connections.filter((c) => isPendingApproval(c, now)) : [];
}

// The rail's badge: nothing at zero, "99+" past 99.
export function badgeText(count) {
  if (!Number.isSafeInteger(count) || count <= 0) return null;
  return count > 99 ? '99+' : String(count);
}

// How a connection's state reads in its row.
export function connectionState(connection, now = Date.now()) {
  if (connection.revokedAt != null) return { label: 'Revoked', tone: 'neutral' };
  const expires = time(connection.expiresAt);
  if (connection.expiresAt != null && (expires === null || expires <= now)) return { label: 'Expired', tone: 'neutral' };
  if (connection.approvedAt == null) return { label: 'Waiting for approval', tone: 'warning' };
  return { label: 'Approved', tone: 'success' };
}

export function agentName(row) {
  return text(row.agentName) ?? text(row.agentSlug) ?? (row.connectionId ? `Connection ${row.connectionId}` : `Connection ${row.id}`);
}

// ------------------------------------------------------------ activity

// The search is capped by the native side in UTF-8 bytes, so a short text
// of wide characters can already be too long.
export function searchProblem(search) {
  const bytes = utf8Length(String(search ?? '').trim());
  return bytes > AI_MCP_SEARCH_MAX_BYTES
    ? `The search is too long: ${bytes} of at most ${AI_MCP_SEARCH_MAX_BYTES} bytes.`
    : null;
}

// The date filters as the screen holds them may be incomplete while typed
// or the wrong way round; they are checked here so the read is never sent
// with a range it would refuse.
export function dateProblem({ dateFrom, dateTo }) {
  if ((dateFrom && !isCanonicalDate(dateFrom)) || (dateTo && !isCanonicalDate(dateTo))) return 'Enter dates as year-month-day.';
  if (dateFrom && dateTo && dateFrom > dateTo) return 'The first day must not be after the last day.';
  return null;
}

// The read options of one activity page, or null while a filter cannot be
// sent. Pages start at page × size.
export function activityOptions(filters, { page, size }) {
  if (searchProblem(filters.search) || dateProblem(filters)) return null;
  const options = { section: 'activity', limit: size, offset: page * size };
  if (isNumericIdText(filters.connectionId)) options.connectionId = filters.connectionId;
  if (filters.resultFilter && filters.resultFilter !== 'all') options.resultFilter = filters.resultFilter;
  if (filters.dateFrom) options.dateFrom = filters.dateFrom;
  if (filters.dateTo) options.dateTo = filters.dateTo;
  const search = String(filters.search ?? '').trim();
  if (search !== '') options.search = search;
  return options;
}

export function durationText(durationMs) {
  if (durationMs == null) return '—';
  const ms = Number(durationMs);
  if (!Number.isFinite(ms)) return '—';
  return ms < 1000 ? `${ms} ms` : `${(ms / 1000).toFixed(ms < 10_000 ? 2 : 1)} s`;
}

export function retentionText(hours) {
  return RETENTION_OPTIONS.find((o) => o.value === hours)?.label ?? 'Unknown';
}

// What the retention means for the activity list, in one sentence.
export function retentionNote(hours) {
  if (hours === 0) return 'Assistant activity is not kept on this device.';
  if (hours === -1) return 'Assistant activity is kept until you remove it.';
  if (hours == null) return null;
  return `Assistant activity is kept on this device for ${retentionText(hours)}.`;
}

export function unopenedText(count) {
  if (!count) return null;
  return count === 1
    ? '1 stored record on this page could not be opened and is left out.'
    : `${count} stored records on this page could not be opened and are left out.`;
}

// The stored success time moves only on a pass without warnings, so a
// dataset synced with a refused record still has none.
export function lastSuccessText(lastSuccessAt) {
  return lastSuccessAt
    ? `Last synced without warnings ${formatDate(lastSuccessAt, { time: true })}`
    : 'Not yet synced without warnings';
}

// ------------------------------------------------------------ statistics

// One line per figure over the days, oldest first; rows of several
// connections on the same day are added up.
export function dailyTotals(rows) {
  const days = new Map();
  for (const row of Array.isArray(rows) ? rows : []) {
    if (!isCanonicalDate(row?.date)) continue;
    const day = days.get(row.date) ?? { date: row.date, total: 0, success: 0, error: 0, read: 0, write: 0 };
    day.total += Number(row.totalCount) || 0;
    day.success += Number(row.successCount) || 0;
    day.error += Number(row.errorCount) || 0;
    day.read += Number(row.readCount) || 0;
    day.write += Number(row.writeCount) || 0;
    days.set(row.date, day);
  }
  return [...days.values()].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

// A stored day names a calendar day, not an instant: shown as written in
// any time zone.
export function dayText(date) {
  if (!isCanonicalDate(date)) return String(date ?? '—');
  return new Date(`${date}T00:00:00Z`).toLocaleDateString(undefined, { dateStyle: 'medium', timeZone: 'UTC' });
}

export function statsChartOption(rows) {
  const days = dailyTotals(rows);
  const line = (name, key) => ({ name, type: 'line', smooth: false, showSymbol: days.length < 40, data: days.map((d) => d[key]) });
  return {
    animation: false,
    tooltip: { trigger: 'axis' },
    legend: { bottom: 0 },
    grid: { left: 48, right: 16, top: 16, bottom: 48 },
    xAxis: { type: 'category', data: days.map((d) => d.date) },
    yAxis: { type: 'value', minInterval: 1 },
    series: [line('Requests', 'total'), line('Succeeded', 'success'), line('Failed', 'error')],
  };
}

// ------------------------------------------------------------ guides

// How to connect outside assistants to the shop. Each link must lie inside
// the documentation allow-list; the view still checks it when opened.
export const GUIDES = [
  {
    id: 'desktop-assistant',
    title: 'Desktop assistant',
    summary: 'Add the shop as a custom MCP server in a desktop chat assistant.',
    steps: [
      'Open the assistant\'s settings and add a custom MCP server.',
      'Sign in with your Quorvane account when the assistant asks, and choose the shop.',
      'Approve the new connection in Quorvane; it shows here as waiting for approval until then.',
    ],
    links: [
      { label: 'Connecting a custom MCP server', url: 'https://support.assistant-a.example/articles/connect-a-custom-mcp-server' },
      { label: 'MCP documentation', url: 'https://docs.assistant-a.example/docs/mcp/remote-servers' },
    ],
  },
  {
    id: 'developer-tool',
    title: 'Developer tool',
    summary: 'Use the shop from a command-line developer tool.',
    steps: [
      'Add the shop\'s MCP server to the tool\'s server list.',
      'Complete the sign-in in your browser, then approve the connection in Quorvane.',
    ],
    links: [{ label: 'Developer tool MCP setup', url: 'https://docs.assistant-a.example/docs/developer-tool/mcp/setup' }],
  },
  {
    id: 'code-assistant',
    title: 'Code assistant',
    summary: 'Connect an editor\'s code assistant to the shop.',
    steps: [
      'Add the shop\'s MCP server in the code assistant\'s MCP settings.',
      'Sign in when asked and approve the connection in Quorvane.',
    ],
    links: [
      { label: 'Code assistant MCP servers', url: 'https://developers.assistant-b.example/docs/code-assistant/mcp/servers' },
      { label: 'Custom connectors help', url: 'https://help.assistant-b.example/articles/custom-connectors' },
    ],
  },
];
