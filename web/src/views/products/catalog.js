// The Products view's rules, kept apart from the components so they can be
// checked without a browser: search and filters over the loaded list, stock
// levels and the inventory exceptions, the category tree built from the flat
// category rows, what the inspector shows of one product, and the product
// changes the view offers.

// Everything the Products view shows comes from these datasets; its sync
// button refreshes just them.
export const PRODUCT_RESOURCES = Object.freeze(['products', 'product-variants', 'categories', 'product-data', 'vendors']);

// The same line the mirror draws between "low-stock" and "in-stock", so the
// default view agrees with the stored inventory state.
export const DEFAULT_LOW_STOCK = 5;
export const MAX_LOW_STOCK = 1_000_000;

export const STATUS_FILTERS = Object.freeze([
  ['all', 'All statuses'],
  ['active', 'Active'],
  ['draft', 'Draft'],
  ['archived', 'Archived'],
]);

export const STOCK_FILTERS = Object.freeze([
  ['all', 'Any stock'],
  ['in-stock', 'In stock'],
  ['low-stock', 'Low stock'],
  ['out-of-stock', 'Out of stock'],
]);

export const STOCK_LABELS = Object.freeze({
  'in-stock': 'In stock',
  'low-stock': 'Low stock',
  'out-of-stock': 'Out of stock',
  unknown: 'Unknown',
});

export const STOCK_TONES = Object.freeze({
  'in-stock': 'success',
  'low-stock': 'warning',
  'out-of-stock': 'danger',
  unknown: 'neutral',
});

const STATUS_TONES = { active: 'success', draft: 'warning', archived: 'neutral' };

export function statusLabel(state) {
  return STATUS_FILTERS.find(([value]) => value !== 'all' && value === state)?.[1] ?? (state || '—');
}

export function statusTone(state) {
  return STATUS_TONES[state] ?? 'neutral';
}

// A threshold typed by the merchant: a whole number from 0 up; anything
// else keeps the default rather than hiding every exception.
export function lowStockThreshold(value) {
  const typed = typeof value === 'number' ? null : String(value ?? '').trim();
  // An emptied field is not a threshold of 0.
  if (typed === '') return DEFAULT_LOW_STOCK;
  const number = typed === null ? value : Number(typed);
  if (!Number.isFinite(number) || number < 0) return DEFAULT_LOW_STOCK;
  return Math.min(Math.floor(number), MAX_LOW_STOCK);
}

// Stock arrives as a number (products) or as decimal text (variants).
export function stockNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && /^-?[0-9]+(\.[0-9]+)?$/.test(value.trim())) return Number(value.trim());
  return null;
}

export function stockLevel(value, threshold = DEFAULT_LOW_STOCK) {
  const stock = stockNumber(value);
  if (stock === null) return 'unknown';
  if (stock <= 0) return 'out-of-stock';
  if (stock <= threshold) return 'low-stock';
  return 'in-stock';
}

function variantItems(product) {
  return Array.isArray(product?.variantItems) ? product.variantItems : [];
}

const enabledVariants = (product) => variantItems(product).filter((v) => v && v.isEnabled !== false);
const LEVEL_RANK = { 'out-of-stock': 0, 'low-stock': 1, 'in-stock': 2, unknown: 3 };

// The one stock rule of the workspace (the Products list and its filter,
// Inventory, Today): a product whose variants are mirrored is judged by its
// enabled variants, which hold the stock, taking the one lowest in stock;
// one without, by its own stock.
export function productStockLevel(product, threshold = DEFAULT_LOW_STOCK) {
  const variants = enabledVariants(product);
  if (variants.length === 0) return stockLevel(product?.stock, threshold);
  const levels = variants.map((v) => stockLevel(v.stockDecimal, threshold));
  return levels.sort((a, b) => LEVEL_RANK[a] - LEVEL_RANK[b])[0];
}

// Search words all have to appear, in any order, in the title or in a SKU
// (the product's or one of its variants'), without regard to case.
export function searchWords(text) {
  return String(text ?? '').toLowerCase().split(/\s+/).filter(Boolean);
}

export function matchesSearch(product, words) {
  if (words.length === 0) return true;
  const skus = [product?.sku, ...variantItems(product).map((v) => v?.sku)].filter((s) => typeof s === 'string');
  const haystack = `${product?.title ?? ''}\n${skus.join('\n')}`.toLowerCase();
  return words.every((word) => haystack.includes(word));
}

