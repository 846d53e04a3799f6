// The Logistics view's model: which stored list each sub-section shows, how
// a stored operations record reads as a table row and as facts, which
// changes each list offers and which sync resource a change refreshes.
// Kept apart from the components so it can be checked without a browser.
import { formatDate } from '../../frame/format.js';

export const FORBIDDEN_TEXT = 'This account cannot read one or more requested resources for the selected shop.';

const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);
const orDash = (value) => (value == null || value === '' ? '—' : String(value));
const yesNo = (flag) => (flag ? 'Yes' : 'No');
const when = (value) => formatDate(value, { time: true });

// The texts of a transportation order's status and a return's state.
const SHIPMENT_TONES = { PENDING: 'warning', DELIVERED: 'success', RETURNED: 'danger', CANCELED: 'neutral' };
const PROFILE_TYPES = { WARRANTY: 'Warranty', RETURN_POLICY: 'Return policy', GUIDE: 'Guide', SHIPPING: 'Shipping' };

export function profileTypeLabel(type) {
  return PROFILE_TYPES[type] ?? text(type) ?? 'Untitled profile';
}

// "30 × 20 × 10", from decimal texts as stored.
export function boxSize(row) {
  const parts = [row.lengthDecimal, row.widthDecimal, row.heightDecimal];
  return parts.every((p) => p == null) ? '—' : parts.map((p) => p ?? '?').join(' × ');
}

export function amount(value, currency) {
  if (value == null || value === '') return '—';
  return text(currency) ? `${value} ${currency.toUpperCase()}` : String(value);
}

const common = (r) => [['Updated on Quorvane', when(r.remoteUpdatedAt)], ['Stored on this device', when(r.lastSyncedAt)]];
const updated = { key: 'updated', label: 'Updated', value: (r) => formatDate(r.remoteUpdatedAt) };

