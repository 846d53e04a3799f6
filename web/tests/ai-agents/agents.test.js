import { describe, expect, it, vi } from 'vitest';
import { DEFAULT_CONFIG } from '../../src/app/config.js';
import { checkDocumentationUrl } from '../../src/shell/links.js';
import { createLocalDataClient } from '../../src/clients/local-data.js';
import {
  GUIDES,
  activityOptions,
  badgeText,
  dailyTotals,
  isPendingApproval,
  pendingApprovals,
  searchProblem,
} from '../../src/views/ai-agents/agentModel.js';
import { demoAiMcpAnswer } from '../../src/views/ai-agents/demoAgents.js';
import { readAllConnections } from '../../src/views/ai-agents/useAgentReads.js';

const entries = DEFAULT_CONFIG.documentationEntries;
const NOT_ALLOWED = 'Documentation URL is not allowed.';

describe('documentation links of the assistant guides', () => {
  it.each([
    ['https://docs.assistant-a.example/docs/mcp/remote-servers', true],
    ['https://docs.assistant-a.example/docs/developer-tool/mcp/setup', true],
    ['https://support.assistant-a.example/articles/connect-a-custom-mcp-server', true],
    ['https://developers.assistant-b.example/docs/code-assistant/mcp/a/b', true],
    ['https://help.assistant-b.example/articles/custom-connectors', true],
    // Hosts compare as parsed: upper case and the default port are the same URL.
    ['https://DOCS.Assistant-A.example/docs/mcp/x', true],
    ['https://docs.assistant-a.example:443/docs/mcp/x', true],
    ['http://docs.assistant-a.example/docs/mcp/x', false],
    ['https://user@docs.assistant-a.example/docs/mcp/x', false],
    ['https://user:pw@docs.assistant-a.example/docs/mcp/x', false],
    ['https://docs.assistant-a.example:8443/docs/mcp/x', false],
    ['https://docs.assistant-a.example/docs/mcp/x?ref=1', false],
    // An empty query or fragment is still one.
    ['https://docs.assistant-a.example/docs/mcp/x?', false],
    ['https://docs.assistant-a.example/docs/mcp/x#', false],
    ['https://docs.assistant-a.example/docs/mcp/x#setup', false],
    // Outside the entries' paths, hosts and look-alikes.
    ['https://docs.assistant-a.example/blog/mcp', false],
    ['https://docs.assistant-a.example/docs/mcp', false],
    ['https://support.assistant-a.example/articles/another-article', false],
    ['https://www.docs.assistant-a.example/docs/mcp/x', false],
    ['https://docs.assistant-a.example.evil.example/docs/mcp/x', false],
    ['https://evil.example/docs.assistant-a.example/docs/mcp/x', false],
    ['https://docs.assistant-a.example@evil.example/docs/mcp/x', false],
    ['https://www.quorvane.com/docs/mcp/x', false],
    ['https://docs.assistant-a.example/docs/%2e%2e/mcp/x', false],
    ['not a url', false],
  ])('%s opens: %s', (url, ok) => {
    const check = () => checkDocumentationUrl(url, { documentationEntries: entries });
    if (ok) expect(check()).toBe(new URL(url).href);
    else expect(check).toThrow(NOT_ALLOWED);
  });

  it('lets every guide link through', () => {
    for (const link of GUIDES.flatMap((g) => g.links)) {
      expect(checkDocumentationUrl(link.url, { documentationEntries: entries })).toBe(link.url);
    }
  });
});

describe('approval badge', () => {
  const now = Date.parse('2026-12-19T12:00:00.000Z');
  const pending = { approvedAt: null, revokedAt: null, expiresAt: null };
  it.each([
    ['never approved, no expiry', pending, true],
    ['expires later', { ...pending, expiresAt: '2026-12-20T00:00:00.000Z' }, true],
    ['expired', { ...pending, expiresAt: '2026-12-19T11:59:59.000Z' }, false],
    ['expires this instant', { ...pending, expiresAt: '2026-12-19T12:00:00.000Z' }, false],
    ['an unreadable expiry', { ...pending, expiresAt: 'soon' }, false],
    ['approved', { ...pending, approvedAt: '2026-12-01T00:00:00.000Z' }, false],
    ['revoked before approval', { ...pending, revokedAt: '2026-12-01T00:00:00.000Z' }, false],
    ['not a connection', null, false],
  ])('%s: %s', (_label, connection, expected) => {
    expect(isPendingApproval(connection, now)).toBe(expected);
  });

  it.each([[0, null], [1, '1'], [99, '99'], [100, '99+']])('%i pending shows %p', (count, text) => {
    expect(badgeText(count)).toBe(text);
  });

  it('counts the two demo connections waiting for approval', () => {
    const { items } = demoAiMcpAnswer('910001', { section: 'connections', limit: 200, offset: 0 });
    expect(pendingApprovals(items, now).map((c) => c.agentName)).toEqual(['Report writer', 'Pricing agent']);
  });
});

