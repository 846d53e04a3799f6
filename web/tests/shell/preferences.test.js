import { describe, it, expect } from 'vitest';
import { createPreferences, resolveLayoutDirection, analyticsTabsKey } from '../../src/shell/preferences.js';

function memoryStorage(initial = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => data.set(k, String(v)),
    removeItem: (k) => data.delete(k),
  };
}

const throwingStorage = {
  getItem() { throw new Error('denied'); },
  setItem() { throw new Error('denied'); },
  removeItem() { throw new Error('denied'); },
};

describe('stored preferences', () => {
  it.each([
    ['quorvane:sidebar-visible', 'false', (p) => p.sidebarVisible(), false],
    ['quorvane:sidebar-visible', 'no', (p) => p.sidebarVisible(), true],
    ['quorvane:sidebar-width', '260', (p) => p.sidebarWidth(), 260],
    ['quorvane:sidebar-width', '207', (p) => p.sidebarWidth(), 238],
    ['quorvane:sidebar-width', '500', (p) => p.sidebarWidth(), 320],
    ['quorvane:sidebar-width', 'wide', (p) => p.sidebarWidth(), 238],
    ['quorvane:order-density', 'comfortable', (p) => p.density('order'), 'comfortable'],
    ['quorvane:product-density', 'roomy', (p) => p.density('product'), 'compact'],
    ['quorvane:order-inspector-width', '100', (p) => p.inspectorWidth('order'), 320],
    ['quorvane:order-inspector-width', '', (p) => p.inspectorWidth('order'), 372],
    ['quorvane:product-inspector-width', '999', (p) => p.inspectorWidth('product'), 440],
    ['quorvane:page-size:orders', '100', (p) => p.pageSize('orders'), 100],
    ['quorvane:page-size:orders', '25', (p) => p.pageSize('orders'), 20],
    ['quorvane.preference.layout-direction', 'rtl', (p) => p.layoutDirection(), 'rtl'],
    ['quorvane.preference.layout-direction', 'RTL', (p) => p.layoutDirection(), 'auto'],
    ['quorvane.preference.analytics-chart-mode', 'dark', (p) => p.analyticsChartMode(), 'dark'],
    ['quorvane.preference.analytics-chart-mode', 'dim', (p) => p.analyticsChartMode(), 'light'],
    ['quorvane:favourite-shops', '["1","2","1",3]', (p) => p.favouriteShops(), ['1', '2']],
    ['quorvane:favourite-shops', '{broken', (p) => p.favouriteShops(), []],
    ['quorvane:favourite-shops:acc', '["9"]', (p) => p.favouriteShops('acc'), ['9']],
  ])('%s = %j', (key, value, readPref, expected) => {
    expect(readPref(createPreferences(memoryStorage({ [key]: value })))).toEqual(expected);
  });

  it('falls back to every default when storage throws', () => {
    const p = createPreferences(throwingStorage);
    expect([p.sidebarVisible(), p.sidebarWidth(), p.density('order'), p.pageSize('x'), p.layoutDirection()])
      .toEqual([true, 238, 'compact', 20, 'auto']);
    expect(() => p.setSidebarWidth(300)).not.toThrow();
  });

  it('clamps dragged widths when saving', () => {
    const storage = memoryStorage();
    const p = createPreferences(storage);
    expect(p.setSidebarWidth(100)).toBe(208);
    expect(p.setInspectorWidth('product', 1000)).toBe(440);
    expect(storage.data.get('quorvane:sidebar-width')).toBe('208');
  });

  it('ignores sub-sections that no longer exist and keeps the valid ones', () => {
    const storage = memoryStorage({
      'quorvane:sub-sections': JSON.stringify({ orders: 'gone', products: 'badges', nowhere: 'list' }),
    });
    const p = createPreferences(storage);
    expect(p.subSection('orders')).toBe('all');
    expect(p.subSection('products')).toBe('badges');
    expect(p.subSection('overview')).toBeNull();
    p.setSubSection('orders', 'returns');
    p.setSubSection('orders', 'bogus');
    expect(JSON.parse(storage.data.get('quorvane:sub-sections'))).toEqual({ products: 'badges', orders: 'returns' });
  });

  it('uses the stored active shop only while the account still lists it', () => {
    const storage = memoryStorage({ 'quorvane:active-shop:acc': '7' });
    const p = createPreferences(storage);
    expect(p.activeShop('acc', ['3', '7'])).toBe('7');
    expect(p.activeShop('acc', ['3', '4'])).toBe('3');
    expect(p.activeShop('acc', [])).toBeNull();
    p.forgetActiveShop('acc');
    expect(storage.data.has('quorvane:active-shop:acc')).toBe(false);
  });

  it('keys the Today tabs by encoded account and workspace', () => {
    expect(analyticsTabsKey('a/b', '12')).toBe('quorvane.preference.analytics-tabs:a%2Fb:shop%3A12');
  });
});

describe('layout direction', () => {
  it.each([
    ['auto', 'ar', 'rtl'],
    ['auto', 'fa-IR', 'rtl'],
    ['auto', 'he', 'rtl'],
    ['auto', 'ur-PK', 'rtl'],
    ['auto', 'arn', 'ltr'],
    ['auto', 'en-US', 'ltr'],
    ['auto', undefined, 'ltr'],
    ['ltr', 'ar', 'ltr'],
    ['rtl', 'en', 'rtl'],
  ])('%s with %s gives %s', (preference, language, expected) => {
    expect(resolveLayoutDirection(preference, language)).toBe(expected);
  });
});