// The sub-sections, by id. `kind` is the stored list (and the sync
// resource it mirrors).
export const LOGISTICS_LISTS = {
  warehouses: {
    kind: 'warehouses', noun: 'warehouse', plural: 'warehouses',
    title: (r) => text(r.title) ?? `Warehouse ${r.id}`,
    search: (r) => [r.title, r.vendorId, r.id],
    columns: [
      { key: 'title', label: 'Warehouse', value: (r) => text(r.title) ?? `Warehouse ${r.id}` },
      { key: 'vendor', label: 'Vendor', value: (r) => orDash(r.vendorId) },
      updated,
    ],
    facts: (r) => [['ID', r.id], ['Title', orDash(r.title)], ['Vendor', orDash(r.vendorId)], ...common(r)],
  },
  shipping: {
    kind: 'transportations', noun: 'delivery method', plural: 'delivery methods',
    title: (r) => text(r.title) ?? `Delivery method ${r.id}`,
    search: (r) => [r.title, r.transportationType, r.currency, r.eta, r.id],
    columns: [
      { key: 'title', label: 'Method', value: (r) => text(r.title) ?? `Method ${r.id}` },
      { key: 'type', label: 'Type', value: (r) => orDash(r.transportationType) },
      { key: 'state', label: 'Status', value: (r) => (r.isEnabled ? 'Enabled' : 'Off'), badge: (r) => (r.isEnabled ? 'success' : 'neutral') },
      { key: 'cost', label: 'Base cost', numeric: true, value: (r) => amount(r.baseCostDecimal, r.currency) },
      { key: 'free', label: 'Free from', numeric: true, value: (r) => (r.hasFreeShipping ? amount(r.freeShippingLimitDecimal, r.currency) : '—') },
      { key: 'cod', label: 'Cash on delivery', value: (r) => yesNo(r.supportsCod) },
    ],
    facts: (r) => [
      ['ID', r.id], ['Title', orDash(r.title)], ['Type', orDash(r.transportationType)], ['Enabled', yesNo(r.isEnabled)],
      ['Base cost', amount(r.baseCostDecimal, r.currency)], ['Free shipping', r.hasFreeShipping ? `From ${amount(r.freeShippingLimitDecimal, r.currency)}` : 'No'],
      ['Cash on delivery', yesNo(r.supportsCod)], ['Delivery time', orDash(r.eta)], ['Logo', orDash(r.logoReference)], ...common(r),
    ],
  },
  shipments: {
    kind: 'transportation-orders', noun: 'shipment', plural: 'shipments',
    title: (r) => `Shipment ${r.id}`,
    search: (r) => [r.status, r.basketId, r.transportationId, r.id],
    columns: [
      { key: 'id', label: 'Shipment', value: (r) => `#${r.id}` },
      { key: 'status', label: 'Status', value: (r) => orDash(r.status), badge: (r) => SHIPMENT_TONES[r.status] ?? 'neutral' },
      { key: 'order', label: 'Order', value: (r) => orDash(r.basketId) },
      { key: 'method', label: 'Method', value: (r) => orDash(r.transportationId) },
      { key: 'amount', label: 'Amount', numeric: true, value: (r) => amount(r.amountDecimal, r.currency) },
      { key: 'scheduled', label: 'Scheduled', value: (r) => formatDate(r.scheduledAt) },
    ],
    facts: (r) => [
      ['ID', r.id], ['Status', orDash(r.status)], ['Order', orDash(r.basketId)], ['Delivery method', orDash(r.transportationId)],
      ['Amount', amount(r.amountDecimal, r.currency)], ['Scheduled', when(r.scheduledAt)], ['Sent', when(r.sentAt)],
      ['Delivered', when(r.deliveredAt)], ...common(r),
    ],
  },
  returns: {
    kind: 'basket-item-returns', noun: 'return request', plural: 'return requests',
    title: (r) => `Return ${r.id}`,
    search: (r) => [r.state, r.itemId, r.id],
    columns: [
      { key: 'id', label: 'Return', value: (r) => `#${r.id}` },
      { key: 'state', label: 'State', value: (r) => orDash(r.state), badge: () => 'neutral' },
      { key: 'item', label: 'Order line', value: (r) => orDash(r.itemId) },
      { key: 'media', label: 'Evidence', value: (r) => returnEvidence(r) },
      updated,
    ],
    facts: (r) => [['ID', r.id], ['State', orDash(r.state)], ['Order line', orDash(r.itemId)], ['Evidence', returnEvidence(r)], ...common(r)],
  },
  profiles: {
    kind: 'logistic-profiles', noun: 'profile', plural: 'profiles',
    title: (r) => `${profileTypeLabel(r.profileType)} ${r.id}`,
    search: (r) => [profileTypeLabel(r.profileType), r.profileType, r.id],
    columns: [
      { key: 'type', label: 'Profile', value: (r) => profileTypeLabel(r.profileType) },
      { key: 'id', label: 'ID', value: (r) => r.id },
      updated,
    ],
    facts: (r) => [['ID', r.id], ['Type', profileTypeLabel(r.profileType)], ...common(r)],
  },
  boxes: {
    kind: 'boxes', noun: 'package', plural: 'packages',
    title: (r) => text(r.name) ?? `Package ${r.id}`,
    search: (r) => [r.name, r.id],
    columns: [
      { key: 'name', label: 'Package', value: (r) => text(r.name) ?? `Package ${r.id}` },
      { key: 'size', label: 'Length × width × height', value: boxSize },
      { key: 'weight', label: 'Weight', numeric: true, value: (r) => orDash(r.weightDecimal) },
      updated,
    ],
    facts: (r) => [['ID', r.id], ['Name', orDash(r.name)], ['Size', boxSize(r)], ['Weight', orDash(r.weightDecimal)], ...common(r)],
  },
};

export function returnEvidence(r) {
  const kinds = [r.hasImage && 'image', r.hasVideo && 'video', r.hasVoice && 'voice'].filter(Boolean);
  return kinds.length ? kinds.join(', ') : 'None';
}

