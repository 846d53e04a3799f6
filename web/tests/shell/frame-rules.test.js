import { describe, it, expect } from 'vitest';
import { shortcutAction, sidebarIsOverlay } from '../../src/shell/keyboard.js';
import { viewForDigit, backofficeAddress } from '../../src/shell/navigation.js';
import { paletteEntries, recordEntryId, recordEntryMatches } from '../../src/shell/palette.js';
import {
  createLoadScopes,
  nextConnectionStatus,
  workspaceAnnouncement,
  checkedAccountId,
  checkedTwoFactorCode,
} from '../../src/shell/workspace.js';
import { checkPlatformUrl, checkDocumentationUrl } from '../../src/shell/links.js';

const ready = { signedIn: true, booting: false, paletteOpen: false, sidebarOverlayOpen: false, activeView: 'orders', hasSelection: true };
const input = { tagName: 'INPUT' };

describe('keyboard map', () => {
  it.each([
    ['Ctrl+K', { key: 'k', ctrlKey: true }, ready, { type: 'open-palette' }],
    ['Cmd+Shift+P', { key: 'P', metaKey: true, shiftKey: true }, ready, { type: 'open-palette' }],
    ['Ctrl+Shift+A', { key: 'A', ctrlKey: true, shiftKey: true }, ready, { type: 'open-ai-agents' }],
    ['Ctrl+5', { key: '5', ctrlKey: true }, ready, { type: 'open-view', viewId: 'incentives' }],
    ['Ctrl+5 in a field', { key: '5', ctrlKey: true, target: input }, ready, null],
    ['Ctrl+B in editable content', { key: 'b', ctrlKey: true, target: { isContentEditable: true } }, ready, null],
    ['Ctrl+R in a field', { key: 'r', ctrlKey: true, target: input }, ready, { type: 'sync-now' }],
    ['Ctrl+Shift+R on Orders', { key: 'R', ctrlKey: true, shiftKey: true }, ready, { type: 'sync-view', dataset: 'orders' }],
    ['Ctrl+Shift+R elsewhere', { key: 'R', ctrlKey: true, shiftKey: true }, { ...ready, activeView: 'sync' }, { type: 'sync-view', dataset: 'all' }],
    ['Escape closes the palette first', { key: 'Escape' }, { ...ready, paletteOpen: true, sidebarOverlayOpen: true }, { type: 'close-palette' }],
    ['Escape closes the overlay next', { key: 'Escape' }, { ...ready, sidebarOverlayOpen: true }, { type: 'close-sidebar-overlay' }],
    ['Escape clears the order', { key: 'Escape' }, ready, { type: 'clear-selection', view: 'orders' }],
    ['Escape on Today', { key: 'Escape' }, { ...ready, activeView: 'overview' }, null],
    ['signed out', { key: 'k', ctrlKey: true }, { ...ready, signedIn: false }, null],
    ['booting', { key: 'k', ctrlKey: true }, { ...ready, booting: true }, null],
    ['composing', { key: 'k', ctrlKey: true, isComposing: true }, ready, null],
  ])('%s', (_label, event, context, expected) => {
    expect(shortcutAction(event, context)).toEqual(expected);
  });

  it('switches the sidebar to an overlay at 940 pixels and below', () => {
    expect([sidebarIsOverlay(940), sidebarIsOverlay(941)]).toEqual([true, false]);
  });

  it('maps every digit to the view whose shortcut ends in it', () => {
    expect([1, 2, 3, 4, 9].map((d) => viewForDigit(d).id)).toEqual(['overview', 'products', 'orders', 'customers', 'finance']);
    expect(viewForDigit(0)).toBeNull();
  });
});

describe('command palette', () => {
  const entries = paletteEntries({
    shops: [{ id: '1', name: 'north', title: 'North' }, { id: '2', name: 'south', title: 'South' }],
    activeShopId: '2',
    accounts: [{ id: 'a', name: 'Ana' }],
    activeAccountId: 'a',
    activeView: 'products',
  });

  it('lists groups in order with the exact labels', () => {
    const groups = [...new Set(entries.map((e) => e.group))];
    expect(groups).toEqual(['Navigation', 'Sections', 'Shops', 'Accounts', 'AI & MCP', 'Workspace', 'View', 'Local data']);
    const labels = entries.map((e) => e.label);
    expect(labels).toEqual(expect.arrayContaining([
      'Go to Today', 'Open AI Agents', 'Open Settings', 'Switch to North', 'South — current shop',
      'Ana — active account', 'Connect another Quorvane account', 'Sync products',
    ]));
    expect(entries.some((e) => e.id === 'go-sub:settings:staff')).toBe(false);
  });

  it('ignores record entries from another account or shop', () => {
    const id = recordEntryId('order', '55', 'user@x', '2');
    expect(id).toBe('open-order:55@user%40x/2');
    expect(recordEntryMatches(id, 'user@x', '2')).toBe(true);
    expect(recordEntryMatches(id, 'user@x', '1')).toBe(false);
    expect(recordEntryMatches(recordEntryId('product', '9', null, 'd1'), null, 'd1')).toBe(true);
    expect(recordEntryMatches(recordEntryId('product', '9', null, 'd1'), 'a', 'd1')).toBe(false);
  });
});

