// Built-in assistant records of the demo workspace, answered a page at a
// time with the same filters the native read applies, so the view behaves
// the same over both. The tea house has five connections (two waiting for
// approval), a few weeks of activity and daily figures; the ceramics shop
// has none; the cycle shop's assistant records are refused to the demo
// account.
import { AI_MCP_SECTIONS } from '../../clients/local-data.js';

const SYNCED = '2026-12-17T09:30:00.000Z';
const TEA = '910001';
const REFUSED_SHOP = '910003';

const connection = (id, slug, name, status, extra = {}) => ({
  kind: 'connections', id, agentSlug: slug, agentName: name, authMethod: 'oauth', status, isVerified: status === 'active',
  scopes: extra.scopes ?? ['catalog:read', 'orders:read'], scopeCount: String((extra.scopes ?? ['catalog:read', 'orders:read']).length),
  mfaVerifiedAt: null, approvedAt: null, tokenExpiresAt: null, lastRequestAt: null, lastUsedAt: null, expiresAt: null,
  revokedAt: null, createdAt: '2026-11-02T10:00:00.000Z', updatedAt: '2026-12-16T18:00:00.000Z', lastSyncedAt: SYNCED,
  ...extra,
});

const CONNECTIONS = [
  connection('5101', 'catalog-assistant', 'Catalog assistant', 'active', {
    approvedAt: '2026-11-02T10:05:00.000Z', mfaVerifiedAt: '2026-11-02T10:04:00.000Z', lastRequestAt: '2026-12-17T08:41:00.000Z',
    scopes: ['catalog:read', 'catalog:write', 'inventory:read'],
  }),
  connection('5102', 'support-assistant', 'Support assistant', 'active', {
    approvedAt: '2026-11-20T14:00:00.000Z', lastRequestAt: '2026-12-17T07:15:00.000Z', scopes: ['orders:read', 'customers:read'],
  }),
  connection('5103', 'report-writer', 'Report writer', 'pending', { createdAt: '2026-12-16T16:20:00.000Z', expiresAt: '2099-01-01T00:00:00.000Z' }),
  connection('5104', 'pricing-agent', 'Pricing agent', 'pending', { createdAt: '2026-12-17T08:02:00.000Z', scopes: ['catalog:read', 'prices:write'] }),
  connection('5105', 'old-exporter', 'Old exporter', 'revoked', {
    approvedAt: '2026-10-01T09:00:00.000Z', revokedAt: '2026-11-30T12:00:00.000Z', lastRequestAt: '2026-11-29T22:10:00.000Z', scopes: null,
  }),
].map((c) => ({ ...c, scopeCount: String(c.scopes?.length ?? 0) }));

const TOOLS = [
  ['tools/call', 'catalog.search', 'read', 'low'],
  ['tools/call', 'catalog.update_price', 'write', 'medium'],
  ['tools/call', 'orders.list', 'read', 'low'],
  ['tools/call', 'customers.lookup', 'read', 'medium'],
  ['resources/read', 'inventory.levels', 'read', 'low'],
];

// 46 requests of the two approved assistants over the days before the
// demo's sync, newest first; every seventh one failed.
const ACTIVITY = Array.from({ length: 46 }, (_, i) => {
  const who = CONNECTIONS[i % 3 === 2 ? 1 : 0];
  const [mcpMethod, toolName, operation, risk] = TOOLS[i % TOOLS.length];
  const failed = i % 7 === 3;
  const created = new Date(Date.parse('2026-12-17T08:41:00.000Z') - i * 7.5 * 3_600_000).toISOString();
  return {
    kind: 'activity', id: String(880100 - i), connectionId: who.id, agentSlug: who.agentSlug, agentName: who.agentName,
    authMethod: 'oauth', mcpMethod, toolName, operation, risk, statusCode: failed ? (i % 2 ? 403 : 500) : 200, success: !failed,
    durationMs: String(80 + ((i * 37) % 900)), createdAt: created, updatedAt: created, lastSyncedAt: SYNCED,
  };
});

// The daily figures, per connection and day, from the activity above.
const STATS = (() => {
  const rows = new Map();
  for (const row of ACTIVITY) {
    const date = row.createdAt.slice(0, 10);
    const key = `${row.connectionId}|${date}`;
    const stat = rows.get(key) ?? {
      kind: 'daily-stats', id: String(990000 + rows.size), connectionId: row.connectionId, agentSlug: row.agentSlug, date,
      totalCount: 0, successCount: 0, errorCount: 0, readCount: 0, writeCount: 0, updatedAt: SYNCED, lastSyncedAt: SYNCED,
    };
    stat.totalCount += 1;
    stat[row.success ? 'successCount' : 'errorCount'] += 1;
    stat[row.operation === 'write' ? 'writeCount' : 'readCount'] += 1;
    rows.set(key, stat);
  }
  return [...rows.values()]
    .map((s) => ({ ...s, totalCount: String(s.totalCount), successCount: String(s.successCount), errorCount: String(s.errorCount),
      readCount: String(s.readCount), writeCount: String(s.writeCount) }))
    .sort((a, b) => (a.date === b.date ? Number(b.id) - Number(a.id) : a.date < b.date ? 1 : -1));
})();

const SEARCHED = {
  connections: (r) => [r.agentName, r.agentSlug, r.status, r.authMethod],
  activity: (r) => [r.agentName, r.agentSlug, r.toolName, r.mcpMethod, r.operation, r.risk],
  'daily-stats': (r) => [r.agentSlug],
};

function matches(section, row, options) {
  if (options.connectionId && (section === 'connections' ? row.id : row.connectionId) !== options.connectionId) return false;
  const day = section === 'activity' ? row.createdAt.slice(0, 10) : row.date;
  if (section !== 'connections' && options.dateFrom && day < options.dateFrom) return false;
  if (section !== 'connections' && options.dateTo && day > options.dateTo) return false;
  if (section === 'activity' && options.resultFilter === 'success' && !row.success) return false;
  if (section === 'activity' && options.resultFilter === 'error' && row.success) return false;
  const search = String(options.search ?? '').trim().toLowerCase();
  return search === '' || SEARCHED[section](row).map((v) => v ?? '').join(' ').toLowerCase().includes(search);
}

// One page of a demo section as the local-data client answers it, or a
// refusal with the native code.
export function demoAiMcpAnswer(shopId, options) {
  const section = options?.section;
  if (!AI_MCP_SECTIONS.includes(section)) return { error: { code: 'sync_invalid_request', message: 'The request is invalid.' } };
  if (shopId === REFUSED_SHOP) {
    return { error: { code: 'sync_forbidden', message: 'This account cannot read one or more requested resources for the selected shop.' } };
  }
  const all = shopId === TEA ? { connections: CONNECTIONS, activity: ACTIVITY, 'daily-stats': STATS }[section] : [];
  const rows = all.filter((row) => matches(section, row, options));
  const limit = options.limit ?? 100;
  const offset = options.offset ?? 0;
  return {
    accountId: 'demo',
    shopId,
    section,
    total: rows.length,
    limit,
    offset,
    unopened: 0,
    lastSuccessAt: shopId === TEA ? SYNCED : null,
    retentionHours: 168,
    items: rows.slice(offset, offset + limit).map((row) => ({ ...row })),
  };
}