// The members each stored kind carries after "kind", in the order the
// native read writes them; flags are booleans.
const RECORD_MEMBERS = {
  warehouses: { text: ['title', 'vendorId', 'remoteUpdatedAt', 'lastSyncedAt'], flags: [] },
  transportations: {
    text: ['title', 'transportationType', 'currency', 'baseCostDecimal', 'freeShippingLimitDecimal', 'eta', 'logoReference', 'remoteUpdatedAt', 'lastSyncedAt'],
    flags: ['isEnabled', 'hasFreeShipping', 'supportsCod'],
  },
  'transportation-orders': {
    text: ['status', 'basketId', 'transportationId', 'amountDecimal', 'currency', 'scheduledAt', 'sentAt', 'deliveredAt', 'remoteUpdatedAt', 'lastSyncedAt'],
    flags: [],
  },
  'logistic-profiles': { text: ['profileType', 'remoteUpdatedAt', 'lastSyncedAt'], flags: [] },
  boxes: { text: ['name', 'lengthDecimal', 'widthDecimal', 'heightDecimal', 'weightDecimal', 'remoteUpdatedAt', 'lastSyncedAt'], flags: [] },
  'basket-item-returns': { text: ['state', 'itemId', 'remoteUpdatedAt', 'lastSyncedAt'], flags: ['hasImage', 'hasVideo', 'hasVoice'] },
};

// The stored records of one kind as rows: a record of another kind, or one
// without an id, cannot be shown as this list's row and is left out; a
// member of the wrong type reads as missing rather than as something else.
export function operationRows(kind, items) {
  const members = RECORD_MEMBERS[kind];
  if (!members || !Array.isArray(items)) return [];
  const rows = [];
  for (const item of items) {
    if (!item || typeof item !== 'object' || item.kind !== kind) continue;
    const id = typeof item.id === 'string' || typeof item.id === 'number' ? String(item.id) : null;
    if (!id) continue;
    const row = { kind, id };
    for (const key of members.text) {
      const value = item[key];
      row[key] = typeof value === 'string' || typeof value === 'number' ? String(value) : null;
    }
    for (const key of members.flags) row[key] = item[key] === true;
    rows.push(row);
  }
  return rows;
}

