import { callNative, fail, guarded } from './errors.js';
import {
  checkScope,
  expectedAccountId,
  hasControlCharacter,
  isNonNegativeInteger,
  isPlainObject,
  oneOf,
  recordId,
  shopIdText,
  boundedText,
} from './checks.js';
import { INVALID_PAGE, PAGE_SIZE, checkTotal, loadAllPages, loadCachedPages } from './paging.js';

export const UNAVAILABLE = 'Native local data is unavailable in browser preview.';
export const REVIEWS_UNAVAILABLE = 'Customer reviews are available only in the desktop application.';

// The most records one catalog answer holds; beyond them the answer says it
// was cut.
export const MAX_CATEGORIES = 5000;
export const MAX_VENDORS = 500;
export const MAX_DETAIL_VARIANTS = 2000;

export const INCENTIVE_KINDS = ['discount-codes', 'coupons', 'offers', 'cashbacks', 'lotteries', 'gift-card-types', 'campaigns'];
export const CONTENT_KINDS = ['pages', 'page-elements', 'popups', 'menus', 'blogs', 'blog-categories', 'shop-profiles'];
export const OPERATION_KINDS = [
  'warehouses', 'transportations', 'transportation-orders', 'logistic-profiles', 'boxes',
  'bills', 'tax-profiles', 'vats', 'valuations', 'basket-item-returns',
];

// Full datasets read page by page; `kinds` lists the values a `kind` key may
// take, and the answer must echo it.
const PAGED = {
  products: { command: 'local_products', fallback: 'Local products could not be loaded.' },
  orders: { command: 'local_orders', fallback: 'Local orders could not be loaded.' },
  customers: { command: 'local_customers', fallback: 'Local customers could not be loaded.' },
  incentives: { command: 'local_incentives', fallback: 'Local incentives could not be loaded.', kinds: INCENTIVE_KINDS },
  content: { command: 'local_content', fallback: 'Local content could not be loaded.', kinds: CONTENT_KINDS },
  operations: { command: 'local_operations', fallback: 'Local records could not be loaded.', kinds: OPERATION_KINDS },
  vendorOffers: { command: 'local_product_vendor_offers', fallback: 'Local vendor offers could not be loaded.' },
};

// Lists mirrored from the platform on demand; some records may not open.
const CACHED = {
  emailCampaigns: { command: 'local_email_campaigns', fallback: 'Local e-mail campaigns could not be loaded.' },
  affiliates: {
    command: 'local_affiliates',
    fallback: 'Local affiliate partners could not be loaded.',
    refresh: { command: 'refresh_affiliate_cache', fallback: 'The affiliate partners could not be pulled from Quorvane.' },
  },
  velmoraOrders: {
    command: 'local_velmora_orders',
    fallback: 'Local Velmora orders could not be loaded.',
    // A pull answers with its time and the count it stored.
    refresh: { command: 'refresh_velmora_cache', fallback: 'The Velmora orders could not be pulled from Quorvane.', total: true },
  },
};

// Single answers that only have to belong to the requested account and shop;
// `id` names a record key the answer must echo.
const SCOPED = {
  shopSettings: { command: 'local_shop_settings', fallback: 'The shop settings could not be read.', shape: isShopSettingsRead },
  rememberSelectedShop: { command: 'local_remember_selected_shop', fallback: 'The selected local shop could not be remembered.' },
  productDetail: {
    command: 'local_product_detail', fallback: 'The product could not be read.', id: { key: 'productId', noun: 'product' },
    shape: (answer, id) => answer.product === null || isProductDetail(answer.product, id),
  },
  productMedia: {
    command: 'local_product_media', fallback: 'The product media could not be read.', id: { key: 'productId', noun: 'product' },
    shape: (answer) =>
      Array.isArray(answer.images) && Array.isArray(answer.videos) && isNonNegativeInteger(answer.unopened) &&
      (answer.refreshedAt === null || typeof answer.refreshedAt === 'string') &&
      answer.images.every((item) => isPlainObject(item) && typeof item.id === 'string' && typeof item.path === 'string') &&
      answer.videos.every((item) => isPlainObject(item) && typeof item.id === 'string' && typeof item.path === 'string'),
  },
  refreshProductMedia: {
    command: 'refresh_product_media_cache',
    fallback: 'The product media could not be pulled from Quorvane.',
    id: { key: 'productId', noun: 'product' },
  },
  customerProfile: {
    command: 'local_customer_profile',
    fallback: 'The customer profile saved on this device could not be opened.',
    id: { key: 'customerId', noun: 'record' },
    shape: isCustomerProfileRead,
  },
  reviewSources: { command: 'local_review_sources', fallback: 'The saved source answer did not match this account and shop.' },
  refreshReviewSources: { command: 'refresh_review_sources_cache', fallback: 'The saved source answer did not match this account and shop.' },
  staffManagement: {
    command: 'local_staff_management', fallback: 'The staff answer did not match a readable account and shop.', shape: isStaffSnapshot,
  },
  refreshStaffManagement: {
    command: 'refresh_staff_management_cache', fallback: 'The staff answer did not match a readable account and shop.', shape: isStaffSnapshot,
  },
  blogTags: { command: 'local_blog_tags', fallback: 'Saved article tags could not be loaded.', id: { key: 'articleId', noun: 'article' } },
  shopDomains: { command: 'local_shop_domains', fallback: 'Saved shop domains could not be loaded.' },
  vendor: {
    command: 'local_vendor', fallback: 'The local vendor could not be loaded.', id: { key: 'vendorId', noun: 'vendor' },
    shape: (answer, id) => answer.vendor === null || (isPlainObject(answer.vendor) && answer.vendor.id === id),
  },
  reviewAvatar: {
    command: 'local_review_avatar', fallback: 'The saved reviewer avatar could not be read.', id: { key: 'reviewId', noun: 'record' },
    shape: isReviewAvatarView,
  },
  refreshStreamAudience: { command: 'refresh_stream_cache', fallback: 'The audience could not be pulled from Quorvane.' },
};