// `categories`: a set of category ids the product must be filed under, or
// null for any.
export function filterProducts(products, { search = '', status = 'all', stock = 'all', threshold = DEFAULT_LOW_STOCK, categories = null } = {}) {
  const words = searchWords(search);
  return products.filter(
    (p) =>
      (status === 'all' || p.state === status) &&
      (categories === null || categories.has(String(p.category ?? ''))) &&
      (stock === 'all' || productStockLevel(p, threshold) === stock) &&
      matchesSearch(p, words),
  );
}

export function productCounts(products, threshold = DEFAULT_LOW_STOCK) {
  const counts = { total: products.length, active: 0, draft: 0, archived: 0, 'in-stock': 0, 'low-stock': 0, 'out-of-stock': 0, unknown: 0 };
  for (const p of products) {
    if (p.state in STATUS_TONES) counts[p.state] += 1;
    counts[productStockLevel(p, threshold)] += 1;
  }
  return counts;
}

// "12 products" or "3 of 12 products" when a search or filter narrows it.
export function countText(shown, total, noun = 'products') {
  return shown === total ? `${total} ${noun}` : `${shown} of ${total} ${noun}`;
}

// Stock levels that need the merchant: whatever is out of stock or at or
// below the threshold. A product whose variants are mirrored is judged by
// its enabled variants (they hold the stock); one without, by its own
// stock. Out of stock first, then the lowest stock, then by title.
export function inventoryExceptions(products, threshold = DEFAULT_LOW_STOCK) {
  const rows = [];
  for (const product of products) {
    const variants = enabledVariants(product);
    const entries = variants.length > 0
      ? variants.map((v) => ({
          key: `${product.id}/${v.id}`,
          productId: String(product.id),
          variantId: String(v.id),
          title: product.title ?? `Product ${product.id}`,
          variant: v.name ?? null,
          sku: v.sku ?? null,
          stock: stockNumber(v.stockDecimal),
          image: text(v.imageUrl) ?? text(product.imageUrl),
        }))
      : [{
          key: String(product.id),
          productId: String(product.id),
          variantId: null,
          title: product.title ?? `Product ${product.id}`,
          variant: null,
          sku: product.sku ?? null,
          stock: stockNumber(product.stock),
          image: text(product.imageUrl),
        }];
    for (const entry of entries) {
      const level = stockLevel(entry.stock, threshold);
      if (level === 'out-of-stock' || level === 'low-stock') rows.push({ ...entry, level });
    }
  }
  const rank = (row) => (row.level === 'out-of-stock' ? 0 : 1);
  return rows.sort(
    (a, b) => rank(a) - rank(b) || a.stock - b.stock || a.title.localeCompare(b.title) || a.key.localeCompare(b.key),
  );
}

// The category tree from the flat rows (already in display order). A
// category whose parent is not in the list, or whose parents loop back to
// it, is shown at the top level rather than lost.
export function buildCategoryTree(rows) {
  const nodes = new Map();
  for (const row of Array.isArray(rows) ? rows : []) {
    if (!row || row.id == null) continue;
    const id = String(row.id);
    if (!nodes.has(id)) nodes.set(id, { id, category: row, parentId: row.parentId == null ? null : String(row.parentId), children: [], orphan: false });
  }
  // Walking up from each category, a parent already on the walk closes a
  // loop; that category is cut from its parent, which keeps the rest of the
  // loop as one branch.
  const broken = new Set();
  const settled = new Set();
  for (const node of nodes.values()) {
    const walk = new Set();
    let current = node;
    while (current && !settled.has(current.id)) {
      if (walk.has(current.id)) {
        broken.add(current.id);
        break;
      }
      walk.add(current.id);
      current = current.parentId === null ? null : nodes.get(current.parentId) ?? null;
    }
    for (const id of walk) settled.add(id);
  }

  const roots = [];
  for (const node of nodes.values()) {
    const parent = node.parentId === null ? null : nodes.get(node.parentId);
    if (parent && !broken.has(node.id)) {
      parent.children.push(node);
    } else {
      node.orphan = node.parentId !== null;
      roots.push(node);
    }
  }
  return roots;
}

// The tree as rows to draw, depth first; children of a collapsed category
// are left out.
export function flattenTree(roots, collapsed = new Set()) {
  const out = [];
  const walk = (node, depth) => {
    out.push({ node, depth });
    if (!collapsed.has(node.id)) for (const child of node.children) walk(child, depth + 1);
  };
  for (const root of roots) walk(root, 0);
  return out;
}

