import { describe, it, expect, vi } from 'vitest';
import { createBridge, PREVIEW_TEXTS } from '../../src/shell/bridge.js';
import {
  toNativeError,
  authFailureText,
  isConnectivityFailure,
} from '../../src/shell/nativeErrors.js';

function fakeWindow(bridge) {
  return { __QUORVANE_IPC__: bridge, open: vi.fn(() => ({ opener: 'x' })), addEventListener() {}, removeEventListener() {} };
}

describe('bridge', () => {
  it('refuses commands in browser preview with the desktop-only text', async () => {
    const bridge = createBridge(fakeWindow(undefined));
    expect(bridge.preview).toBe(true);
    await expect(bridge.invoke('local_orders', { request: {} })).rejects.toThrow(PREVIEW_TEXTS.desktopOnly);
    await expect(bridge.invoke('export_table', {}, PREVIEW_TEXTS.export)).rejects.toThrow(
      'Exporting is available only in the desktop application.',
    );
    expect(await bridge.windowControls.isMaximized()).toBe(false);
  });

  it('passes commands through and sends {} for a missing argument', async () => {
    const invoke = vi.fn(async () => ({ ok: 1 }));
    const bridge = createBridge(fakeWindow({ invoke, listen: () => () => {} }));
    expect(await bridge.invoke('auth_session')).toEqual({ ok: 1 });
    expect(invoke).toHaveBeenCalledWith('auth_session', {});
  });

  it('unsubscribes once even when called twice', () => {
    const stop = vi.fn();
    let delivered;
    const bridge = createBridge(fakeWindow({ invoke() {}, listen: (e, h) => ((delivered = h), stop) }));
    const seen = [];
    const unlisten = bridge.listen('sync://progress', (p) => seen.push(p));
    delivered({ a: 1 }, 'sync://progress');
    unlisten();
    unlisten();
    expect(seen).toEqual([{ a: 1 }]);
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it('opens links through the opener with the bridge and a detached tab without it', async () => {
    const invoke = vi.fn(async () => null);
    await createBridge(fakeWindow({ invoke, listen() {} })).openLink('https://example.test/a');
    expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: 'https://example.test/a' });

    const win = fakeWindow(undefined);
    await createBridge(win).openLink('https://example.test/a');
    expect(win.open).toHaveBeenCalledWith('https://example.test/a', '_blank', 'noopener,noreferrer');
  });

  it('builds asset and renderer addresses', () => {
    const bridge = createBridge(fakeWindow(undefined));
    expect(bridge.fileAddress('/home/u/.cache/a b.png')).toBe('asset://localhost/%2Fhome%2Fu%2F.cache%2Fa%20b.png');
    expect(bridge.fileAddress('relative.png')).toBeNull();
    expect(bridge.renderAddress()).toBe('quorvane-render://localhost/page-render.html');
  });
});

describe('native error mapping', () => {
  const FALLBACK = 'Local orders could not be loaded from this device.';
  it.each([
    ['sync error value', { code: 'sync_network_error', message: 'No network.', retryable: true }, 'No network.', 'sync_network_error'],
    ['value with detail', { code: 'feedback_network', message: 'Lost.', detail: { a: 1 } }, 'Lost.', 'feedback_network'],
    ['capital letter in code', { code: 'Sync_error', message: 'x' }, FALLBACK, 'Error'],
    ['code of 81 characters', { code: 'a'.repeat(81), message: 'x' }, FALLBACK, 'Error'],
    ['message of 241 characters', { code: 'x', message: 'm'.repeat(241) }, FALLBACK, 'Error'],
    ['message of 240 characters', { code: 'x', message: 'm'.repeat(240) }, 'm'.repeat(240), 'x'],
    ['message not a string', { code: 'x', message: 5 }, FALLBACK, 'Error'],
    ['plain short text', 'Command local_orders not found', 'Command local_orders not found', 'Error'],
    ['long text', 't'.repeat(241), FALLBACK, 'Error'],
    ['empty text', '', FALLBACK, 'Error'],
    ['null', null, FALLBACK, 'Error'],
    ['an array', ['x'], FALLBACK, 'Error'],
  ])('%s', (_label, reason, message, name) => {
    const error = toNativeError(reason, FALLBACK);
    expect(error.message).toBe(message);
    expect(error.name).toBe(name);
  });

  it('keeps retryable and detail of a valid value', () => {
    const error = toNativeError({ code: 'sync_timeout', message: 'Slow.', retryable: false, detail: 'd' }, FALLBACK);
    expect(error).toMatchObject({ code: 'sync_timeout', retryable: false, detail: 'd' });
  });

  it.each([
    [{ code: 'authentication_network_error', message: 'm' }, true],
    [{ code: 'sync_rate_limited', message: 'm' }, true],
    [toNativeError({ code: 'authentication_server_error', message: 'm' }, FALLBACK), true],
    [{ code: 'sync_forbidden', message: 'm' }, false],
    ['authentication_network_error', false],
  ])('connectivity failure %#', (reason, expected) => {
    expect(isConnectivityFailure(reason)).toBe(expected);
  });

  it.each([
    ['own message', new Error('Browser closed.'), 'Browser closed.'],
    ['1200 characters', 'a'.repeat(1200), 'a'.repeat(1200)],
    ['1201 characters', 'a'.repeat(1201), 'Fixed.'],
    ['control character', 'line\nbreak', 'Fixed.'],
    ['empty', '', 'Fixed.'],
    ['object message', { code: 'x', message: 'From native.' }, 'From native.'],
    ['nothing usable', 42, 'Fixed.'],
  ])('sign-in failure text: %s', (_label, reason, expected) => {
    expect(authFailureText(reason, 'Fixed.')).toBe(expected);
  });
});