export const CANONICAL_RESOURCES = [
  'shop', 'transportations', 'transportation-orders', 'warehouses', 'logistic-profiles', 'boxes',
  'basket-item-returns', 'basket-items', 'property-sets', 'product-includes', 'tax-profiles', 'vats',
  'bills', 'valuations', 'shop-exchange-rates', 'socials', 'shop-preferences', 'notification-channels',
  'mail-service', 'mail-templates', 'sms-service', 'sms-templates', 'bots', 'print-templates', 'clubs',
  'shop-listing', 'menus', 'custom-codes', 'shop-profiles', 'faqs', 'map-tags', 'shop-badges',
  'clusters', 'webhooks',
];

// Whole canonical records are large, so they are read in smaller pages.
export const CANONICAL_PAGE_SIZE = 100;
export const DOCUMENT_STATES = ['ready', 'missing', 'unopened'];
// The keys the stored audience can be sorted by.
export const AUDIENCE_SORT_KEYS = ['id', 'uid', 'name', 'email', 'phone', 'created_at', 'updated_at'];

const isText = (value) => typeof value === 'string';
const isList = (value) => Array.isArray(value);
const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite(value);

export const PROFILE_STATES = ['ready', 'incomplete', 'missing', 'unopened'];
export const FIELD_STATES = ['known', 'missing', 'invalid', 'withheld'];

// A stored customer profile: every field with a state the screen knows, and
// a profile only of the customer asked for. The profile screen words each
// field by its state, so an unknown state cannot be shown as anything.
function isCustomerProfileRead(answer, id) {
  if (!PROFILE_STATES.includes(answer.state)) return false;
  if (typeof answer.identityEnabled !== 'boolean' || typeof answer.privateFieldsEnabled !== 'boolean') return false;
  if (answer.resourceRevision != null && !isText(answer.resourceRevision)) return false;
  if (!isPlainObject(answer.fieldStates) || !Object.values(answer.fieldStates).every((s) => FIELD_STATES.includes(s))) return false;
  return answer.profile === null || (isPlainObject(answer.profile) && String(answer.profile.id) === id);
}

// The stored settings row and the shop-wide custom code. A theme save sends
// the stored code back, and is held back while custom codes were never
// synced, so that flag must be a real boolean.
function isShopSettingsRead(answer) {
  const { settings, customCode } = answer;
  if (typeof answer.customCodeSynced !== 'boolean') return false;
  if (settings !== null && !(isPlainObject(settings) && isText(settings.id))) return false;
  if (settings !== null && !['info', 'options', 'theme'].every((key) => settings[key] == null || isPlainObject(settings[key]))) return false;
  return customCode === null || (isPlainObject(customCode) && ['head', 'bodyStart', 'bodyEnd'].every((key) => isOptionalText(customCode[key])));
}

export const STAFF_VISIBILITIES = ['full', 'self', 'unknown'];
export const STAFF_FIELD_STATES = ['missing', 'known', 'invalid'];
export const STAFF_FIELDS = ['email', 'level', 'name', 'override', 'updatedAt', 'userId'];

function isStaffEntry(entry) {
  if (!isPlainObject(entry) || !isText(entry.id) || !isPlainObject(entry.fieldStates)) return false;
  if (!STAFF_FIELDS.every((key) => STAFF_FIELD_STATES.includes(entry.fieldStates[key]))) return false;
  if (entry.override != null && !(isPlainObject(entry.override) && Object.values(entry.override).every((v) => typeof v === 'boolean'))) return false;
  return ['userId', 'name', 'email', 'level', 'updatedAt'].every((key) => entry[key] === undefined || isOptionalText(entry[key]));
}

// The staff snapshot: staff writes carry its revision, so it must be a
// decimal text or nothing, and every entry must say the state of each field.
function isStaffSnapshot(answer) {
  if (!STAFF_VISIBILITIES.includes(answer.visibility) || !isText(answer.viewerUserId)) return false;
  if (answer.revision !== null && !(isDigits(answer.revision) && answer.revision !== '0')) return false;
  if (!isOptionalText(answer.refreshedAt) || !isOptionalText(answer.ownerUserId ?? null)) return false;
  if (answer.staffCount !== null && !isNonNegativeInteger(answer.staffCount)) return false;
  if (typeof answer.complete !== 'boolean' || !isNonNegativeInteger(answer.unopened) || !isNonNegativeInteger(answer.invalid)) return false;
  if (answer.canManage !== null && typeof answer.canManage !== 'boolean') return false;
  return isList(answer.members) && isList(answer.invites) && answer.members.every(isStaffEntry) && answer.invites.every(isStaffEntry);
}

export const SETTINGS_ASSETS_MAX_LIMIT = 200;
const SETTINGS_ASSETS_MAX_OFFSET = 1_000_000;

// A kept page of verification files: the page asked for, each file of this
// shop and listed once.
function isVerificationPage(page, request) {
  if (page.limit !== request.limit || page.offset !== request.offset || page.search !== request.search) return false;
  if (!isList(page.items) || page.items.length > page.limit || !isNonNegativeInteger(page.total)) return false;
  if (!page.items.every((item) => isPlainObject(item) && isText(item.id) && item.shopId === request.shopId && isText(item.file))) return false;
  return uniqueIds(page.items);
}

