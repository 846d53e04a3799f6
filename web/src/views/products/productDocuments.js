// Products → Property sets and Badges. Property sets are read from the
// canonical documents the mirror keeps for them; product badges are
// mirrored too, but no local read answers them yet, which their empty state
// says as it is.

const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null);

// One row per stored property set: its title (else its name), the number
// of properties it defines when the document lists them, and its id.
export function propertySetRows(items) {
  return (Array.isArray(items) ? items : []).map((doc) => ({
    id: String(doc.id ?? ''),
    title: text(doc.title) ?? text(doc.name) ?? `Property set ${doc.id ?? ''}`.trim(),
    properties: Array.isArray(doc.properties) ? doc.properties.length : null,
  }));
}

export const PROPERTY_SET_COLUMNS = Object.freeze([
  { key: 'title', label: 'Property set', value: (r) => r.title },
  { key: 'properties', label: 'Properties', numeric: true, value: (r) => (r.properties ?? '—') },
  { key: 'id', label: 'ID', value: (r) => r.id },
]);

export const BADGES_UNREAD = Object.freeze({
  title: 'Product badges are mirrored but not shown yet',
  description: 'Sync keeps the shop\'s product badges on this device; this screen does not read them yet.',
});
