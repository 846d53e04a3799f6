// Preferences kept in the webview's local storage. Every read is forgiving:
// storage may be missing, throw (private mode, quota, disabled), or hold a
// value written by an older build, and all of those give the default.

import { hasSubSection, defaultSubSection } from './navigation.js';

export const KEYS = Object.freeze({
  sidebarVisible: 'quorvane:sidebar-visible',
  sidebarWidth: 'quorvane:sidebar-width',
  orderDensity: 'quorvane:order-density',
  productDensity: 'quorvane:product-density',
  orderInspectorWidth: 'quorvane:order-inspector-width',
  productInspectorWidth: 'quorvane:product-inspector-width',
  pageSizePrefix: 'quorvane:page-size:',
  subSections: 'quorvane:sub-sections',
  activeShopPrefix: 'quorvane:active-shop:',
  demoActiveShop: 'quorvane:demo-active-shop-id',
  favouriteShops: 'quorvane:favourite-shops',
  layoutDirection: 'quorvane.preference.layout-direction',
  analyticsChartMode: 'quorvane.preference.analytics-chart-mode',
  analyticsTabs: 'quorvane.preference.analytics-tabs',
});

export const SIDEBAR_WIDTH = Object.freeze({ min: 208, max: 320, fallback: 238 });
export const ORDER_INSPECTOR_WIDTH = Object.freeze({ min: 320, max: 470, fallback: 372 });
export const PRODUCT_INSPECTOR_WIDTH = Object.freeze({ min: 300, max: 440, fallback: 344 });
export const DENSITIES = Object.freeze(['comfortable', 'compact']);
export const PAGE_SIZES = Object.freeze([20, 50, 100, 200]);
export const LAYOUT_DIRECTIONS = Object.freeze(['ltr', 'rtl', 'auto']);
export const CHART_MODES = Object.freeze(['light', 'dark']);

function read(storage, key) {
  try {
    const value = storage ? storage.getItem(key) : null;
    return typeof value === 'string' ? value : null;
  } catch {
    return null;
  }
}

function write(storage, key, value) {
  try {
    if (storage) storage.setItem(key, value);
  } catch {
    // A preference that cannot be saved only costs the user a default next time.
  }
}

function remove(storage, key) {
  try {
    if (storage) storage.removeItem(key);
  } catch {
    // Same as write: nothing the user needs to hear about.
  }
}