// A category and every category below it, as found in the tree.
export function categoryWithDescendants(roots, id) {
  const ids = new Set();
  const collect = (node) => {
    ids.add(node.id);
    for (const child of node.children) collect(child);
  };
  const find = (nodes) => {
    for (const node of nodes) {
      if (node.id === String(id)) return node;
      const found = find(node.children);
      if (found) return found;
    }
    return null;
  };
  const start = find(roots);
  if (start) collect(start);
  else ids.add(String(id));
  return ids;
}

// Shown name of a category row: its title, else its name, else its id.
export function categoryTitle(category) {
  const title = typeof category?.title === 'string' ? category.title.trim() : '';
  if (title) return title;
  const name = typeof category?.name === 'string' ? category.name.trim() : '';
  return name || `Category ${category?.id ?? ''}`.trim();
}

// A product's category is a category id when the platform gave one, else
// the category's text.
export function productCategory(product, categoriesById) {
  const value = product?.category;
  if (value == null || value === '') return null;
  const category = categoriesById?.get(String(value));
  return category ? categoryTitle(category) : String(value);
}

// Products of the loaded list by category id (the category's own count is
// the platform's, which may include products not mirrored yet).
export function productsPerCategory(products) {
  const counts = new Map();
  for (const p of products) {
    if (p?.category == null || p.category === '') continue;
    const key = String(p.category);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}

// Why the products of this shop are not readable: the platform refused the
// account one of the datasets the list is built from. Null when it did not.
export const FORBIDDEN_TEXT = 'This account cannot read one or more requested resources for the selected shop.';

export function forbiddenResources(snapshot, resources = ['products', 'product-variants']) {
  const rows = Array.isArray(snapshot?.resources) ? snapshot.resources : [];
  return rows.filter((row) => resources.includes(row?.resource) && row?.errorCode === 'sync_forbidden').map((row) => row.resource);
}

// The native reads bound what one answer holds (variants per product); when
// a bound cut the answer it says so, and the view says so too rather than
// showing a part as the whole. Works on a list summary and on a detail.
export function variantsCut(product) {
  return product?.variantItemsTruncated === true || product?.variantsTruncated === true;
}

// What the inspector says about the variant list: the detail's own flag
// once it is read, the list's until then; and whether the variant mirror
// was complete at the last variant sync.
export function variantListNote(summary, detail = null) {
  const source = detail ?? summary;
  if (variantsCut(source)) {
    const count = Array.isArray(detail?.variants) ? detail.variants.length : variantItems(summary).length;
    return `Only the first ${count} variants are shown.`;
  }
  if (summary?.variantItemsComplete === false) return 'Variants may be incomplete until the next variant sync.';
  return null;
}

const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);
const shown = (value) => (value === null || value === undefined || value === '' ? '—' : String(value));

// Label and value pairs of the inspector, from the list summary and, once
// read, the stored detail.
export function inspectorFields(summary, detail, { categoriesById, formatMoney }) {
  const d = detail ?? {};
  const currency = d.currency ?? summary?.currency ?? null;
  const price = d.price ?? summary?.price;
  const fields = [
    ['Status', summary?.state ? statusLabel(summary.state) : shown(d.status)],
    ['SKU', shown(text(d.sku) ?? summary?.sku)],
    ['Category', shown(productCategory(summary, categoriesById) ?? d.categoryId)],
    ['Type', shown(summary?.productType ?? d.productType)],
    ['Price', formatMoney(price, currency)],
  ];
  if (typeof summary?.compareAtPrice === 'number') fields.push(['Compare at', formatMoney(summary.compareAtPrice, currency)]);
  fields.push(['Stock', shown(stockNumber(d.stock ?? summary?.stock))]);
  for (const [label, key] of [['Brand', 'brand'], ['Unit', 'unit'], ['Condition', 'condition'], ['Warranty', 'warranty'], ['GTIN', 'gtin'], ['MPN', 'mpn']]) {
    if (text(d[key])) fields.push([label, d[key]]);
  }
  if (typeof d.rate === 'number') fields.push(['Rating', `${d.rate}${Number.isInteger(d.rateCount) ? ` (${d.rateCount})` : ''}`]);
  fields.push(['Product ID', shown(summary?.id ?? d.id)]);
  return fields;
}