describe('activity filters', () => {
  it('reads the page at page × size with only the filters that are set', () => {
    expect(activityOptions({ connectionId: '', resultFilter: 'all', dateFrom: '', dateTo: '', search: '  ' }, { page: 3, size: 50 }))
      .toEqual({ section: 'activity', limit: 50, offset: 150 });
    expect(activityOptions(
      { connectionId: '5101', resultFilter: 'error', dateFrom: '2026-12-01', dateTo: '2026-12-01', search: ' Tool ' },
      { page: 0, size: 20 },
    )).toEqual({
      section: 'activity', limit: 20, offset: 0, connectionId: '5101', resultFilter: 'error',
      dateFrom: '2026-12-01', dateTo: '2026-12-01', search: 'Tool',
    });
  });

  it.each([
    ['dates the wrong way round', { dateFrom: '2026-12-02', dateTo: '2026-12-01' }],
    ['an impossible day', { dateFrom: '2024-02-30' }],
    ['a search of 257 bytes', { search: `${'a'.repeat(255)}é` }],
  ])('sends nothing for %s', (_label, filters) => {
    expect(activityOptions(filters, { page: 0, size: 20 })).toBeNull();
  });

  // The cap is in UTF-8 bytes: 128 two-byte letters fit, 129 do not.
  it.each([
    ['a'.repeat(256), null],
    ['é'.repeat(128), null],
    ['é'.repeat(129), 'The search is too long: 258 of at most 256 bytes.'],
    ['€'.repeat(86), 'The search is too long: 258 of at most 256 bytes.'],
    [`  ${'a'.repeat(256)}  `, null],
  ])('search %#', (search, problem) => {
    expect(searchProblem(search)).toBe(problem);
  });

  it('adds up the daily figures of all connections per day, oldest first', () => {
    const stat = (date, total, success, error) => ({ date, totalCount: total, successCount: success, errorCount: error, readCount: '0', writeCount: '0' });
    expect(dailyTotals([stat('2026-12-02', '3', '2', '1'), stat('2026-12-01', '1', '1', '0'), stat('2026-12-02', '4', '4', '0')]))
      .toEqual([
        { date: '2026-12-01', total: 1, success: 1, error: 0, read: 0, write: 0 },
        { date: '2026-12-02', total: 7, success: 6, error: 1, read: 0, write: 0 },
      ]);
  });
});

// ---------------------------------------------------------------- client

const scope = { expectedAccountId: 'acc-1', shopId: '42' };
const FAILURE = 'The local AI Agent records could not be read.';
const TIMES = { updatedAt: '2026-12-01T00:00:00.000Z', lastSyncedAt: '2026-12-01T00:00:00.000Z' };
const ROWS = {
  connections: {
    kind: 'connections', id: '7', agentSlug: 'bot', agentName: 'Bot', authMethod: null, status: 'active', isVerified: true,
    scopes: ['a', 'b'], scopeCount: '2', mfaVerifiedAt: null, approvedAt: null, tokenExpiresAt: null, lastRequestAt: null,
    lastUsedAt: null, expiresAt: null, revokedAt: null, createdAt: null, ...TIMES,
  },
  activity: {
    kind: 'activity', id: '8', connectionId: '7', agentSlug: null, agentName: null, authMethod: null, mcpMethod: 'tools/call',
    toolName: 'my-tool-x', operation: 'read', risk: null, statusCode: 200, success: true, durationMs: '12',
    createdAt: '2026-12-01T00:00:00.000Z', ...TIMES,
  },
  'daily-stats': {
    kind: 'daily-stats', id: '9', connectionId: null, agentSlug: null, date: '2026-12-01', totalCount: '3',
    successCount: '2', errorCount: '1', readCount: '3', writeCount: '0', ...TIMES,
  },
};

function answerFor(request, extra = {}) {
  return {
    accountId: request.expectedAccountId, shopId: request.shopId, section: request.section, total: '1',
    limit: request.limit, offset: request.offset, unopened: '0', lastSuccessAt: null, retentionHours: 24,
    items: [ROWS[request.section]], ...extra,
  };
}
const answering = (extra) => vi.fn(async (_c, { request }) => answerFor(request, typeof extra === 'function' ? extra(request) : extra));