function isFontCatalogue(catalogue, shopId) {
  const { fonts, quota } = catalogue;
  if (!isList(fonts) || !uniqueIds(fonts) || !isPlainObject(quota) || typeof quota.canAdd !== 'boolean') return false;
  if (!['limit', 'used', 'remaining', 'maxFileSize'].every((key) => isNonNegativeInteger(quota[key]))) return false;
  return fonts.every((font) => isPlainObject(font) && isText(font.id) && font.shopId === shopId && isText(font.name) && isList(font.faces));
}

const FINGERPRINT = /^[0-9a-f]{64}$/;

// What the avatar replacement later insists on must be passed on exactly as
// read: a revision text and a fingerprint of 64 lower-case hex digits.
function isReviewAvatarView(answer) {
  return (answer.reviewsRevision === null || isText(answer.reviewsRevision)) &&
    (answer.sourceFingerprint === null || (isText(answer.sourceFingerprint) && FINGERPRINT.test(answer.sourceFingerprint))) &&
    (answer.canReplace === null || typeof answer.canReplace === 'boolean') &&
    (answer.blockReason === null || isText(answer.blockReason)) &&
    typeof answer.complete === 'boolean';
}

// One stored product: the one asked for, with at most the bounded number of
// variants and the flag that says whether more were left out.
function isProductDetail(product, id) {
  return isPlainObject(product) && product.id === id && Array.isArray(product.variants) &&
    product.variants.length <= MAX_DETAIL_VARIANTS && typeof product.variantsTruncated === 'boolean';
}

// The largest stored article body the page is willing to hold in memory.
export const MAX_DOCUMENT_BYTES = 64 * 1024 * 1024;

const isPageDocument = (doc) =>
  isText(doc.id) && typeof doc.isPublished === 'boolean' && isList(doc.embeddedPageIds) &&
  isList(doc.images) && isList(doc.videos) && isFiniteNumber(doc.visits);
const isPopupDocument = (doc) =>
  isText(doc.id) && typeof doc.isPublished === 'boolean' && isList(doc.levels) &&
  isList(doc.countries) && isFiniteNumber(doc.visits);
// Every size an article reports must be a plain byte count within bounds, so
// a corrupt record cannot make the editor allocate without limit.
const isBlogDocument = (doc) =>
  Object.entries(doc).every(
    ([key, value]) => !key.endsWith('Bytes') || (isNonNegativeInteger(value) && value <= MAX_DOCUMENT_BYTES),
  );

// Documents of one record: `id` names the record key the answer must echo.
const DOCUMENTS = {
  pageDocument: {
    command: 'local_page_document', fallback: 'The page could not be read.',
    id: { key: 'pageId', noun: 'page' }, shape: isPageDocument,
  },
  popupDocument: {
    command: 'local_popup_document', fallback: 'The popup could not be read.',
    id: { key: 'popupId', noun: 'popup' }, shape: isPopupDocument,
  },
  blogDocument: {
    command: 'local_blog_document', fallback: 'The article could not be read.',
    id: { key: 'articleId', noun: 'article' }, shape: isBlogDocument,
  },
};

// A document answer either carries a well formed document (ready) or none.
function checkDocumentAnswer(answer, shape, fallback) {
  if (!DOCUMENT_STATES.includes(answer.state)) fail(fallback);
  if (answer.state === 'ready') {
    if (!isPlainObject(answer.document) || !shape(answer.document)) fail(fallback);
  } else if (answer.document != null) {
    fail(fallback);
  }
  return answer;
}

export const PRODUCT_WORKSPACE_LIMITS = {
  articles: 16, extraPrices: 256, crossSells: 32, virtualInventory: 256, subscriptionPrices: 64,
  membershipContents: 64, images: 256, videos: 16, ratings: 16,
};

export const SECTION_STATES = ['ready', 'unsynced', 'forbidden', 'error'];
const VIRTUAL_COUNTS = ['basketAssignedCount', 'buyerAssignedCount', 'deliverableDataCount', 'reservedCount'];

// One stored section of a product workspace: items within the section's
// limit, a total that says whether more were left out, and only a ready
// section (which has been synced, so it has a sync time) carries rows.
function isWorkspaceSection(section, limit, counted) {
  if (!isPlainObject(section) || !SECTION_STATES.includes(section.state)) return false;
  if (!isList(section.items) || section.items.length > limit || !section.items.every(isPlainObject)) return false;
  if (!isNonNegativeInteger(section.total) || section.total < section.items.length) return false;
  if (section.hasMore !== section.total > section.items.length) return false;
  if (section.errorCode != null && !isText(section.errorCode)) return false;
  if (section.latestSyncAt != null && !isText(section.latestSyncAt)) return false;
  if (section.state === 'ready' ? !isText(section.latestSyncAt) : section.total !== 0) return false;
  return !counted || VIRTUAL_COUNTS.every((key) => isNonNegativeInteger(section[key]) && section[key] <= section.total);
}

export const SHOP_DATA_LIMIT = 2048;
export const PRODUCT_DATA_LIMIT = 512;
export const PRODUCT_DATA_MAX_HOURS = 2880;
const HOUR_MS = 3_600_000;

// A date range of the analytics reads; returns the texts to send.
function dateRange(range, maxHours, message) {
  if (!isPlainObject(range)) fail(message);
  const { from, to } = range;
  if (!isText(from) || !isText(to) || from.length > 64 || to.length > 64) fail(message);
  const start = Date.parse(from);
  const end = Date.parse(to);
  if (!Number.isFinite(start) || !Number.isFinite(end) || start >= end) fail(message);
  if (maxHours !== undefined && end - start > maxHours * HOUR_MS) fail(message);
  return { from, to };
}