describe('workspace state', () => {
  it('drops answers for an older generation or another scope', () => {
    const scopes = createLoadScopes();
    const first = scopes.enter('a', '1');
    expect(scopes.isCurrent(first)).toBe(true);
    const second = scopes.enter('a', '2');
    expect(scopes.isCurrent(first)).toBe(false);
    expect(scopes.isCurrent({ ...second, shopId: '1' })).toBe(false);
    expect(scopes.isCurrent(second)).toBe(true);
  });

  it.each([
    ['online', { type: 'browser-offline' }, 'browser-offline'],
    ['browser-offline', { type: 'browser-online' }, 'service-unavailable'],
    ['service-unavailable', { type: 'command-succeeded' }, 'online'],
    ['online', { type: 'command-failed', reason: { code: 'authentication_rate_limited', message: 'm' } }, 'service-unavailable'],
    ['online', { type: 'command-failed', reason: { code: 'sync_forbidden', message: 'm' } }, 'online'],
  ])('connection %s + %j', (current, event, expected) => {
    expect(nextConnectionStatus(current, event)).toBe(expected);
  });

  it.each([
    [{ switchingShop: true, syncStatus: 'running' }, 'Switching local shop workspace.'],
    [{ syncStatus: 'running', browserOffline: true }, 'Sync in progress.'],
    [{ browserOffline: true, hasCheckpoint: false, shopChangeAnnouncement: 'Active shop changed to X' }, 'Offline mode. No local checkpoint is available yet.'],
    [{ shopChangeAnnouncement: 'Active shop changed to X', syncStatus: 'failed' }, 'Active shop changed to X'],
    [{ syncStatus: 'failed', hasCheckpoint: true }, 'Sync failed. The previous local checkpoint remains available.'],
    [{ syncStatus: 'offline', hasCheckpoint: false }, 'Offline. Reconnect to create the first local checkpoint.'],
    [{ syncStatus: 'completed' }, 'Local workspace is ready.'],
  ])('announcement %#', (state, expected) => {
    expect(workspaceAnnouncement(state)).toBe(expected);
  });

  it.each([
    [' acc-1 ', 'acc-1'],
    ['', null],
    ['a'.repeat(129), null],
    ['a\tb', null],
    [7, null],
  ])('account id %j', (value, expected) => {
    if (expected === null) expect(() => checkedAccountId(value)).toThrow('The selected account is invalid.');
    else expect(checkedAccountId(value)).toBe(expected);
  });

  it.each([['123456', true], ['12345', false], ['12345a', false], ['1234567', false]])('two-factor code %s', (code, ok) => {
    if (ok) expect(checkedTwoFactorCode(code)).toBe(code);
    else expect(() => checkedTwoFactorCode(code)).toThrow('Enter the 6-digit verification code.');
  });
});

describe('external links', () => {
  it.each([
    ['https://shop.example/', true],
    ['https://admin.shop.example/x', true],
    ['http://shop.example/', false],
    ['https://evilshop.example/', false],
    ['https://user:pw@shop.example/', false],
  ])('platform address %s', (url, ok) => {
    const check = () => checkPlatformUrl(url, { webDomain: 'shop.example' });
    if (ok) expect(check()).toBe(new URL(url).href);
    else expect(check).toThrow('External URL is not allowed.');
  });

  it.each([
    ['https://docs.example/guide', true],
    ['https://docs.example/guide?x=1', false],
    ['https://docs.example/guide#top', false],
    ['https://docs.example:8443/guide', false],
    ['https://other.example/guide', false],
  ])('documentation address %s', (url, ok) => {
    const check = () => checkDocumentationUrl(url, { documentationEntries: [{ host: 'docs.example', path: '/*' }] });
    if (ok) expect(check()).toBe(url);
    else expect(check).toThrow('Documentation URL is not allowed.');
  });

  it('builds the back-office address of a shop', () => {
    expect(backofficeAddress('https://shop.example/', '42')).toBe('https://shop.example/shuttle/shop/42');
  });
});
