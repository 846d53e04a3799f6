// The Today screen's model: its tabs (the summary and any analytics
// ranges the merchant opened, remembered per account and shop), the
// summary cards built from the local reads, and the tips. Kept apart from
// the components so it can be checked without a browser.
import { formatDate } from '../../frame/format.js';
import { pendingApprovals } from '../ai-agents/agentModel.js';
import { DEFAULT_LOW_STOCK, productCounts } from '../products/catalog.js';

export const RANGES = [
  { days: 7, label: 'Last 7 days' },
  { days: 30, label: 'Last 30 days' },
  { days: 90, label: 'Last 90 days' },
  { days: 365, label: 'Last 12 months' },
  { days: 732, label: 'Last 2 years' },
];
export const SECTIONS = [
  { id: 'key-figures', label: 'Key figures' },
  { id: 'charts', label: 'Charts' },
  { id: 'product-types', label: 'Product types' },
  { id: 'acquisition', label: 'Acquisition' },
  { id: 'journey', label: 'Journey' },
  { id: 'operations', label: 'Operations' },
];
export const TODAY_TAB = Object.freeze({ id: 'today', title: 'Today' });
const MAX_TABS = 8;

export const rangeLabel = (days) => RANGES.find((r) => r.days === days)?.label ?? `Last ${days} days`;

// The stored tab snapshot, or the single Today tab when nothing usable is
// stored. Tabs of an unknown range or section are dropped one by one.
export function readTabs(snapshot) {
  const tabs = [TODAY_TAB];
  const stored = snapshot && typeof snapshot === 'object' && Array.isArray(snapshot.tabs) ? snapshot.tabs : [];
  for (const tab of stored) {
    if (tabs.length >= MAX_TABS) break;
    if (!tab || typeof tab !== 'object' || typeof tab.id !== 'string' || !/^range-[0-9]{1,6}$/.test(tab.id)) continue;
    if (tabs.some((t) => t.id === tab.id) || !RANGES.some((r) => r.days === tab.days)) continue;
    const section = SECTIONS.some((s) => s.id === tab.section) ? tab.section : SECTIONS[0].id;
    tabs.push({ id: tab.id, days: tab.days, section });
  }
  const active = tabs.some((t) => t.id === snapshot?.active) ? snapshot.active : TODAY_TAB.id;
  return { tabs, active };
}

// The snapshot written back: the analytics tabs only (Today is always
// there) and the open one.
export function tabsSnapshot({ tabs, active }) {
  return { tabs: tabs.filter((t) => t.id !== TODAY_TAB.id).map(({ id, days, section }) => ({ id, days, section })), active };
}

export function addRangeTab(state, days) {
  if (state.tabs.length >= MAX_TABS) return state;
  let n = 1;
  while (state.tabs.some((t) => t.id === `range-${n}`)) n += 1;
  const tab = { id: `range-${n}`, days, section: SECTIONS[0].id };
  return { tabs: [...state.tabs, tab], active: tab.id };
}

export function closeTab(state, id) {
  if (id === TODAY_TAB.id) return state;
  const at = state.tabs.findIndex((t) => t.id === id);
  if (at < 0) return state;
  const tabs = state.tabs.filter((t) => t.id !== id);
  const active = state.active === id ? tabs[Math.min(at, tabs.length - 1)].id : state.active;
  return { tabs, active };
}

export const canAddTab = (state) => state.tabs.length < MAX_TABS;

// ------------------------------------------------------------ summary

// Stock figures by the workspace's one stock rule and the merchant's
// threshold, so Today, Products and Inventory count alike.
export function catalogSummary(products, total, threshold = DEFAULT_LOW_STOCK) {
  const list = Array.isArray(products) ? products : [];
  const counts = productCounts(list, threshold);
  return {
    products: Number.isSafeInteger(total) && total > list.length ? total : list.length,
    drafts: list.filter((p) => p.state === 'draft').length,
    outOfStock: counts['out-of-stock'],
    lowStock: counts['low-stock'],
  };
}

