import { callNative, fail, guarded } from './errors.js';
import {
  checkScope,
  expectedAccountId,
  isPlainObject,
  oneOf,
  recordId,
  shopIdText,
  boundedText,
} from './checks.js';
import { loadAllPages, loadCachedPages } from './paging.js';

export const UNAVAILABLE = 'Native local data is unavailable in browser preview.';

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
    refresh: { command: 'refresh_velmora_cache', fallback: 'The Velmora orders could not be pulled from Quorvane.' },
  },
};

// Single answers that only have to belong to the requested account and shop;
// `id` names a record key the answer must echo.
const SCOPED = {
  shopSettings: { command: 'local_shop_settings', fallback: 'The shop settings could not be read.' },
  rememberSelectedShop: { command: 'local_remember_selected_shop', fallback: 'The selected local shop could not be remembered.' },
  productDetail: { command: 'local_product_detail', fallback: 'The product could not be read.', id: { key: 'productId', noun: 'product' } },
  productMedia: { command: 'local_product_media', fallback: 'The product media could not be read.', id: { key: 'productId', noun: 'product' } },
  refreshProductMedia: {
    command: 'refresh_product_media_cache',
    fallback: 'The product media could not be pulled from Quorvane.',
    id: { key: 'productId', noun: 'product' },
  },
  customerProfile: {
    command: 'local_customer_profile',
    fallback: 'The customer profile saved on this device could not be opened.',
    id: { key: 'customerId', noun: 'record' },
  },
  reviewSources: { command: 'local_review_sources', fallback: 'The saved source answer did not match this account and shop.' },
  refreshReviewSources: { command: 'refresh_review_sources_cache', fallback: 'The saved source answer did not match this account and shop.' },
  staffManagement: { command: 'local_staff_management', fallback: 'The staff answer did not match a readable account and shop.' },
  refreshStaffManagement: { command: 'refresh_staff_management_cache', fallback: 'The staff answer did not match a readable account and shop.' },
};

function scopeRequest(scope) {
  if (!isPlainObject(scope)) fail('The selected shop is invalid.');
  return { expectedAccountId: expectedAccountId(scope.expectedAccountId), shopId: shopIdText(scope.shopId) };
}

export function createLocalDataClient(invoke) {
  const send = (command, request, fallback) =>
    callNative(invoke, command, { request }, { fallback, unavailable: UNAVAILABLE });

  const client = {};

  for (const [name, spec] of Object.entries(PAGED)) {
    client[name] = (scope, options = {}) =>
      guarded(spec.fallback, async () => {
        const base = scopeRequest(scope);
        if (spec.kinds) base.kind = oneOf(options.kind, spec.kinds, spec.fallback);
        if (spec.command === 'local_orders') base.includeOpen = options.includeOpen === true;
        return loadAllPages(async (offset, limit) => {
          const answer = await send(spec.command, { ...base, limit, offset }, spec.fallback);
          checkScope(answer, base, spec.fallback);
          if (spec.kinds && answer.kind !== base.kind) fail(spec.fallback);
          return answer;
        });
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
      const { command, fallback } = spec.refresh;
      client[`refresh${name[0].toUpperCase()}${name.slice(1)}`] = (scope) =>
        guarded(fallback, async () => {
          const base = scopeRequest(scope);
          const answer = await send(command, base, fallback);
          checkScope(answer, base, fallback);
          if (answer.refreshedAt != null && typeof answer.refreshedAt !== 'string') fail(fallback);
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

  return client;
}