// One line per variant of the detail answer.
export function detailVariantRows(detail, threshold = DEFAULT_LOW_STOCK) {
  const variants = Array.isArray(detail?.variants) ? detail.variants : [];
  return variants.map((v) => {
    const options = [v.color, v.style, v.volume, v.weight, v.variantType, v.pack ? `Pack ${v.pack}` : null]
      .filter((o) => typeof o === 'string' && o.trim() !== '')
      .map((o) => o.trim());
    const stock = stockNumber(v.quantityDecimal);
    return {
      id: String(v.id),
      name: options.length > 0 ? options.join(' / ') : text(v.sku) ?? `Variant #${v.id}`,
      sku: v.sku ?? null,
      stock,
      level: stockLevel(stock, threshold),
      price: v.hasIndependentPricing ? v.priceDecimal ?? null : null,
      currency: v.currency ?? null,
      enabled: v.isEnabled !== false,
      image: text(v.imageUrl),
    };
  });
}

// The list's own variant items, in the same rows, until the detail is read.
export function summaryVariantRows(summary, threshold = DEFAULT_LOW_STOCK) {
  return variantItems(summary).map((v) => {
    const stock = stockNumber(v.stockDecimal);
    return {
      id: String(v.id),
      name: text(v.name) ?? `Variant #${v.id}`,
      sku: v.sku ?? null,
      stock,
      level: stockLevel(stock, threshold),
      price: v.hasIndependentPricing ? v.priceDecimal ?? null : null,
      currency: v.currency ?? null,
      enabled: v.isEnabled !== false,
      image: text(v.imageUrl),
    };
  });
}

// The product changes the view offers, each sent through the operation
// form and followed by a sync of what it changed.
const EDIT_STATUS = { active: 'Open', archived: 'Close', draft: 'Draft' };
const EDIT_TYPES = ['PHYSICAL', 'VIRTUAL', 'FILE', 'SERVICE', 'POS', 'SUBSCRIPTION'];

function editInitial(summary, detail) {
  const d = detail ?? {};
  const type = String(d.productType ?? summary?.productType ?? '').toUpperCase();
  return {
    product_id: summary.id,
    title: summary.title ?? d.title ?? '',
    title_en: d.titleEn ?? '',
    brand: d.brand ?? '',
    warranty: d.warranty ?? '',
    sku: text(d.sku) ?? summary.sku ?? '',
    mpn: d.mpn ?? null,
    gtin: d.gtin ?? null,
    status: EDIT_STATUS[summary.state] ?? null,
    type: EDIT_TYPES.includes(type) ? type : null,
    original: d.original ?? null,
    returnable: d.returnWarranty ?? null,
    has_variant: (summary.variants ?? 0) > 0,
    unit: d.unit ?? '',
    unit_float: d.unitFloat ?? null,
  };
}

export const PRODUCT_WRITES = Object.freeze([
  {
    id: 'edit', label: 'Edit product', operation: 'product.edit', resources: ['products'],
    initial: editInitial,
  },
  {
    id: 'price', label: 'Change price', operation: 'product.price.edit', resources: ['products', 'product-variants'],
    initial: (s, d) => ({ product_id: s.id, price: d?.price ?? s.price ?? null, currency: d?.currency ?? s.currency ?? null }),
  },
  {
    id: 'quantity', label: 'Set quantity', operation: 'product.quantity.set', resources: ['products', 'product-variants'],
    initial: (s, d) => ({ product_id: s.id, quantity: stockNumber(d?.stock ?? s.stock) }),
  },
  {
    id: 'category', label: 'Move to category', operation: 'product.category.edit', resources: ['products', 'categories'],
    initial: (s, d) => ({ product_id: s.id, category_id: d?.categoryId ?? (/^[1-9][0-9]{0,17}$/.test(String(s.category ?? '')) ? s.category : null) }),
  },
  {
    id: 'ribbon', label: 'Change ribbon', operation: 'product.ribbon.save', resources: ['products'],
    initial: (s) => ({ product_id: s.id }),
  },
  {
    id: 'thresholds', label: 'Stock thresholds', operation: 'product.thresholds.save', resources: ['products'],
    initial: (s, d) => ({ product_id: s.id, custom: d?.thresholds != null }),
  },
]);

export function findWrite(id) {
  return PRODUCT_WRITES.find((write) => write.id === id) ?? null;
}

// What the merchant reads about the change after it was accepted.
export const REFRESH_TEXTS = Object.freeze({
  syncing: 'Syncing the change to this device…',
  done: 'Change synced to this device.',
  failed: 'The change was sent, but syncing it to this device failed.',
});