function readJson(storage, key) {
  const text = read(storage, key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function parseWholePixels(text) {
  if (text === null || !/^\s*-?\d+(\.\d+)?\s*$/.test(text)) return null;
  const value = Number(text);
  return Number.isFinite(value) ? Math.round(value) : null;
}

function clampWidth(value, range) {
  return Math.min(range.max, Math.max(range.min, value));
}

// A narrower sidebar than the drag allows is a leftover of an older layout,
// so it resets to the default rather than sticking to the minimum.
export function sidebarWidthFrom(text) {
  const value = parseWholePixels(text);
  if (value === null || value < SIDEBAR_WIDTH.min) return SIDEBAR_WIDTH.fallback;
  return Math.min(SIDEBAR_WIDTH.max, value);
}

export function inspectorWidthFrom(text, range) {
  const value = parseWholePixels(text);
  return value === null ? range.fallback : clampWidth(value, range);
}

function isShopId(value) {
  return typeof value === 'string' && value.trim().length > 0;
}

export function createPreferences(storage) {
  const prefs = {
    sidebarVisible() {
      return read(storage, KEYS.sidebarVisible) !== 'false';
    },
    setSidebarVisible(visible) {
      write(storage, KEYS.sidebarVisible, visible ? 'true' : 'false');
    },

    sidebarWidth() {
      return sidebarWidthFrom(read(storage, KEYS.sidebarWidth));
    },
    setSidebarWidth(px) {
      const value = clampWidth(Math.round(Number(px) || SIDEBAR_WIDTH.fallback), SIDEBAR_WIDTH);
      write(storage, KEYS.sidebarWidth, String(value));
      return value;
    },

    density(kind) {
      const value = read(storage, densityKey(kind));
      return DENSITIES.includes(value) ? value : 'compact';
    },
    setDensity(kind, value) {
      if (DENSITIES.includes(value)) write(storage, densityKey(kind), value);
    },

    inspectorWidth(kind) {
      const { key, range } = inspector(kind);
      return inspectorWidthFrom(read(storage, key), range);
    },
    setInspectorWidth(kind, px) {
      const { key, range } = inspector(kind);
      const value = clampWidth(Math.round(Number(px) || range.fallback), range);
      write(storage, key, String(value));
      return value;
    },

    pageSize(listKey) {
      const value = Number(read(storage, KEYS.pageSizePrefix + listKey));
      return PAGE_SIZES.includes(value) ? value : PAGE_SIZES[0];
    },
    setPageSize(listKey, size) {
      if (PAGE_SIZES.includes(size)) write(storage, KEYS.pageSizePrefix + listKey, String(size));
    },

    // All remembered sub-sections, minus views or sub-sections that no longer
    // exist (the table changes between releases).
    subSections() {
      const stored = readJson(storage, KEYS.subSections);
      const result = {};
      if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
        for (const [viewId, subId] of Object.entries(stored)) {
          if (hasSubSection(viewId, subId)) result[viewId] = subId;
        }
      }
      return result;
    },
    subSection(viewId) {
      return prefs.subSections()[viewId] ?? defaultSubSection(viewId);
    },
    setSubSection(viewId, subId) {
      if (!hasSubSection(viewId, subId)) return;
      write(storage, KEYS.subSections, JSON.stringify({ ...prefs.subSections(), [viewId]: subId }));
    },

    // The stored shop only counts while the account still has it.
    activeShop(accountId, shopIds) {
      const stored = read(storage, KEYS.activeShopPrefix + accountId);
      if (stored !== null && shopIds.includes(stored)) return stored;
      return shopIds.length > 0 ? shopIds[0] : null;
    },
    setActiveShop(accountId, shopId) {
      write(storage, KEYS.activeShopPrefix + accountId, String(shopId));
    },
    forgetActiveShop(accountId) {
      remove(storage, KEYS.activeShopPrefix + accountId);
    },

    demoActiveShop(shopIds) {
      const stored = read(storage, KEYS.demoActiveShop);
      if (stored !== null && shopIds.includes(stored)) return stored;
      return shopIds.length > 0 ? shopIds[0] : null;
    },
    setDemoActiveShop(shopId) {
      write(storage, KEYS.demoActiveShop, String(shopId));
    },

    favouriteShops(accountId = null) {
      const stored = readJson(storage, favouritesKey(accountId));
      if (!Array.isArray(stored)) return [];
      return [...new Set(stored.filter(isShopId))];
    },
    setFavouriteShops(accountId, shopIds) {
      const list = [...new Set(shopIds.map(String).filter(isShopId))];
      write(storage, favouritesKey(accountId), JSON.stringify(list));
    },

    layoutDirection() {
      const value = read(storage, KEYS.layoutDirection);
      return LAYOUT_DIRECTIONS.includes(value) ? value : 'auto';
    },
    setLayoutDirection(value) {
      if (LAYOUT_DIRECTIONS.includes(value)) write(storage, KEYS.layoutDirection, value);
    },

    analyticsChartMode() {
      const value = read(storage, KEYS.analyticsChartMode);
      return CHART_MODES.includes(value) ? value : 'light';
    },
    setAnalyticsChartMode(value) {
      if (CHART_MODES.includes(value)) write(storage, KEYS.analyticsChartMode, value);
    },

    // The Today screen owns the snapshot's shape; it gets `undefined` when
    // nothing usable is stored and starts from its single "Today" tab.
    analyticsTabs(accountId, shopId) {
      return readJson(storage, analyticsTabsKey(accountId, shopId));
    },
    setAnalyticsTabs(accountId, shopId, snapshot) {
      write(storage, analyticsTabsKey(accountId, shopId), JSON.stringify(snapshot));
    },
  };
  return Object.freeze(prefs);
}

function densityKey(kind) {
  if (kind === 'order') return KEYS.orderDensity;
  if (kind === 'product') return KEYS.productDensity;
  throw new Error(`unknown density kind: ${kind}`);
}

function inspector(kind) {
  if (kind === 'order') return { key: KEYS.orderInspectorWidth, range: ORDER_INSPECTOR_WIDTH };
  if (kind === 'product') return { key: KEYS.productInspectorWidth, range: PRODUCT_INSPECTOR_WIDTH };
  throw new Error(`unknown inspector kind: ${kind}`);
}

export function favouritesKey(accountId) {
  return accountId ? `${KEYS.favouriteShops}:${accountId}` : KEYS.favouriteShops;
}

export function analyticsTabsKey(accountId, shopId) {
  return `${KEYS.analyticsTabs}:${encodeURIComponent(accountId)}:${encodeURIComponent(`shop:${shopId}`)}`;
}

// "auto" follows the browser language: right-to-left for Arabic, Persian,
// Hebrew and Urdu, whatever the region.
export function resolveLayoutDirection(preference, language) {
  if (preference === 'ltr' || preference === 'rtl') return preference;
  return /^(ar|fa|he|ur)(-|$)/i.test(String(language ?? '')) ? 'rtl' : 'ltr';
}

