// The demo workspace's catalog beyond the product list: the sample shops'
// categories and the stored detail of a sample product, in the shapes the
// native catalog reads answer. Kept with the Products view so the first
// script does not carry them.
import { demoRecords } from '../../app/demo/data.js';

// Categories as the local category list answers them: flat rows in
// display order, children pointing at their parent.
const category = (shopId, id, title, parentId = null, sortOrder = 0) => ({
  shopId, id, parentId, name: null, title, description: null, iconUrl: null, sortOrder,
  isFeatured: false, productCount: 0, childCount: 0,
  remoteUpdatedAt: '2026-12-01T09:00:00.000Z', lastSyncedAt: '2026-12-17 09:30:00',
});

const CATEGORIES = [
  category('910001', '701', 'Tea', null, 1),
  category('910001', '702', 'Black tea', '701', 1),
  category('910001', '703', 'Green tea', '701', 2),
  category('910001', '704', 'Herbal', '701', 3),
  category('910001', '705', 'Teaware', null, 2),
  category('910001', '706', 'Accessories', '705', 1),
  category('910001', '707', 'Gift boxes', null, 3),
  category('910001', '708', 'Subscriptions', null, 4),
  category('910001', '709', 'Digital', null, 5),
  category('910002', '801', 'Tableware', null, 1),
  category('910002', '802', 'Mugs', '801', 1),
  category('910002', '803', 'Bowls', '801', 2),
  category('910002', '804', 'Plates', '801', 3),
  category('910002', '805', 'Vases', null, 2),
  category('910002', '806', 'Workshops', null, 3),
];

// The category counts the platform would report: products filed directly
// under each category, and its direct children.
export function demoCategories(shopId) {
  const products = demoRecords(shopId).products;
  const rows = CATEGORIES.filter((row) => row.shopId === shopId).map(({ shopId: _shop, ...row }) => row);
  for (const row of rows) {
    row.productCount = products.filter((p) => p.category === row.id).length;
    row.childCount = rows.filter((child) => child.parentId === row.id).length;
  }
  return rows;
}

const DEMO_DETAILS = {
  5101: { brand: 'Copperleaf', unit: 'tin', condition: 'new', warranty: null, rate: 4.8, rateCount: 36 },
  5105: { brand: 'Tetsu Works', unit: 'piece', condition: 'new', warranty: '2 years', rate: 4.6, rateCount: 12 },
  6201: { brand: 'Northwind', unit: 'piece', condition: 'new', warranty: null, rate: 4.9, rateCount: 58 },
};

// One product as the local product detail read answers it (the members the
// demo has values for; the rest null), or null for a product of another shop.
export function demoProductDetail(shopId, productId) {
  const summary = demoRecords(shopId).products.find((p) => p.id === String(productId));
  if (!summary) return null;
  const extra = DEMO_DETAILS[summary.id] ?? {};
  return {
    detailVersion: 1,
    id: summary.id,
    title: summary.title,
    titleEn: summary.title,
    sku: summary.sku,
    brand: extra.brand ?? null,
    unit: extra.unit ?? null,
    warranty: extra.warranty ?? null,
    condition: extra.condition ?? null,
    status: summary.state === 'active' ? 'Open' : 'Draft',
    productType: summary.productType,
    price: summary.price,
    currency: summary.currency,
    categoryId: summary.category,
    stock: summary.stock,
    thresholds: null,
    ribbon: null,
    rate: extra.rate ?? null,
    rateCount: extra.rateCount ?? null,
    imageUrl: null,
    ar: null,
    remoteUpdatedAt: summary.remoteUpdatedAt,
    lastSyncedAt: summary.lastSyncedAt,
    variants: summary.variantItems.map((v) => ({
      id: v.id,
      sku: v.sku,
      mpn: null,
      gtin: null,
      color: v.options.find((o) => o.code === 'color')?.value ?? null,
      style: null,
      volume: null,
      weight: v.options.find((o) => o.code === 'weight')?.value ?? null,
      pack: null,
      variantType: null,
      hasIndependentPricing: v.hasIndependentPricing,
      priceDecimal: v.priceDecimal,
      commissionDecimal: null,
      discountDecimal: null,
      currency: v.currency,
      quantityDecimal: v.stockDecimal,
      discountStartsAt: null,
      discountEndsAt: null,
      priceLabel: null,
      imageUrl: null,
      ar: null,
      isEnabled: v.isEnabled,
      leadHours: -1,
    })),
  };
}

