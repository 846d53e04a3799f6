import { describe, expect, it } from 'vitest';
import {
  addRangeTab,
  assistantsSummary,
  catalogSummary,
  closeTab,
  readTabs,
  storefrontSummary,
  storefrontText,
  tabsSnapshot,
  tips,
} from '../../src/views/today/todayModel.js';
import { inventoryExceptions, productCounts } from '../../src/views/products/catalog.js';

const ids = (state) => state.tabs.map((t) => t.id).join(',');

describe('the Today tabs', () => {
  it.each([
    ['nothing stored', undefined, 'today', 'today'],
    ['not an object', 'tabs', 'today', 'today'],
    ['a range tab and its section', { tabs: [{ id: 'range-1', days: 30, section: 'journey' }], active: 'range-1' }, 'today,range-1', 'range-1'],
    ['an unknown range, a bad id and a repeated id', {
      tabs: [{ id: 'range-1', days: 31 }, { id: 'today', days: 7 }, { id: '<b>', days: 7 }, { id: 'range-2', days: 7 }, { id: 'range-2', days: 90 }],
      active: 'range-9',
    }, 'today,range-2', 'today'],
  ])('reads %s', (_label, snapshot, tabs, active) => {
    const state = readTabs(snapshot);
    expect([ids(state), state.active]).toEqual([tabs, active]);
  });

  it('falls back to the first section for an unknown one', () => {
    expect(readTabs({ tabs: [{ id: 'range-3', days: 7, section: 'pies' }] }).tabs[1].section).toBe('key-figures');
  });

  it('opens a tab with a fresh id, closes it to its neighbour and never closes Today', () => {
    let state = readTabs(undefined);
    state = addRangeTab(addRangeTab(state, 7), 90);
    expect([ids(state), state.active]).toEqual(['today,range-1,range-2', 'range-2']);
    state = closeTab({ ...state, active: 'range-1' }, 'range-1');
    expect([ids(state), state.active]).toEqual(['today,range-2', 'range-2']);
    expect(closeTab(state, 'today')).toBe(state);
    state = addRangeTab(state, 30);
    expect(ids(state)).toBe('today,range-2,range-1');
    // What is stored is read back as the same tabs.
    expect(readTabs(JSON.parse(JSON.stringify(tabsSnapshot(state))))).toEqual(state);
  });
});

describe('the summary', () => {
  // Today, the Products filter and Inventory count stock by one rule and
  // the merchant's threshold: variants hold a product's stock when mirrored.
  it('counts stock as Products and Inventory do, at the merchant\'s threshold', () => {
    const variant = (id, stockDecimal, isEnabled = true) => ({ id, stockDecimal, isEnabled });
    const products = [
      { id: '1', stock: 0, state: 'active' }, { id: '2', stock: 3, state: 'active' }, { id: '3', stock: 40, state: 'active' },
      { id: '4', stock: 0, state: 'draft' }, { id: '5', stock: 0, state: 'active', productType: 'FILE' }, { id: '6', stock: null, state: 'active' },
      { id: '7', stock: 12, state: 'active' },
      { id: '8', stock: 90, state: 'active', variantItems: [variant('81', '50'), variant('82', '0'), variant('83', '0', false)] },
      { id: '9', stock: 0, state: 'active', variantItems: [variant('91', '8'), variant('92', '30')] },
    ];
    for (const [threshold, out, low] of [[5, 4, 1], [15, 4, 3]]) {
      expect(catalogSummary(products, 500, threshold)).toEqual({ products: 500, drafts: 1, outOfStock: out, lowStock: low });
      const counts = productCounts(products, threshold);
      expect([counts['out-of-stock'], counts['low-stock']]).toEqual([out, low]);
      const worst = new Map();
      for (const row of inventoryExceptions(products, threshold)) if (!worst.has(row.productId)) worst.set(row.productId, row.level);
      const levels = [...worst.values()];
      expect([levels.filter((l) => l === 'out-of-stock').length, levels.filter((l) => l === 'low-stock').length]).toEqual([out, low]);
    }
  });

  const domain = (name, more) => ({ domain: name, isPrimary: false, isEnabled: true, hasSsl: true, ...more });
  it.each([
    ['ready domains', { state: 'ready', items: [domain('a.example', { isPrimary: true }), domain('b.example', { hasSsl: false })] }, '2 domains · primary a.example', 1],
    ['disabled domain without SSL', { state: 'ready', items: [domain('a.example', { isEnabled: false, hasSsl: false })] }, '1 domain', 0],
    ['unsynced domains', { state: 'unsynced', items: null }, 'Domains not synced yet', 0],
    ['an incomplete list', { state: 'incomplete', items: null }, 'Domain list not complete on this device', 0],
    ['no domain read', null, 'shop.example', 0],
  ])('words the storefront with %s', (_label, domains, text, withoutSsl) => {
    const summary = storefrontSummary({ settings: { title: 'Shop', isActive: true, domain: 'shop.example' }, customCodeSynced: false }, domains);
    expect([storefrontText(summary), summary.withoutSsl]).toEqual([text, withoutSsl]);
  });

  it('counts approved assistants apart from requests waiting for approval', () => {
    const now = Date.UTC(2026, 11, 1);
    const connections = [
      { status: 'active', approvedAt: 'x', revokedAt: null },
      { status: 'active', approvedAt: 'x', revokedAt: '2026-11-01T00:00:00Z' },
      { status: 'pending', approvedAt: null, revokedAt: null, expiresAt: null },
      { status: 'pending', approvedAt: null, revokedAt: null, expiresAt: '2026-01-01T00:00:00Z' },
    ];
    expect(assistantsSummary(connections, now)).toEqual({ connected: 1, pending: 1 });
  });

  it('gives the tips worth acting on', () => {
    const list = tips({
      catalog: { outOfStock: 1, lowStock: 0 }, storefront: { withoutSsl: 2, active: false }, toHandle: 3, synced: false, analyticsRows: 0,
    });
    expect(list.map((t) => [t.id, t.view])).toEqual([['sync', 'sync'], ['orders', 'orders'], ['stock', 'products'], ['ssl', 'settings'], ['inactive', 'settings'], ['analytics', 'sync']]);
    expect(list[1].text).toBe('3 paid orders are waiting to be sent.');
    expect(tips({ catalog: { outOfStock: 0, lowStock: 0 }, storefront: { withoutSsl: 0, active: true } })).toEqual([]);
  });
});
