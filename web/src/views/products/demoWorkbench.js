// The demo workspace's product workbench: the stored sections, articles,
// media, statistics and vendor offers of the sample products, in the shapes
// the native reads answer. The Darjeeling (5101) is fully synced; the
// teapot (5105) shows every other section state (never synced, refused,
// failed, cut at its limit); the other products have empty sections.
import { demoRecords } from '../../app/demo/data.js';

const SYNCED = '2026-12-17T09:30:00.000Z';
const STORED = '2026-12-17 09:30:00';

const ready = (items, extra = {}) => ({
  state: 'ready', errorCode: null, total: extra.total ?? items.length, hasMore: (extra.total ?? items.length) > items.length,
  latestSyncAt: SYNCED, items,
});
const notReady = (state, errorCode = null, latestSyncAt = null) => ({
  state, errorCode, total: 0, hasMore: false, latestSyncAt, items: [],
});
const withCounts = (section, counts = {}) => {
  const { items, ...rest } = section;
  return {
    ...rest,
    basketAssignedCount: counts.basket ?? 0, buyerAssignedCount: counts.buyer ?? 0,
    deliverableDataCount: counts.deliverable ?? 0, reservedCount: counts.reserved ?? 0, items,
  };
};

// Soft coloured tiles stand in for product photos; the preview shows any
// address directly, so they need no file.
function tile(label, hue) {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="320" height="240" viewBox="0 0 320 240">` +
    `<rect width="320" height="240" fill="hsl(${hue} 45% 82%)"/>` +
    `<circle cx="160" cy="110" r="54" fill="hsl(${hue} 40% 62%)"/>` +
    `<text x="160" y="210" font-family="sans-serif" font-size="20" text-anchor="middle" fill="hsl(${hue} 35% 28%)">${label}</text></svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

const article = (id, language, title, { published = true, isPrivate = false, views = 0, faqs = false } = {}) => {
  const content = published && !isPrivate;
  return {
    id, isPublished: published, isPrivate, contentAvailable: content,
    slug: content ? title.toLowerCase().replace(/[^a-z0-9]+/g, '-') : null,
    title: content ? title : null, pageTitle: content ? title : null,
    description: content ? `${title} — notes from the tasting room.` : null,
    imageReference: null, power: 3, likeCount: Math.floor(views / 20), commentsCount: Math.floor(views / 90),
    newCommentsCount: 0, viewCount: views, language, hasFaqs: content && faqs, hasStructuredData: content,
    scheduledAt: null, remoteUpdatedAt: '2026-12-02T10:00:00.000Z', lastSyncedAt: STORED,
  };
};

const ARTICLE_BODIES = {
  9101: 'First flush leaves are picked in March and April, when the bushes wake after winter. ' +
    'Brew 2 g per 100 ml at 85 °C for three minutes; a second infusion of four minutes keeps the muscatel notes.',
  9102: 'Erste Pflückung im Frühjahr: 2 g auf 100 ml, 85 °C, drei Minuten ziehen lassen.',
};

const offer = (id, productId, vendorId, variantId, minimum, price, discount = '0', commission = '0') => ({
  id, productId, vendorId, vendorProductId: `${vendorId}-${productId}`, variantId,
  minimumQuantityDecimal: minimum, priceDecimal: price, discountDecimal: discount, commissionDecimal: commission,
});

const OFFERS = [
  offer('4401', '5101', '301', null, '1', '13.90', '0', '1.20'),
  offer('4402', '5101', '301', null, '10', '12.40', '0.50', '1.10'),
  offer('4403', '5101', '302', '51012', '1', '31.00'),
  offer('4404', '5105', '301', null, '1', '46.00'),
];

function darjeeling() {
  return {
    articles: ready([
      article('9102', 'de', 'Die erste Pflückung', { views: 310 }),
      article('9101', 'en', 'Brewing a first flush', { views: 1240, faqs: true }),
      article('9103', 'en', 'Harvest diary 2027', { published: false }),
    ]),
    extraPrices: ready([
      { id: '4401', variantId: null, vendorId: '301', vendorProductId: '301-5101', pricingId: null, minimumQuantityDecimal: '1', priceDecimal: '13.90', commissionDecimal: '1.20', discountDecimal: '0', discountStartsAt: null, discountEndsAt: null, remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
      { id: '4405', variantId: null, vendorId: null, vendorProductId: null, pricingId: '12', minimumQuantityDecimal: '10', priceDecimal: '13.05', commissionDecimal: '0', discountDecimal: '0', discountStartsAt: null, discountEndsAt: null, remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
      { id: '4406', variantId: '51012', vendorId: null, vendorProductId: null, pricingId: '12', minimumQuantityDecimal: '4', priceDecimal: '30.50', commissionDecimal: '0', discountDecimal: '1.25', discountStartsAt: '2026-12-01T00:00:00.000Z', discountEndsAt: '2027-01-06T00:00:00.000Z', remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
    ]),
    crossSells: ready([
      { id: '8801', targetProductId: '5105', discountPercentDecimal: '10', message: 'Brew it in cast iron', actionCode: 'AddToCart', targetTitle: 'Cast Iron Teapot, 0.8 l', targetImageReference: null, targetState: 'active', targetAvailable: true, remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
      { id: '8802', targetProductId: '5109', discountPercentDecimal: '0', message: null, actionCode: 'ViewProduct', targetTitle: 'Bamboo Tea Scoop', targetImageReference: null, targetState: 'active', targetAvailable: true, remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
      { id: '8803', targetProductId: '5999', discountPercentDecimal: '5', message: null, actionCode: 'AddToCart', targetTitle: null, targetImageReference: null, targetState: null, targetAvailable: false, remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
    ]),
    virtualInventory: withCounts(ready([]), {}),
    subscriptionPrices: ready([
      { id: '7701', isEnabled: true, title: 'Monthly tin', description: 'One 100 g tin every month', sku: 'SUB-DAR-M', priceDecimal: '13.50', currency: 'EUR', periodCode: 'monthly', gatewayCode: 'card', deletedAt: null, remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
      { id: '7702', isEnabled: false, title: 'Quarterly chest', description: null, sku: null, priceDecimal: null, currency: 'EUR', periodCode: 'quarterly', gatewayCode: 'card', deletedAt: null, remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
      { id: '7703', isEnabled: true, title: 'Weekly sample', description: null, sku: null, priceDecimal: '4.00', currency: 'EUR', periodCode: 'weekly', gatewayCode: 'card', deletedAt: '2026-11-30T12:00:00.000Z', remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
    ]),
    membershipContents: ready([
      { id: '6601', isAvailable: true, title: 'Tasting notes (PDF)', description: 'Eight pages with the estate map', shouldMail: true, isQueued: false, emailCount: 118, viewCount: 240, clickCount: 97, downloadCount: 88, ratingCount: 14, ratingDecimal: '4.6', remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
    ]),
    images: ready([
      { id: '5501', variantId: null, pathReference: tile('Darjeeling', 28), sortOrder: 0, sizeBytes: 182_400, width: 1600, height: 1200, altText: 'Tin of first flush Darjeeling', remoteCreatedAt: '2026-03-04T10:00:00.000Z', remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
      { id: '5502', variantId: '51012', pathReference: tile('250 g', 95), sortOrder: 1, sizeBytes: 151_020, width: 1600, height: 1200, altText: null, remoteCreatedAt: '2026-03-04T10:00:00.000Z', remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
      { id: '5503', variantId: null, pathReference: tile('Leaves', 140), sortOrder: 2, sizeBytes: 98_300, width: 1200, height: 1200, altText: 'Dry leaves on a tray', remoteCreatedAt: '2026-03-05T10:00:00.000Z', remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
    ]),
    videos: ready([
      { id: '5601', variantId: null, pathReference: '/app/videos/5101-brew.mp4', thumbnailReference: null, sortOrder: 0, sizeBytes: 8_912_000, isFlagged: false, remoteCreatedAt: '2026-03-05T10:00:00.000Z', remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
    ]),
    ratings: ready([
      { id: '3301', name: 'Aroma', valueSum: 172, scoreCount: 36, remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
      { id: '3302', name: 'Value for money', valueSum: 158, scoreCount: 36, remoteUpdatedAt: SYNCED, lastSyncedAt: STORED },
    ]),
  };
}

// Every state a section can be in, on one product.
function teapot() {
  const images = Array.from({ length: 4 }, (_, i) => ({
    id: String(5510 + i), variantId: i === 1 ? '51052' : null, pathReference: tile(i === 1 ? 'Red' : `View ${i + 1}`, i === 1 ? 2 : 210 + i * 12),
    sortOrder: i, sizeBytes: 120_000 + i * 1000, width: 1200, height: 900, altText: null,
    remoteCreatedAt: null, remoteUpdatedAt: SYNCED, lastSyncedAt: STORED,
  }));
  return {
    articles: notReady('unsynced'),
    extraPrices: ready([]),
    crossSells: notReady('forbidden', 'sync_forbidden'),
    virtualInventory: withCounts(notReady('unsynced', 'sync_network_error')),
    subscriptionPrices: ready([]),
    membershipContents: ready([]),
    images: ready(images, { total: 260 }),
    videos: notReady('error', 'sync_database_error', SYNCED),
    ratings: notReady('error', 'sync_completed_with_warnings', SYNCED),
  };
}

function quiet() {
  return {
    articles: ready([]), extraPrices: ready([]), crossSells: ready([]), virtualInventory: withCounts(ready([])),
    subscriptionPrices: ready([]), membershipContents: ready([]), images: ready([]), videos: ready([]), ratings: ready([]),
  };
}

const productOf = (shopId, productId) => demoRecords(shopId).products.find((p) => p.id === String(productId)) ?? null;

export function demoProductWorkspace(shopId, productId) {
  const product = productOf(shopId, productId);
  if (!product) return { shopId, productId: String(productId), workspace: null };
  const sections = product.id === '5101' ? darjeeling() : product.id === '5105' ? teapot() : quiet();
  return { shopId, productId: product.id, workspace: { productId: product.id, ...sections } };
}

export function demoProductArticle(shopId, productId, articleId) {
  const listed = demoProductWorkspace(shopId, productId).workspace?.articles.items.find((a) => a.id === String(articleId));
  if (!listed) return { productId: String(productId), articleId: String(articleId), article: null };
  const { power: _p, likeCount: _l, commentsCount: _c, newCommentsCount: _n, viewCount: _v, ...rest } = listed;
  return {
    productId: String(productId),
    articleId: String(articleId),
    article: { ...rest, productId: String(productId), body: listed.contentAvailable ? ARTICLE_BODIES[listed.id] ?? null : null },
  };
}

// The sealed media copy: the Darjeeling has been refreshed on this device,
// the others never.
export function demoProductMedia(shopId, productId) {
  const workspace = demoProductWorkspace(shopId, productId).workspace;
  if (!workspace || productId !== '5101') {
    return { productId: String(productId), refreshedAt: null, unopened: 0, imageTotal: 0, videoTotal: 0, images: [], videos: [] };
  }
  const images = workspace.images.items.map((i) => ({
    id: i.id, variantId: i.variantId, path: i.pathReference, order: i.sortOrder, size: i.sizeBytes,
    width: i.width, height: i.height, alt: i.altText, createdAt: i.remoteCreatedAt, updatedAt: i.remoteUpdatedAt,
  }));
  const videos = workspace.videos.items.map((v) => ({
    id: v.id, variantId: v.variantId, path: v.pathReference, thumbnailPath: v.thumbnailReference, order: v.sortOrder,
    size: v.sizeBytes, flagged: v.isFlagged, createdAt: v.remoteCreatedAt, updatedAt: v.remoteUpdatedAt,
  }));
  return { productId: '5101', refreshedAt: '2026-12-16T18:20:00.000Z', unopened: 0, imageTotal: 3, videoTotal: 1, images, videos };
}

// Daily statistics of the last 120 days before `now`, with a weekly rhythm
// so the chart has a shape. Only the Darjeeling and the teapot sell.
export function demoProductData(shopId, productId, window) {
  const product = productOf(shopId, productId);
  const weight = product?.id === '5101' ? 3 : product?.id === '5105' ? 1 : 0;
  const items = [];
  const start = Date.parse(window.from);
  const end = Date.parse(window.to);
  for (let at = start + 12 * 3_600_000, i = 0; at < end && weight > 0; at += 86_400_000, i += 1) {
    const day = new Date(at).getUTCDay();
    const views = weight * (18 + ((i * 7) % 11) + (day === 6 || day === 0 ? 14 : 0));
    items.push({
      id: `${productId}-${i}`, productId: String(productId), countDecimal: String(Math.floor(views / 9)),
      sell: Math.floor(views / 9), send: Math.floor(views / 11), views, likes: Math.floor(views / 15), powers: 0,
      favorites: Math.floor(views / 25), wishlist: Math.floor(views / 30), comments: i % 9 === 0 ? 1 : 0,
      commentsApproved: i % 9 === 0 ? 1 : 0, ratings: i % 13 === 0 ? 1 : 0, ratingStarDecimal: '4.8',
      resellingShops: 0, resellingCount: 0, observedAt: new Date(at).toISOString(),
      remoteUpdatedAt: new Date(at).toISOString(), lastSyncedAt: STORED,
    });
  }
  return { productId: String(productId), from: window.from, to: window.to, total: items.length, limit: 512, offset: 0, items: items.slice(0, 512) };
}

export function demoVendorOffers(shopId) {
  return shopId === '910001' ? { items: OFFERS.map((o) => ({ ...o })), total: OFFERS.length } : { items: [], total: 0 };
}

export const DEMO_VENDOR_NAMES = Object.freeze({ 301: 'Highland Leaf Traders', 302: 'Eastern Estates Co-op' });
