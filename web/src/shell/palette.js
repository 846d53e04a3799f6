// The command palette's entries, grouped and ordered as they are listed.
// Record entries are only offered while searching; the rest is always there.

import { VIEWS, SIDEBAR_ONLY_SUB_SECTIONS } from './navigation.js';

export const GROUPS = Object.freeze([
  'Navigation',
  'Sections',
  'Shops',
  'Accounts',
  'AI & MCP',
  'Workspace',
  'View',
  'Local data',
]);

// A record is tied to the account and shop it was listed for, so a stale
// entry (left over from before a switch) can be recognised and ignored.
export function recordEntryId(kind, recordId, accountId, shopId) {
  const account = accountId ? encodeURIComponent(accountId) : 'demo';
  return `open-${kind}:${recordId}@${account}/${shopId}`;
}

const RECORD_ID = /^open-(product|order|customer):(.+)@([^@/]+)\/(.+)$/;

export function parseRecordEntryId(id) {
  const match = RECORD_ID.exec(String(id));
  if (!match) return null;
  let account;
  try {
    account = decodeURIComponent(match[3]);
  } catch {
    return null;
  }
  return {
    kind: match[1],
    recordId: match[2],
    accountId: match[3] === 'demo' ? null : account,
    shopId: match[4],
  };
}

// True when the entry still belongs to the active account and shop.
export function recordEntryMatches(id, activeAccountId, activeShopId) {
  const parsed = parseRecordEntryId(id);
  if (!parsed) return false;
  return parsed.accountId === (activeAccountId || null) && parsed.shopId === String(activeShopId);
}

// state: {shops: [{id, name}], activeShopId, accounts: [{id, name}],
//         activeAccountId, activeView}
export function paletteEntries(state) {
  const entries = [];
  for (const v of VIEWS) {
    entries.push({ id: `go-view:${v.id}`, group: 'Navigation', label: v.paletteLabel, hint: v.shortcut });
  }
  for (const v of VIEWS) {
    const hidden = SIDEBAR_ONLY_SUB_SECTIONS[v.id] ?? [];
    for (const s of v.subSections) {
      if (hidden.includes(s.id)) continue;
      entries.push({ id: `go-sub:${v.id}:${s.id}`, group: 'Sections', label: `${v.title}: ${s.label}`, hint: null });
    }
  }
  for (const shop of state.shops ?? []) {
    const current = shop.id === state.activeShopId;
    entries.push({
      id: `switch-shop:${shop.id}`,
      group: 'Shops',
      label: current ? `${shop.title} — current shop` : `Switch to ${shop.title}`,
      hint: null,
      disabled: current,
    });
  }
  for (const account of state.accounts ?? []) {
    const active = account.id === state.activeAccountId;
    entries.push({
      id: `switch-account:${account.id}`,
      group: 'Accounts',
      label: active ? `${account.name} — active account` : `Switch account to ${account.name}`,
      hint: null,
      disabled: active,
    });
  }
  entries.push(
    { id: 'add-account', group: 'Accounts', label: 'Connect another Quorvane account', hint: null },
    { id: 'open-ai-agents', group: 'AI & MCP', label: 'Open AI Agents', hint: 'Ctrl Shift A' },
    { id: 'find', group: 'Workspace', label: 'Find in current view', hint: 'Ctrl F' },
    { id: 'toggle-sidebar', group: 'View', label: 'Toggle primary sidebar', hint: 'Ctrl B' },
    { id: 'sync-now', group: 'Local data', label: 'Sync now', hint: 'Ctrl R' },
    { id: 'sync-view', group: 'Local data', label: syncViewLabel(state.activeView), hint: 'Ctrl Shift R' },
  );
  return entries;
}

export function syncViewLabel(viewId) {
  if (viewId === 'orders') return 'Sync orders';
  if (viewId === 'products') return 'Sync products';
  return 'Sync all available data';
}
