// The demo workspace's Today records, in the shapes the native reads
// answer: the shop settings, the shop's domains and its hourly analytics
// rows. Every figure is invented. The tea house has 120 days of hourly
// rows up to the current hour (so a 90-day window needs more than one
// page), two domains (one without SSL) and synced custom code; the
// ceramics studio's analytics are refused and its domains never synced;
// the cycle shop has never synced anything of this.
import { COUNTERS } from './shopDataWindow.js';

const HOUR_MS = 3_600_000;
const DAYS_OF_ROWS = 120;
const SYNCED = '2026-12-17 09:30:00';

const SETTINGS = {
  910001: {
    id: '910001', name: 'copperleaf', title: 'Copperleaf Tea House', description: 'Single-estate teas and teaware.',
    language: 'en', home: null, domain: 'copperleaf-tea.example', iconUrl: null, isActive: true, isOfficial: false,
    license: 'STARTUP', businessModel: 'normal', restriction: 'PUBLIC', supportMode: 'normal', capacityKb: 1048576.0,
    expireAt: null, info: null, options: null, theme: null, currencies: ['EUR', 'GBP'], countries: ['DE', 'AT', 'NL'],
    remoteCreatedAt: '2024-03-01T10:00:00.000Z', remoteUpdatedAt: '2026-12-16T18:00:00.000Z', lastSyncedAt: SYNCED,
  },
  910002: {
    id: '910002', name: 'northwind', title: 'Northwind Ceramics', description: null, language: 'en', home: null,
    domain: 'northwind-ceramics.example', iconUrl: null, isActive: false, isOfficial: false, license: 'FREE',
    businessModel: 'normal', restriction: 'PUBLIC', supportMode: 'none', capacityKb: null, expireAt: null, info: null,
    options: null, theme: null, currencies: ['GBP'], countries: ['GB'], remoteCreatedAt: null,
    remoteUpdatedAt: '2026-12-10T08:00:00.000Z', lastSyncedAt: SYNCED,
  },
};

const domain = (id, shopId, name, primary, ssl) => ({
  id, shopId, domain: name, home: null, isPrimary: primary, isEnabled: true, isApproved: true, isIndexed: true,
  usesHttps: ssl, isExternallyHosted: false, hasSsl: ssl, usesSslProxy: false, sslProxyState: null,
  expiresAt: ssl ? '2027-06-01T00:00:00.000Z' : null, checkedAt: null, issuedAt: null, createdAt: null, updatedAt: null,
});

const DOMAINS = {
  910001: { manifestState: 'supported', state: 'ready', items: [
    domain('3301', '910001', 'copperleaf-tea.example', true, true),
    domain('3302', '910001', 'shop.copperleaf-tea.example', false, false),
  ], unopened: 0, checkpoint: '2026-12-17T09:30:00.000Z' },
  910002: { manifestState: 'supported', state: 'unsynced', items: null, unopened: 0, checkpoint: null },
};

export function demoShopSettings(shopId) {
  const settings = SETTINGS[shopId] ?? null;
  return {
    accountId: 'demo', shopId, settings: settings ? structuredClone(settings) : null,
    customCode: shopId === '910001' ? { head: '<meta name="demo">', bodyStart: null, bodyEnd: null, remoteUpdatedAt: '2026-12-01T09:00:00.000Z' } : null,
    customCodeSynced: shopId === '910001',
  };
}

export function demoShopDomains(shopId) {
  const answer = DOMAINS[shopId] ?? { manifestState: 'unknown', state: 'manifest-unconfirmed', items: null, unopened: 0, checkpoint: null };
  const items = answer.items ? structuredClone(answer.items) : null;
  return { accountId: 'demo', shopId, ...answer, items, total: items ? items.length : null };
}

// A steady pseudo-random figure per hour and counter, so the demo draws
// the same curves on every load.
function noise(hour, salt) {
  let x = (hour * 374761393 + salt * 668265263) | 0;
  x = Math.imul(x ^ (x >>> 13), 1274126177);
  return ((x ^ (x >>> 16)) >>> 0) / 4294967296;
}

const rowsByShop = new Map();

// The tea house's hourly rows, oldest first, ending at the current hour.
function teaRows(now) {
  const lastHour = Math.floor(now / HOUR_MS);
  const cached = rowsByShop.get('910001');
  if (cached && cached.lastHour === lastHour) return cached.rows;
  const rows = [];
  for (let hour = lastHour - DAYS_OF_ROWS * 24 + 1; hour <= lastHour; hour += 1) {
    const at = new Date(hour * HOUR_MS).toISOString();
    const daytime = Math.max(0.15, Math.sin(((new Date(hour * HOUR_MS).getUTCHours() - 6) / 24) * 2 * Math.PI));
    const row = { id: String(hour) };
    COUNTERS.forEach((counter, salt) => {
      const base = counter.startsWith('totalProducts') ? 0 : counter === 'views' || counter === 'pageViews' ? 40 : counter.endsWith('Visitors') ? 14 : 2;
      row[counter] = counter.startsWith('totalProducts') ? 3 + (salt % 5) : Math.round(base * daytime * (0.4 + noise(hour, salt)));
    });
    row.social = { instagram: Math.round(6 * daytime * noise(hour, 101)), newsletter: Math.round(3 * daytime * noise(hour, 102)) };
    row.observedAt = at;
    row.remoteUpdatedAt = at;
    row.lastSyncedAt = SYNCED;
    rows.push(row);
  }
  rowsByShop.set('910001', { lastHour, rows });
  return rows;
}

// One page of a window, as the native read answers it: rows with
// from <= observedAt < to, ordered by time then id, the count of the whole
// window, and the states the demo shows (the ceramics studio's analytics
// are refused).
export function demoShopDataRange(shopId, { from, to }, { offset = 0, limit = 2048 } = {}, now = Date.now()) {
  if (shopId === '910002') return { error: { code: 'sync_forbidden', message: 'This account cannot read one or more requested resources for the selected shop.' } };
  const start = new Date(from).toISOString();
  const end = new Date(to).toISOString();
  const all = shopId === '910001' ? teaRows(now) : [];
  const inWindow = all.filter((r) => r.observedAt >= start && r.observedAt < end);
  return { accountId: 'demo', shopId, from: start, to: end, total: inWindow.length, limit, offset, items: structuredClone(inWindow.slice(offset, offset + limit)) };
}