export const AI_MCP_SECTIONS = ['connections', 'activity', 'daily-stats'];
export const AI_MCP_RESULT_FILTERS = ['all', 'success', 'error'];
export const AI_MCP_RETENTIONS = [-1, 0, 24, 168, 720];
export const AI_MCP_UNAVAILABLE = 'AI Agent records are available in the desktop application.';
// The native side caps the search in UTF-8 bytes, not in characters.
export const AI_MCP_SEARCH_MAX_BYTES = 256;
const AI_MCP_MAX_OFFSET = 1_000_000;
const AI_MCP_DEFAULT_LIMIT = 100;
const isStatusCode = (value) => Number.isInteger(value) && value >= 100 && value <= 599;
const isDigits = (value) => isText(value) && /^[0-9]+$/.test(value);
const isOptionalText = (value) => value === null || isText(value);
const MAX_U64 = 18446744073709551615n;

export function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}

// A stored id: decimal digits without a leading zero that fit 64 bits.
export function isNumericIdText(value) {
  return isText(value) && /^[1-9][0-9]{0,19}$/.test(value) && BigInt(value) <= MAX_U64;
}

// A calendar day written exactly as year-month-day ("2024-02-30" is not one).
export function isCanonicalDate(value) {
  if (!isText(value) || !/^[0-9]{4}-[0-9]{2}-[0-9]{2}$/.test(value)) return false;
  const date = new Date(`${value}T00:00:00Z`);
  return !Number.isNaN(date.getTime()) && date.toISOString().slice(0, 10) === value;
}

const CONNECTION_TIMES = ['mfaVerifiedAt', 'approvedAt', 'tokenExpiresAt', 'lastRequestAt', 'lastUsedAt', 'expiresAt', 'revokedAt', 'createdAt'];
const ACTIVITY_TEXTS = ['agentSlug', 'agentName', 'authMethod', 'mcpMethod', 'toolName', 'operation', 'risk'];
const STAT_COUNTS = ['totalCount', 'successCount', 'errorCount', 'readCount', 'writeCount'];
const hasSyncTimes = (row) => isText(row.updatedAt) && isText(row.lastSyncedAt);

// The row shapes of the three sections. A row the native side could not
// open is left out there and counted; a row that arrives malformed here
// fails the whole answer, as any other answer that fails its checks.
const AI_MCP_ROWS = {
  connections: (row) =>
    isNumericIdText(row.id) && ['agentSlug', 'agentName', 'authMethod'].every((key) => isOptionalText(row[key])) &&
    isText(row.status) && row.status !== '' && typeof row.isVerified === 'boolean' &&
    (row.scopes === null || (isList(row.scopes) && row.scopes.every(isText))) && isDigits(row.scopeCount) &&
    Number(row.scopeCount) === (row.scopes === null ? 0 : row.scopes.length) &&
    CONNECTION_TIMES.every((key) => isOptionalText(row[key])) && hasSyncTimes(row),
  activity: (row) =>
    isNumericIdText(row.id) && (row.connectionId === null || isNumericIdText(row.connectionId)) &&
    ACTIVITY_TEXTS.every((key) => isOptionalText(row[key])) &&
    (row.statusCode === null || isStatusCode(row.statusCode)) && typeof row.success === 'boolean' &&
    (row.durationMs === null || isDigits(row.durationMs)) && isText(row.createdAt) && hasSyncTimes(row),
  'daily-stats': (row) =>
    isNumericIdText(row.id) && (row.connectionId === null || isNumericIdText(row.connectionId)) &&
    isOptionalText(row.agentSlug) && isCanonicalDate(row.date) && STAT_COUNTS.every((key) => isDigits(row[key])) &&
    hasSyncTimes(row),
};

// The request of one assistant-records page, checked before it is sent.
function aiMcpRequest(base, options, fallback) {
  if (!isPlainObject(options)) fail(fallback);
  const section = oneOf(options.section, AI_MCP_SECTIONS, fallback);
  const request = { ...base, section };
  request.limit = options.limit ?? AI_MCP_DEFAULT_LIMIT;
  request.offset = options.offset ?? 0;
  if (!Number.isSafeInteger(request.limit) || request.limit < 1 || request.limit > PAGE_SIZE) fail(fallback);
  if (!isNonNegativeInteger(request.offset) || request.offset > AI_MCP_MAX_OFFSET) fail(fallback);
  if (options.connectionId != null) {
    const id = typeof options.connectionId === 'number' ? String(options.connectionId) : options.connectionId;
    if (!isNumericIdText(id)) fail(fallback);
    request.connectionId = id;
  }
  for (const key of ['dateFrom', 'dateTo']) {
    if (options[key] == null) continue;
    if (!isCanonicalDate(options[key])) fail(fallback);
    request[key] = options[key];
  }
  // Canonical dates compare as text in time order.
  if (request.dateFrom && request.dateTo && request.dateFrom > request.dateTo) fail(fallback);
  if (options.search != null) {
    if (!isText(options.search)) fail(fallback);
    const search = options.search.trim();
    if (utf8Length(search) > AI_MCP_SEARCH_MAX_BYTES || hasControlCharacter(search)) fail(fallback);
    if (search !== '') request.search = search;
  }
  if (options.resultFilter != null) {
    request.resultFilter = oneOf(options.resultFilter, AI_MCP_RESULT_FILTERS, fallback);
    if (request.resultFilter !== 'all' && section !== 'activity') fail(fallback);
  }
  return request;
}

function checkAiMcpAnswer(answer, request, fallback) {
  if (answer.section !== request.section || answer.limit !== request.limit || answer.offset !== request.offset) fail(fallback);
  if (!isDigits(answer.total) || !isDigits(answer.unopened)) fail(fallback);
  const total = Number(answer.total);
  const unopened = Number(answer.unopened);
  if (!Number.isSafeInteger(total) || !Number.isSafeInteger(unopened)) fail(fallback);
  if (!isList(answer.items) || answer.items.length + unopened > request.limit) fail(fallback);
  if (!isOptionalText(answer.lastSuccessAt ?? null) || !AI_MCP_RETENTIONS.includes(answer.retentionHours)) fail(fallback);
  const rowOk = AI_MCP_ROWS[request.section];
  if (!answer.items.every((row) => isPlainObject(row) && row.kind === request.section && rowOk(row))) fail(fallback);
  // The counts arrive as digit texts; the screens get them as numbers.
  return { ...answer, total, unopened, lastSuccessAt: answer.lastSuccessAt ?? null };
}

