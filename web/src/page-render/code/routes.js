// Storefront addresses for the routes document code may push. Document code
// written for the live shop names routes the way the storefront does; the
// renderer turns them into absolute storefront addresses and navigates.
import { isPlainObject } from '../data.js';

// The storefront's route names, by the constant names it gives them.
export const ROUTE_NAMES = Object.freeze({
  BLOGS: 'Blogs',
  AUTHOR_PAGE: 'AuthorPage',
  VELMORA_PAGE: 'VelmoraPage',
  TAVIX_PAGE: 'TavixPage',
  SHOP_MAP: 'ShopMap',
  CUSTOM_HOME_PAGE: 'CustomHomePage',
  INSTAGRAM_PAGE: 'InstagramPage',
  SHOP_PAGE: 'ShopPage',
  SHOP_CATEGORY_PAGE: 'ShopCategoryPage',
  VENDOR_PUBLIC_PAGE: 'VendorPublicPage',
  VENDOR_CUSTOM_LANDING_PAGE: 'VendorCustomLandingPage',
  PAGE_RENDER: 'PageRender',
  INCLUDE_PAGE_RENDER: 'IncludePageRender',
  PRODUCT_PAGE: 'ProductPage',
  COMPARISON_PAGE: 'ComparisonPage',
  SHOP_INFO_PAGE_MOBILE: 'ShopInfoPageMobile',
  BASKET_PAGE: 'BasketPage',
  ORDERS_PAGE: 'OrdersPage',
  HISTORY_ORDERS_PHYSICAL: 'HistoryOrdersPhysical',
  HISTORY_ORDERS_VIRTUAL: 'HistoryOrdersVirtual',
  HISTORY_ORDERS_FILE: 'HistoryOrdersFile',
  HISTORY_ORDERS_SERVICE: 'HistoryOrdersService',
  HISTORY_ORDERS_SUBSCRIPTION: 'HistoryOrdersSubscription',
  HISTORY_ORDERS_POS: 'HistoryOrdersPOS',
  HISTORY_ORDERS_VELMORA: 'HistoryOrdersVelmora',
  USER_PROFILE_PAGE: 'UserProfilePage',
  USER_ADDRESSES_PAGE: 'UserAddressesPage',
  USER_RETURN_REQUESTS: 'UserReturnRequests',
  USER_FAVORITES_PAGE: 'UserFavoritesPage',
  USER_COMMENTS_PAGE: 'UserCommentsPage',
  USER_GIFT_CARDS_PAGE: 'UserGiftCardsPage',
  LOGIN_REDIRECT: 'LoginRedirect',
  SHOP_BLOGS_PAGE: 'ShopBlogsPage',
  SHOP_BLOG_PAGE_SLUG: 'ShopBlogPageSlug',
  SHOP_BLOG_PAGE: 'ShopBlogPage',
  USER_WALLETS_PAGE: 'UserWalletsPage',
  SHOP_PROFILE_PAGE_ABOUT_US: 'ShopProfilePage_AboutUs',
  SHOP_PROFILE_PAGE_TERMS: 'ShopProfilePage_Terms',
  SHOP_PROFILE_PAGE_PRIVACY: 'ShopProfilePage_Privacy',
  SHOP_CONTACT_US: 'ShopContactUs',
  SHOP_LOGIN_PAGE: 'ShopLoginPage',
});

const param = (params, name) => encodeURIComponent(params[name] == null ? '' : String(params[name]));

// Paths of the routes that have a page of their own; every other name opens
// the storefront's front page.
const ROUTE_PATHS = Object.freeze({
  ProductPage: (p) => `/product/${param(p, 'product_id')}`,
  ShopPage: () => '/shop',
  ShopCategoryPage: (p) => `/shop/${param(p, 'category_name')}`,
  Blogs: () => '/blog',
  ShopBlogsPage: () => '/blog',
  ShopBlogPage: (p) => `/blog/${param(p, 'blog_id')}`,
  ShopBlogPageSlug: (p) => `/blog/${param(p, 'blog_id')}/${param(p, 'slug')}`,
  BasketPage: () => '/basket',
  PageRender: (p) => `/pages/${param(p, 'page_name')}`,
  VelmoraPage: () => '/velmora',
  TavixPage: () => '/tavix',
  VendorPublicPage: (p) => `/vendors/${param(p, 'vendor_id')}`,
  ShopContactUs: () => '/contact-us',
  ShopLoginPage: () => '/login',
});

function queryText(query) {
  if (!isPlainObject(query)) return '';
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value == null) continue;
    search.append(key, typeof value === 'string' ? value : JSON.stringify(value));
  }
  const text = search.toString();
  return text ? `?${text}` : '';
}

function hashText(hash) {
  if (typeof hash !== 'string' || !hash) return '';
  return hash.startsWith('#') ? hash : `#${hash}`;
}

export function routeAddress(to, storefrontUrl) {
  const base = String(storefrontUrl ?? '').replace(/\/+$/, '');
  if (typeof to === 'string') return to.startsWith('/') ? base + to : base;
  if (!isPlainObject(to)) return base;
  const tail = queryText(to.query) + hashText(to.hash);
  if (typeof to.path === 'string') {
    return base + (to.path.startsWith('/') ? to.path : `/${to.path}`) + tail;
  }
  const path = Object.hasOwn(ROUTE_PATHS, to.name) ? ROUTE_PATHS[to.name](isPlainObject(to.params) ? to.params : {}) : '';
  return base + path + tail;
}

// The route the document is "on": the page itself, at the storefront root.
export const CURRENT_ROUTE = Object.freeze({
  name: ROUTE_NAMES.PAGE_RENDER,
  path: '/',
  fullPath: '/',
  params: Object.freeze({}),
  query: Object.freeze({}),
  hash: '',
});