describe('assistant records client', () => {
  it('sends the checked request and gives the counts as numbers', async () => {
    const invoke = answering({ total: '250', unopened: '1' });
    const answer = await createLocalDataClient(invoke).aiMcpWorkspace(scope, {
      section: 'activity', limit: 50, offset: 100, connectionId: '7', dateFrom: '2026-12-01', dateTo: '2026-12-01',
      search: '  Tool ', resultFilter: 'error',
    });
    expect(invoke).toHaveBeenCalledWith('local_ai_mcp_workspace', {
      request: {
        expectedAccountId: 'acc-1', shopId: '42', section: 'activity', limit: 50, offset: 100, connectionId: '7',
        dateFrom: '2026-12-01', dateTo: '2026-12-01', search: 'Tool', resultFilter: 'error',
      },
    });
    expect(answer).toMatchObject({ total: 250, unopened: 1, retentionHours: 24 });
  });

  it('leaves out a search of blanks and defaults the page to 100 rows from the start', async () => {
    const invoke = answering({});
    await createLocalDataClient(invoke).aiMcpWorkspace(scope, { section: 'connections', search: '   ', resultFilter: 'all' });
    expect(invoke.mock.calls[0][1].request).toEqual({ expectedAccountId: 'acc-1', shopId: '42', section: 'connections', limit: 100, offset: 0, resultFilter: 'all' });
  });

  it.each([
    ['section Activity', { section: 'Activity' }],
    ['section daily_stats', { section: 'daily_stats' }],
    ['limit 0', { section: 'activity', limit: 0 }],
    ['a result filter other than all outside activity', { section: 'connections', resultFilter: 'error' }],
    ['an unknown result filter', { section: 'activity', resultFilter: 'failed' }],
    ['a connection id with a leading zero', { section: 'activity', connectionId: '007' }],
    ['a connection id past 64 bits', { section: 'activity', connectionId: '18446744073709551616' }],
    ['an impossible day', { section: 'activity', dateFrom: '2024-02-30' }],
    ['a day without padding', { section: 'activity', dateFrom: '2024-2-05' }],
    ['a day with a time', { section: 'activity', dateTo: '2024-02-05T00:00' }],
    ['a search of 257 UTF-8 bytes', { section: 'activity', search: 'é'.repeat(128) + 'a' }],
  ])('refuses %s before sending', async (_label, options) => {
    const invoke = vi.fn();
    await expect(createLocalDataClient(invoke).aiMcpWorkspace(scope, options)).rejects.toThrow(FAILURE);
    expect(invoke).not.toHaveBeenCalled();
  });

  const connectionRow = (extra) => (r) => ({ items: [{ ...ROWS[r.section], ...extra }] });
  it.each([
    ['a numeric total', 'activity', { total: 1 }],
    ['another section', 'activity', (r) => ({ section: 'connections', items: [ROWS.connections], limit: r.limit })],
    ['another limit', 'activity', { limit: 99 }],
    ['another offset', 'activity', { offset: 5 }],
    ['rows and unopened beyond the limit', 'activity', (r) => ({ unopened: String(r.limit) })],
    ['a retention of 48 hours', 'activity', { retentionHours: 48 }],
    ['a row of another kind', 'activity', { items: [ROWS['daily-stats']] }],
    ['a status code of 99', 'activity', connectionRow({ statusCode: 99 })],
    ['a success flag of 1', 'activity', connectionRow({ success: 1 })],
    ['scopes not matching their count', 'connections', connectionRow({ scopeCount: '3' })],
    ['no scopes with a count', 'connections', connectionRow({ scopes: null, scopeCount: '1' })],
    ['a day that is no date', 'daily-stats', connectionRow({ date: '2026-13-01' })],
    ['a numeric count', 'daily-stats', connectionRow({ totalCount: 3 })],
    ['another shop', 'activity', { shopId: '43' }],
  ])('refuses an answer with %s', async (_label, section, extra) => {
    await expect(createLocalDataClient(answering(extra)).aiMcpWorkspace(scope, { section })).rejects.toThrow(FAILURE);
  });

  it.each(['connections', 'activity', 'daily-stats'])('accepts a well formed %s row', async (section) => {
    const answer = await createLocalDataClient(answering({})).aiMcpWorkspace(scope, { section });
    expect(answer.items).toEqual([ROWS[section]]);
  });

  it('shows the native refusal by its code', async () => {
    const invoke = async () => { throw { code: 'sync_forbidden', message: 'Access was removed.', retryable: false }; };
    await expect(createLocalDataClient(invoke).aiMcpWorkspace(scope, { section: 'activity' })).rejects.toMatchObject({ code: 'sync_forbidden', message: 'Access was removed.' });
  });

  it('reads every connection, moving past rows that could not be opened', async () => {
    const pages = [
      { items: [{ id: '1' }, { id: '2' }], unopened: 1, total: 6, lastSuccessAt: 'x', retentionHours: 24 },
      { items: [], unopened: 2, total: 6 },
      { items: [{ id: '6' }], unopened: 0, total: 6 },
    ];
    const read = vi.fn(async () => pages.shift());
    const all = await readAllConnections(read);
    expect(read.mock.calls.map(([o]) => o.offset)).toEqual([0, 3, 5]);
    expect(all).toMatchObject({ items: [{ id: '1' }, { id: '2' }, { id: '6' }], unopened: 3, total: 6, lastSuccessAt: 'x' });
  });
});