const isRevisionText = (value) => isText(value) && value.length > 0;
const INBOX = [
  {
    name: 'customerComments', oneName: 'customerComment', refreshName: 'refreshCustomerComments',
    refreshOneName: 'refreshCustomerComment', idKey: 'commentId',
    list: 'local_customer_comments', one: 'local_customer_comment',
    refresh: 'refresh_customer_comments_cache', refreshOne: 'refresh_customer_comment_cache',
    fallback: 'The comment change could not be completed.',
    incomplete: 'The saved comment page is invalid.',
    repeated: 'The saved comment page is invalid.',
    mismatch: 'The saved comment did not match this selection.',
    unconfirmed: 'The comments refresh could not be confirmed.',
    isRevision: (value) => isRevisionText(value) || isNonNegativeInteger(value),
  },
  {
    name: 'customerContacts', oneName: 'customerContact', refreshName: 'refreshCustomerContacts', idKey: 'contactId',
    list: 'local_customer_contacts', one: 'local_customer_contact', refresh: 'refresh_customer_contacts_cache',
    fallback: 'The conversations saved on this device could not be opened.',
    incomplete: 'The saved conversation page is incomplete.',
    repeated: 'The saved conversation page contains invalid or repeated records.',
    mismatch: 'The saved conversation did not match the selected record.',
    unconfirmed: 'The conversation refresh could not be confirmed.',
    forbidden: 'Access to conversations was removed.',
    isRevision: isRevisionText,
  },
];

// Record ids of a list page must not repeat, or a record would show twice.
function uniqueIds(items) {
  const ids = items.map((item) => (isPlainObject(item) ? item.id : undefined));
  return ids.every((id) => id !== undefined && id !== null) && new Set(ids.map(String)).size === ids.length;
}

function scopeRequest(scope) {
  if (!isPlainObject(scope)) fail('The selected shop is invalid.');
  return { expectedAccountId: expectedAccountId(scope.expectedAccountId), shopId: shopIdText(scope.shopId) };
}