// Rows whose searchable texts hold every word of the search, ignoring case.
// Only the page on the screen is searched; the stored list is not.
export function filterRows(subId, rows, search) {
  const words = String(search ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return rows;
  const list = LOGISTICS_LISTS[subId];
  return rows.filter((row) => {
    const hay = list.search(row).filter((v) => v != null).map(String).join('\n').toLowerCase();
    return words.every((word) => hay.includes(word));
  });
}

// The count above a list: the stored total the native side reported, and
// when a search hides rows, how many of the page's rows it left.
export function countText(subId, { shown, pageRows, total }) {
  const list = LOGISTICS_LISTS[subId];
  const stored = `${total} ${total === 1 ? list?.noun ?? 'record' : list?.plural ?? 'records'}`;
  return shown === pageRows ? stored : `${shown} of ${pageRows} on this page · ${stored}`;
}

// The state of one list: rows to show, or why there are none. A refused
// dataset is empty with its reason; a failed read keeps the rows it had.
export function listState(read, { resource, syncedResources = null, native = true }) {
  const items = Array.isArray(read?.items) ? read.items : [];
  if (read?.forbidden) return 'forbidden';
  if (items.length > 0) return 'rows';
  if (read?.error) return 'error';
  if (!read?.loaded) return 'loading';
  if (native && Array.isArray(syncedResources) && !syncedResources.includes(resource)) return 'unsynced';
  return 'empty';
}

export function syncedIn(snapshot) {
  const rows = Array.isArray(snapshot?.resources) ? snapshot.resources : null;
  if (!rows) return null;
  return rows.filter((r) => r?.phase === 'complete').map((r) => r.resource);
}

// ---------------------------------------------------------------- documents

const MAX_MEMBERS = 80;

// A stored record's members as [label, text] pairs, for reading only:
// nested values are shown as compact JSON text.
export function documentFacts(doc) {
  if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return [];
  return Object.entries(doc)
    .filter(([, value]) => value !== null && value !== undefined && value !== '')
    .slice(0, MAX_MEMBERS)
    .map(([key, value]) => {
      const label = key.replace(/[_-]+/g, ' ').replace(/^\w/, (c) => c.toUpperCase());
      if (typeof value === 'boolean') return [label, yesNo(value)];
      const shown = typeof value === 'object' ? JSON.stringify(value) : String(value);
      return [label, shown.length > 600 ? `${shown.slice(0, 599)}…` : shown];
    });
}

// The texts a logistic profile carries (warranty, return, guide or
// shipping wording), wherever the record keeps them.
export function profileTexts(doc) {
  if (!doc || typeof doc !== 'object') return [];
  const out = [];
  const push = (label, value) => {
    if (typeof value === 'string' && value.trim() !== '') out.push({ label, text: value });
  };
  push('Name', doc.name);
  push('Text', doc.text);
  push('Text', doc.info?.text);
  push('Description', doc.description);
  for (const [index, article] of (Array.isArray(doc.articles) ? doc.articles : []).entries()) {
    push(text(article?.title) ?? `Article ${article?.id ?? index + 1}`, article?.text ?? article?.body ?? article?.content);
  }
  return out;
}

// ---------------------------------------------------------------- writes

// The delivery method types the method write takes. A stored method names
// its own, finer type ("Post", "PostFast", "Motorbike", "Pickup"); only one
// that is one of these, whatever its case, says which to send.
const METHOD_WRITE_TYPES = ['post', 'courier', 'pickup'];
export function methodWriteType(transportationType) {
  const type = text(transportationType)?.trim().toLowerCase();
  return METHOD_WRITE_TYPES.includes(type) ? type : null;
}

// Changes per sub-section. `list` changes are offered above the list (they
// make a new record or concern the whole shop), the others on a selected
// row. `read` operations only ask Quorvane and show the answer; they
// change nothing, so nothing is synced after them. `resource` is the sync
// resource a change refreshes.
export const LOGISTICS_WRITES = {
  warehouses: [
    { id: 'set', label: 'Set warehouse', operation: 'logistic.warehouse.set', list: true, resource: 'warehouses', initial: () => ({}) },
    {
      id: 'edit', label: 'Edit warehouse', operation: 'logistic.warehouse.set', resource: 'warehouses',
      initial: (r, doc) => ({
        name: doc?.title ?? r.title, phone: doc?.phone ?? null,
        address: doc ? { country: doc.country, state: doc.state, city: doc.city, address: doc.address, postal: doc.postal, no: doc.no, unit: doc.unit } : null,
      }),
    },
  ],
  shipping: [
    { id: 'service-options', label: 'Service options', operation: 'logistic.service.options', list: true, read: true, initial: () => ({}) },
    {
      id: 'set', label: 'Edit delivery method', operation: 'logistic.transportation.set', resource: 'transportations',
      // Only what the stored method says is filled in: the stored row
      // holds no insurance, so that switch is left to the merchant.
      initial: (r) => ({
        transportation_id: r.id, enable: r.isEnabled, price: r.baseCostDecimal, currency: r.currency?.toUpperCase() ?? null,
        free_shipping: r.hasFreeShipping ? r.freeShippingLimitDecimal : null, cod: r.supportsCod, type: methodWriteType(r.transportationType),
      }),
    },
    { id: 'pickups', label: 'Set pickups', operation: 'logistic.transportation.pickups', resource: 'transportations', initial: (r) => ({ transportation_id: r.id }) },
    { id: 'cod', label: 'Settle cash on delivery', operation: 'logistic.order.cod', resource: 'transportation-orders', initial: (r) => ({ transportation_id: r.id }) },
    { id: 'person-list', label: 'Couriers', operation: 'logistic.person.list', read: true, group: 'Couriers', initial: (r) => ({ transportation_id: r.id }) },
    { id: 'person-add', label: 'Add courier', operation: 'logistic.person.add', resource: 'transportations', group: 'Couriers', initial: (r) => ({ transportation_id: r.id, enable: true }) },
    { id: 'person-update', label: 'Edit courier', operation: 'logistic.person.update', resource: 'transportations', group: 'Couriers', initial: (r) => ({ transportation_id: r.id }) },
    { id: 'person-reset', label: 'Reset courier', operation: 'logistic.person.reset', resource: 'transportations', group: 'Couriers', initial: (r) => ({ transportation_id: r.id }) },
    { id: 'person-delete', label: 'Remove courier', operation: 'logistic.person.delete', resource: 'transportations', group: 'Couriers', danger: true, initial: (r) => ({ transportation_id: r.id }) },
    { id: 'service-list', label: 'Services', operation: 'logistic.service.list', read: true, group: 'Services', initial: (r) => ({ transportation_id: r.id }) },
    { id: 'service-add', label: 'Add service', operation: 'logistic.service.add', resource: 'transportations', group: 'Services', initial: (r) => ({ transportation_id: r.id, enable: true, cod: false, config: {} }) },
    { id: 'service-update', label: 'Edit service', operation: 'logistic.service.update', resource: 'transportations', group: 'Services', initial: (r) => ({ transportation_id: r.id }) },
    { id: 'service-reset', label: 'Reset service', operation: 'logistic.service.reset', resource: 'transportations', group: 'Services', initial: (r) => ({ transportation_id: r.id }) },
    { id: 'service-delete', label: 'Remove service', operation: 'logistic.service.delete', resource: 'transportations', group: 'Services', danger: true, initial: (r) => ({ transportation_id: r.id }) },
  ],
  shipments: [
    {
      id: 'status', label: 'Update status', operation: 'logistic.order.status', resource: 'transportation-orders',
      initial: (r) => ({ transportation_id: r.transportationId, transportation_order_id: r.id }),
    },
    { id: 'cod', label: 'Settle cash on delivery', operation: 'logistic.order.cod', resource: 'transportation-orders', initial: (r) => ({ transportation_id: r.transportationId }) },
  ],
  returns: [],
  profiles: [
    { id: 'create', label: 'New profile', operation: 'logistic.profile.create', list: true, resource: 'logistic-profiles', initial: () => ({}) },
    { id: 'read', label: 'Read from Quorvane', operation: 'logistic.profile.read', read: true, initial: (r) => ({ profile_id: r.id }) },
    { id: 'products', label: 'Products using it', operation: 'logistic.profile.products', read: true, initial: (r) => ({ profile_id: r.id }) },
    { id: 'rename', label: 'Rename', operation: 'logistic.profile.rename', resource: 'logistic-profiles', initial: (r, doc) => ({ profile_id: r.id, name: doc?.name ?? null }) },
    { id: 'article-set', label: 'Set text', operation: 'logistic.profile.article.set', resource: 'logistic-profiles', initial: (r) => ({ profile_id: r.id, config: {} }) },
    { id: 'article-delete', label: 'Remove text', operation: 'logistic.profile.article.delete', resource: 'logistic-profiles', danger: true, initial: (r) => ({ profile_id: r.id }) },
    { id: 'delete', label: 'Delete profile', operation: 'logistic.profile.delete', resource: 'logistic-profiles', danger: true, initial: (r) => ({ profile_id: r.id }) },
  ],
  boxes: [
    { id: 'create', label: 'New package', operation: 'logistic.box.create', list: true, resource: 'boxes', initial: () => ({}) },
    {
      id: 'update', label: 'Edit package', operation: 'logistic.box.update', resource: 'boxes',
      initial: (r) => ({ box_id: r.id, name: r.name, length: r.lengthDecimal, width: r.widthDecimal, height: r.heightDecimal, weight: r.weightDecimal }),
    },
    { id: 'delete', label: 'Delete package', operation: 'logistic.box.delete', resource: 'boxes', danger: true, initial: (r) => ({ box_id: r.id }) },
  ],
};

export const REFRESH_TEXTS = {
  syncing: 'Sent. Syncing the change to this device…',
  done: 'Change synced to this device.',
  failed: 'The change was sent, but syncing it to this device failed.',
};

// An answer of a read operation as indented JSON text, cut so a large
// answer cannot stall the inspector.
export function answerText(answer, max = 20000) {
  const result = answer?.result;
  if (result === undefined || result === null) return 'Quorvane answered with no content.';
  const full = JSON.stringify(result, null, 2);
  return full.length > max ? `${full.slice(0, max)}\n… (${full.length - max} more characters)` : full;
}