// The storefront card from the stored settings and domains. `settings` is
// the shop settings answer (or null while unread), `domains` the domains
// answer (or null).
export function storefrontSummary(settings, domains) {
  const shop = settings?.settings ?? null;
  const out = {
    title: shop?.title ?? null,
    active: shop ? shop.isActive : null,
    domain: shop?.domain ?? null,
    domains: null,
    primary: null,
    withoutSsl: 0,
    domainsState: domains?.state ?? null,
    customCode: settings ? (settings.customCodeSynced ? (settings.customCode ? 'set' : 'none') : 'unsynced') : null,
  };
  if (domains?.state === 'ready' && Array.isArray(domains.items)) {
    out.domains = domains.items.length;
    out.primary = domains.items.find((d) => d.isPrimary)?.domain ?? null;
    out.withoutSsl = domains.items.filter((d) => d.isEnabled && !d.hasSsl).length;
  }
  return out;
}

export function storefrontText(summary) {
  if (summary.domains !== null) {
    const domains = `${summary.domains} ${summary.domains === 1 ? 'domain' : 'domains'}`;
    return summary.primary ? `${domains} · primary ${summary.primary}` : domains;
  }
  if (summary.domainsState === 'unsynced' || summary.domainsState === 'manifest-unconfirmed') return 'Domains not synced yet';
  if (summary.domainsState === 'incomplete') return 'Domain list not complete on this device';
  return summary.domain ?? 'No domain stored';
}

// Approved connections that were not revoked, and requests still waiting
// for the merchant's approval.
export function assistantsSummary(connections, now = Date.now()) {
  const list = Array.isArray(connections) ? connections : [];
  const connected = list.filter((c) => c.status === 'active' && c.revokedAt == null).length;
  return { connected, pending: pendingApprovals(list, now).length };
}

export function checkpointText(lastCompletedAt) {
  return lastCompletedAt ? formatDate(lastCompletedAt, { time: true }) : 'Never synced';
}

// Tips worth acting on, most useful first; each opens the view it names.
export function tips({ catalog, storefront, toHandle = 0, synced = true, analyticsRows = null }) {
  const out = [];
  if (!synced) out.push({ id: 'sync', text: 'Nothing has been synced to this device yet. Sync the shop to see its records here.', view: 'sync' });
  if (toHandle > 0) out.push({ id: 'orders', text: `${toHandle} paid ${toHandle === 1 ? 'order is' : 'orders are'} waiting to be sent.`, view: 'orders' });
  if (catalog?.outOfStock > 0) {
    out.push({ id: 'stock', text: `${catalog.outOfStock} ${catalog.outOfStock === 1 ? 'product is' : 'products are'} out of stock. Restock or hide them.`, view: 'products' });
  }
  if (catalog?.lowStock > 0) out.push({ id: 'low', text: `${catalog.lowStock} ${catalog.lowStock === 1 ? 'product is' : 'products are'} running low.`, view: 'products' });
  if (storefront?.withoutSsl > 0) {
    out.push({ id: 'ssl', text: `${storefront.withoutSsl} enabled ${storefront.withoutSsl === 1 ? 'domain has' : 'domains have'} no SSL certificate.`, view: 'settings' });
  }
  if (storefront?.active === false) out.push({ id: 'inactive', text: 'The shop is not active: customers cannot order.', view: 'settings' });
  if (analyticsRows === 0) out.push({ id: 'analytics', text: 'No traffic figures are stored for the last week. Sync the shop data to see them.', view: 'sync' });
  return out;
}

// ------------------------------------------------------------ charts

// A line or bar chart of daily figures. `series` are [label, counter or
// function of a day]; the chart mode picks the palette.
export function chartOption(days, series, { type = 'line', dark = false, stack = false } = {}) {
  const text = dark ? '#d6d9e0' : '#3d4350';
  const grid = dark ? '#3a3f4b' : '#e3e6ec';
  return {
    backgroundColor: dark ? '#1f232b' : 'transparent',
    textStyle: { color: text },
    tooltip: { trigger: 'axis' },
    legend: { top: 0, textStyle: { color: text } },
    grid: { left: 48, right: 16, top: 36, bottom: 28 },
    xAxis: { type: 'category', data: days.map((d) => d.day), axisLabel: { color: text }, axisLine: { lineStyle: { color: grid } } },
    yAxis: { type: 'value', minInterval: 1, axisLabel: { color: text }, splitLine: { lineStyle: { color: grid } } },
    series: series.map(([name, value]) => ({
      name,
      type,
      stack: stack ? 'all' : undefined,
      showSymbol: days.length <= 31,
      data: days.map((d) => (typeof value === 'function' ? value(d) : d[value])),
    })),
  };
}