export function createLocalDataClient(invoke) {
  const send = (command, request, fallback) =>
    callNative(invoke, command, { request }, { fallback, unavailable: UNAVAILABLE });

  const client = {};

  for (const [name, spec] of Object.entries(PAGED)) {
    const pagedRequest = (scope, options) => {
      const base = scopeRequest(scope);
      if (spec.kinds) base.kind = oneOf(options.kind, spec.kinds, spec.fallback);
      if (spec.command === 'local_orders') base.includeOpen = options.includeOpen === true;
      return base;
    };
    const fetchPage = async (base, offset, limit) => {
      const answer = await send(spec.command, { ...base, limit, offset }, spec.fallback);
      checkScope(answer, base, spec.fallback);
      if (spec.kinds && answer.kind !== base.kind) fail(spec.fallback);
      return answer;
    };
    client[name] = (scope, options = {}) =>
      guarded(spec.fallback, async () => {
        const base = pagedRequest(scope, options);
        const onPage = typeof options.onProgress === 'function' ? options.onProgress : null;
        return loadAllPages((offset, limit) => fetchPage(base, offset, limit), { onPage });
      });
    // One page as a screen shows it: {items, total, limit, offset}, for lists
    // too long to hold whole.
    client[`${name}Page`] = (scope, options = {}) =>
      guarded(spec.fallback, async () => {
        const base = pagedRequest(scope, options);
        const limit = options.limit ?? PAGE_SIZE;
        const offset = options.offset ?? 0;
        if (!Number.isInteger(limit) || limit < 1 || limit > PAGE_SIZE) fail(spec.fallback);
        if (!isNonNegativeInteger(offset) || offset > 0xffffffff) fail(spec.fallback);
        const answer = await fetchPage(base, offset, limit);
        if (!Array.isArray(answer.items) || answer.items.length > limit) fail(INVALID_PAGE);
        // The same bounds as a whole read: the dataset within the safe
        // limit, and the page not reaching further past the total.
        const total = checkTotal(answer.total);
        if (offset + answer.items.length > total + PAGE_SIZE) fail(INVALID_PAGE);
        if (answer.limit !== limit || answer.offset !== offset) fail(INVALID_PAGE);
        return { items: answer.items, total, limit, offset };
      });
  }

  for (const [name, spec] of Object.entries(CACHED)) {
    client[name] = (scope) =>
      guarded(spec.fallback, async () => {
        const base = scopeRequest(scope);
        return loadCachedPages(async (offset, limit) => {
          const answer = await send(spec.command, { ...base, limit, offset }, spec.fallback);
          checkScope(answer, base, spec.fallback);
          return answer;
        });
      });
    if (spec.refresh) {
      const { command, fallback, total: countsRows = false } = spec.refresh;
      client[`refresh${name[0].toUpperCase()}${name.slice(1)}`] = (scope) =>
        guarded(fallback, async () => {
          const base = scopeRequest(scope);
          const answer = await send(command, base, fallback);
          checkScope(answer, base, fallback);
          if (!isText(answer.refreshedAt) || (countsRows && !isNonNegativeInteger(answer.total))) fail(fallback);
          return answer;
        });
    }
  }

  for (const [name, spec] of Object.entries(SCOPED)) {
    client[name] = (scope, id) =>
      guarded(spec.fallback, async () => {
        const base = scopeRequest(scope);
        const request = spec.id ? { ...base, [spec.id.key]: recordId(id, spec.id.noun) } : base;
        const answer = await send(spec.command, request, spec.fallback);
        checkScope(answer, base, spec.fallback);
        if (spec.id && String(answer[spec.id.key]) !== request[spec.id.key]) fail(spec.fallback);
        if (spec.shape && !spec.shape(answer, spec.id ? request[spec.id.key] : undefined)) fail(spec.fallback);
        return answer;
      });
  }

  client.categories = (scope) => {
    const fallback = 'Local categories could not be loaded.';
    return guarded(fallback, async () => {
      const base = scopeRequest(scope);
      const answer = await send('local_categories', base, fallback);
      checkScope(answer, base, fallback);
      // Categories come in one answer: a short list means records were lost.
      if (!Array.isArray(answer.items) || answer.items.length !== answer.total) fail(fallback);
      if (answer.items.length > MAX_CATEGORIES || typeof answer.itemsTruncated !== 'boolean') fail(fallback);
      if (!answer.items.every((item) => isPlainObject(item) && typeof item.id === 'string')) fail(fallback);
      return answer;
    });
  };

  // The shop list takes no request; it must be the signed-in account's.
  client.workspaceShops = (signedInAccountId) => {
    const fallback = 'The local shop workspace could not be loaded.';
    return guarded(fallback, async () => {
      const accountId = boundedText(signedInAccountId, { max: 128, message: 'The expected account is invalid.' });
      const answer = await callNative(invoke, 'local_workspace_shops', {}, { fallback, unavailable: UNAVAILABLE });
      if (!isPlainObject(answer) || answer.accountId !== accountId) fail(fallback);
      return answer;
    });
  };

  // Sends a request after the scope and reads back an answer of that scope.
  const scoped = async (command, request, base, fallback) => {
    const answer = await send(command, request, fallback);
    checkScope(answer, base, fallback);
    return answer;
  };

  client.canonicalDocuments = (scope, resource) => {
    const fallback = 'The local records could not be opened.';
    return guarded(fallback, async () => {
      const base = { ...scopeRequest(scope), resource: oneOf(resource, CANONICAL_RESOURCES, fallback) };
      return loadCachedPages(
        async (offset, limit) => {
          const answer = await scoped('local_canonical_documents', { ...base, limit, offset }, base, fallback);
          if (answer.resource !== base.resource || !Array.isArray(answer.items) || !Number.isFinite(answer.total)) {
            fail(fallback);
          }
          // Records that are not objects cannot be shown; they count as
          // unopened so the offset still moves past them.
          const items = answer.items.filter(isPlainObject);
          const unopened = answer.unopened ?? 0;
          if (!isNonNegativeInteger(unopened)) fail(fallback);
          return { ...answer, items, unopened: unopened + answer.items.length - items.length };
        },
        { pageSize: CANONICAL_PAGE_SIZE },
      );
    });
  };

  client.canonicalDocument = (scope, resource, id) => {
    const fallback = 'The local record could not be opened.';
    return guarded(fallback, async () => {
      const base = scopeRequest(scope);
      const request = { ...base, resource: oneOf(resource, CANONICAL_RESOURCES, fallback), recordId: recordId(id, 'record') };
      const answer = await scoped('local_canonical_document', request, base, fallback);
      if (answer.resource !== request.resource || String(answer.recordId) !== request.recordId) fail(fallback);
      return checkDocumentAnswer(answer, () => true, fallback);
    });
  };

  for (const [name, spec] of Object.entries(DOCUMENTS)) {
    client[name] = (scope, id) =>
      guarded(spec.fallback, async () => {
        const base = scopeRequest(scope);
        const request = { ...base, [spec.id.key]: recordId(id, spec.id.noun) };
        const answer = await scoped(spec.command, request, base, spec.fallback);
        if (String(answer[spec.id.key]) !== request[spec.id.key]) fail(spec.fallback);
        return checkDocumentAnswer(answer, spec.shape, spec.fallback);
      });
  }

  client.productWorkspace = (scope, productId) => {
    const fallback = 'The local Product workspace could not be loaded.';
    return guarded(fallback, async () => {
      const base = scopeRequest(scope);
      const request = { ...base, productId: recordId(productId, 'product') };
      const answer = await scoped('local_product_workspace', request, base, fallback);
      if (String(answer.productId) !== request.productId) fail(fallback);
      // No workspace: the product is not (or no longer) stored.
      if (answer.workspace === null) return answer;
      const workspace = answer.workspace;
      if (!isPlainObject(workspace) || String(workspace.productId) !== request.productId) fail(fallback);
      for (const [key, limit] of Object.entries(PRODUCT_WORKSPACE_LIMITS)) {
        if (!isWorkspaceSection(workspace[key], limit, key === 'virtualInventory')) fail(fallback);
      }
      return answer;
    });
  };

  client.productArticle = (scope, productId, articleId) => {
    const fallback = 'The local Product article could not be loaded.';
    return guarded(fallback, async () => {
      const base = scopeRequest(scope);
      const request = { ...base, productId: recordId(productId, 'product'), articleId: recordId(articleId, 'article') };
      const answer = await scoped('local_product_article', request, base, fallback);
      if (String(answer.productId) !== request.productId || String(answer.articleId) !== request.articleId) fail(fallback);
      const article = answer.article ?? null;
      if (article !== null && (!isPlainObject(article) || String(article.id) !== request.articleId || String(article.productId) !== request.productId)) {
        fail(fallback);
      }
      return answer;
    });
  };

  client.productDataRange = (scope, productId, range) => {
    const fallback = 'Local product analytics could not be loaded.';
    return guarded(fallback, async () => {
      const base = scopeRequest(scope);
      const request = {
        ...base,
        productId: recordId(productId, 'product'),
        ...dateRange(range, PRODUCT_DATA_MAX_HOURS, fallback),
        limit: PRODUCT_DATA_LIMIT,
        offset: 0,
      };
      const answer = await scoped('local_product_data_range', request, base, fallback);
      if (answer.from !== request.from || answer.to !== request.to || answer.limit !== request.limit) fail(fallback);
      if (!isList(answer.items) || answer.items.length > PRODUCT_DATA_LIMIT) fail(fallback);
      if (!answer.items.every((item) => isPlainObject(item) && String(item.productId) === request.productId)) fail(fallback);
      return answer;
    });
  };

  // One page of a window; `offset` skips rows of the window's first
  // instant that an earlier page already returned (at most one page).
  client.shopDataRange = (scope, range, { offset = 0 } = {}) => {
    const fallback = 'Local shop analytics could not be loaded.';
    return guarded(fallback, async () => {
      const base = scopeRequest(scope);
      if (!isNonNegativeInteger(offset) || offset > SHOP_DATA_LIMIT) fail(fallback);
      const request = { ...base, ...dateRange(range, undefined, fallback), limit: SHOP_DATA_LIMIT, offset };
      const answer = await scoped('local_shop_data_range', request, base, fallback);
      if (!isList(answer.items) || answer.items.length > SHOP_DATA_LIMIT) fail(fallback);
      if (answer.limit !== SHOP_DATA_LIMIT || answer.offset !== offset || !isNonNegativeInteger(answer.total)) fail(fallback);
      if (!answer.items.every((item) => isPlainObject(item) && isText(item.id) && isText(item.observedAt))) fail(fallback);
      return answer;
    });
  };

  client.vendors = (scope) => {
    const fallback = 'The local vendors could not be loaded.';
    return guarded(fallback, async () => {
      const base = scopeRequest(scope);
      const answer = await scoped('local_vendors', base, base, fallback);
      if (!isList(answer.vendors) || answer.vendors.length > MAX_VENDORS || typeof answer.vendorsTruncated !== 'boolean') fail(fallback);
      if (!answer.vendors.every((vendor) => isPlainObject(vendor) && typeof vendor.id === 'string')) fail(fallback);
      return answer;
    });
  };

  client.streamAudience = (scope, options = {}) => {
    const fallback = 'The local audience could not be loaded.';
    return guarded(fallback, async () => {
      const base = scopeRequest(scope);
      const search = isText(options.search) && options.search.trim() !== '' ? options.search.trim() : null;
      const limit = options.limit ?? 20;
      const offset = options.offset ?? 0;
      if (!Number.isSafeInteger(limit) || limit < 1 || limit > PAGE_SIZE || !isNonNegativeInteger(offset)) fail(fallback);
      if (search !== null && hasControlCharacter(search)) fail(fallback);
      const sortBy = options.sortBy == null ? null : oneOf(options.sortBy, AUDIENCE_SORT_KEYS, fallback);
      const request = { ...base, search, sortBy, sortDesc: options.sortDesc === true, limit, offset };
      const answer = await scoped('local_stream_audience', request, base, fallback);
      if (!isList(answer.items) || answer.items.length > limit || !isList(answer.sources)) fail(fallback);
      // The screen pages and counts by these: the page must be the one asked
      // for, and the matches part of the copy.
      if (answer.limit !== limit || answer.offset !== offset) fail(fallback);
      if (!isNonNegativeInteger(answer.total) || !isNonNegativeInteger(answer.cachedTotal) || answer.total > answer.cachedTotal) fail(fallback);
      if (!answer.items.every((item) => isPlainObject(item) && isText(item.id))) fail(fallback);
      if (!answer.sources.every((item) => isPlainObject(item) && isText(item.id))) fail(fallback);
      return answer;
    });
  };

  client.customerReviews = (scope) => {
    const fallback = 'The customer reviews saved on this device could not be opened.';
    return guarded(fallback, async () => {
      const base = scopeRequest(scope);
      const items = [];
      let unopened = 0;
      let offset = 0;
      for (;;) {
        const request = { ...base, limit: PAGE_SIZE, offset };
        const answer = await callNative(invoke, 'local_customer_reviews', { request }, { fallback, unavailable: REVIEWS_UNAVAILABLE });
        checkScope(answer, base, fallback);
        if (answer.limit !== PAGE_SIZE || answer.offset !== offset || !isList(answer.items)) fail(fallback);
        const pageUnopened = answer.unopened ?? 0;
        if (!isNonNegativeInteger(pageUnopened) || !isNonNegativeInteger(answer.total)) fail(fallback);
        checkTotal(answer.total);
        const consumed = answer.items.length + pageUnopened;
        if (consumed > PAGE_SIZE) fail(fallback);
        if (offset >= answer.total) return { items, total: answer.total, unopened };
        // Stopping early would show a partial list as if it were complete.
        if (consumed === 0) fail('The local customer reviews response is incomplete.');
        items.push(...answer.items);
        unopened += pageUnopened;
        offset += consumed;
        if (offset >= answer.total) return { items, total: answer.total, unopened };
      }
    });
  };

  // The font catalogue and pages of verification files are pulled from
  // Quorvane on demand and kept sealed on the device. A read answers the
  // kept copy of exactly the request made, or a null value when none is
  // kept; a pull answers the copy it stored. The font catalogue has no
  // paging: it is always asked for with the defaults.
  for (const [name, command, refreshCommand, kind] of [
    ['fontCatalogue', 'local_font_catalogue', 'refresh_font_catalogue', 'fonts'],
    ['verificationFilesPage', 'local_verification_files_page', 'refresh_verification_files_page', 'verifications'],
  ]) {
    const fallback = kind === 'fonts' ? 'The saved font catalogue could not be read.' : 'The saved verification files could not be read.';
    const pageRequest = (scope, options = {}) => {
      const base = scopeRequest(scope);
      if (kind === 'fonts') return { base, request: base };
      const limit = options.limit ?? 20;
      const offset = options.offset ?? 0;
      if (!Number.isSafeInteger(limit) || limit < 1 || limit > SETTINGS_ASSETS_MAX_LIMIT) fail(fallback);
      if (!isNonNegativeInteger(offset) || offset > SETTINGS_ASSETS_MAX_OFFSET) fail(fallback);
      const search = isText(options.search) ? options.search.trim() : '';
      if ([...search].length > 256 || utf8Length(search) > 1024 || hasControlCharacter(search)) fail(fallback);
      return { base, request: { ...base, limit, offset, search } };
    };
    const checkAnswer = (answer, request) => {
      if (answer.value === null) {
        if (answer.fetchedAt !== null) fail(fallback);
        return answer;
      }
      if (!isText(answer.fetchedAt) || !isPlainObject(answer.value)) fail(fallback);
      const ok = kind === 'fonts' ? isFontCatalogue(answer.value, request.shopId) : isVerificationPage(answer.value, request);
      if (!ok) fail(fallback);
      return answer;
    };
    client[name] = (scope, options) =>
      guarded(fallback, async () => {
        const { base, request } = pageRequest(scope, options);
        return checkAnswer(await scoped(command, request, base, fallback), request);
      });
    client[`refresh${name[0].toUpperCase()}${name.slice(1)}`] = (scope, options) =>
      guarded(fallback, async () => {
        const { base, request } = pageRequest(scope, options);
        return checkAnswer(await scoped(refreshCommand, request, base, fallback), request);
      });
  }

  client.aiMcpWorkspace = (scope, options = {}) => {
    const fallback = 'The local AI Agent records could not be read.';
    return guarded(fallback, async () => {
      const base = scopeRequest(scope);
      const request = aiMcpRequest(base, options, fallback);
      const answer = await callNative(invoke, 'local_ai_mcp_workspace', { request }, { fallback, unavailable: AI_MCP_UNAVAILABLE });
      checkScope(answer, base, fallback);
      return checkAiMcpAnswer(answer, request, fallback);
    });
  };

  // Saved comments and conversations: a list page must be exactly the slice
  // the total leaves from the offset, so a lost or repeated record is seen.
  for (const spec of INBOX) {
    const listRequest = (scope, filters = {}) => {
      if (!isPlainObject(filters)) fail(spec.fallback);
      const { limit = PAGE_SIZE, offset = 0, ...rest } = filters;
      if (!Number.isSafeInteger(limit) || limit < 1 || limit > PAGE_SIZE || !isNonNegativeInteger(offset)) fail(spec.fallback);
      const base = scopeRequest(scope);
      // Filters are sent as given, but never in place of the scope keys.
      return { base, request: { ...rest, ...base, limit, offset } };
    };
    client[spec.name] = (scope, filters) =>
      guarded(spec.fallback, async () => {
        const { base, request } = listRequest(scope, filters);
        const answer = await scoped(spec.list, request, base, spec.fallback);
        if (answer.limit !== request.limit || answer.offset !== request.offset || !isList(answer.items)) fail(spec.incomplete);
        if (!isNonNegativeInteger(answer.total) || !isNonNegativeInteger(answer.cachedTotal) || answer.total > answer.cachedTotal) {
          fail(spec.incomplete);
        }
        const expected = Math.min(request.limit, Math.max(0, answer.total - request.offset));
        if (answer.items.length !== expected) fail(spec.incomplete);
        if (!uniqueIds(answer.items)) fail(spec.repeated);
        return answer;
      });
    // Inbox ids are up to 20 digits (any 64-bit id), beyond a plain record id.
    const inboxId = (id) => {
      const value = typeof id === 'number' && Number.isSafeInteger(id) ? String(id) : id;
      if (!isNumericIdText(value)) fail('The selected record is invalid.');
      return value;
    };
    client[spec.oneName] = (scope, id) =>
      guarded(spec.fallback, async () => {
        const base = scopeRequest(scope);
        const request = { ...base, [spec.idKey]: inboxId(id) };
        const answer = await scoped(spec.one, request, base, spec.mismatch);
        if (String(answer[spec.idKey]) !== request[spec.idKey]) fail(spec.mismatch);
        return answer;
      });
    client[spec.refreshName] = (scope) =>
      guarded(spec.fallback, async () => {
        const base = scopeRequest(scope);
        const answer = await scoped(spec.refresh, base, base, spec.unconfirmed);
        if (!spec.isRevision(answer.revision) || !isText(answer.refreshedAt)) fail(spec.unconfirmed);
        if (!isNonNegativeInteger(answer.total) || answer.complete !== true) fail(spec.unconfirmed);
        return answer;
      });
    if (spec.refreshOne) {
      client[spec.refreshOneName] = (scope, id) =>
        guarded(spec.fallback, async () => {
          const base = scopeRequest(scope);
          const request = { ...base, [spec.idKey]: inboxId(id) };
          const answer = await scoped(spec.refreshOne, request, base, spec.unconfirmed);
          if (String(answer[spec.idKey]) !== request[spec.idKey]) fail(spec.mismatch);
          if (!spec.isRevision(answer.revision) || !isText(answer.refreshedAt)) fail(spec.unconfirmed);
          return answer;
        });
    }
    if (spec.forbidden) {
      for (const key of [spec.name, spec.oneName, spec.refreshName]) {
        const call = client[key];
        client[key] = (...args) =>
          call(...args).catch((error) => {
            // Losing access is shown as such rather than as the native text.
            if (typeof error.code === 'string' && error.code.endsWith('_forbidden')) fail(spec.forbidden, { code: error.code });
            throw error;
          });
      }
    }
  }

  return client;
}
