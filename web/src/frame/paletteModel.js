// What the command palette lists for the current state and typed text.

import { GROUPS, paletteEntries, recordEntryId } from '../shell/palette.js';

export const RECORDS_GROUP = 'Records';

function recordEntries(app) {
  if (!app.shopId) return [];
  const entry = (kind, record, label, detail) => ({
    id: recordEntryId(kind, String(record.id), app.source === 'native' ? app.accountId : null, app.shopId),
    group: RECORDS_GROUP,
    label,
    hint: detail,
    record: true,
  });
  return [
    ...app.workspace.products.map((p) => entry('product', p, p.title ?? p.name ?? `Product ${p.id}`, 'Product')),
    ...app.workspace.orders.map((o) => entry('order', o, `Order ${o.reference ?? `#${o.id}`}${o.customerName ? ` · ${o.customerName}` : ''}`, 'Order')),
    ...app.workspace.customers.map((c) => entry('customer', c, c.name ?? `Customer ${c.id}`, 'Customer')),
  ];
}

function matches(entry, terms) {
  const text = `${entry.label} ${entry.group}`.toLowerCase();
  return terms.every((term) => text.includes(term));
}

// Entries in display order: records (only while searching), then the
// fixed groups in their order.
export function visiblePaletteEntries(app, query) {
  const terms = String(query ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  const fixed = paletteEntries({
    shops: app.shops,
    activeShopId: app.shopId,
    accounts: app.source === 'native' ? app.accounts : [],
    activeAccountId: app.accountId,
    activeView: app.viewId,
  });
  const order = new Map(GROUPS.map((group, index) => [group, index]));
  fixed.sort((a, b) => (order.get(a.group) ?? 99) - (order.get(b.group) ?? 99));
  if (terms.length === 0) return fixed;
  return [...recordEntries(app), ...fixed].filter((entry) => matches(entry, terms)).slice(0, 200);
}
