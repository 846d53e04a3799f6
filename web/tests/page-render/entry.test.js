import { describe, expect, it } from 'vitest';
import { compileTemplate } from '../../src/page-render/compiler.js';
import { isAppOrigin, lockOutBridges } from '../../src/page-render/lockout.js';

describe('runtime template compiler', () => {
  it('caches by template text and options', () => {
    const first = compileTemplate('<p>{{ title }}</p>');
    expect(typeof first).toBe('function');
    expect(first._rc).toBe(true);
    expect(compileTemplate('<p>{{ title }}</p>')).toBe(first);
    expect(compileTemplate('<p>{{ title }}</p>', { whitespace: 'preserve' })).not.toBe(first);
  });

  it('throws compile errors instead of drawing a broken template', () => {
    expect(() => compileTemplate('<div><span></div>')).toThrow();
    expect(() => compileTemplate('<p>{{ a + }}</p>')).toThrow();
  });
});

describe('bridge lockout', () => {
  it('hides the shell and engine bridges for good', () => {
    const win = { chrome: { webview: { postMessage() {} } }, webkit: { messageHandlers: { x: {} } }, ipc: {} };
    lockOutBridges(win);
    for (const [owner, name] of [[win, '__QUORVANE_IPC__'], [win, 'ipc'], [win, 'webkit'], [win.chrome, 'webview']]) {
      expect(owner[name]).toBeUndefined();
      const descriptor = Object.getOwnPropertyDescriptor(owner, name);
      expect(descriptor).toMatchObject({ writable: false, configurable: false, enumerable: false });
    }
  });

  it('ignores a bridge that can no longer be redefined', () => {
    const bridge = Object.freeze({ invoke() {} });
    const win = {};
    Object.defineProperty(win, '__QUORVANE_IPC__', { value: bridge, configurable: false, writable: false });
    expect(() => lockOutBridges(win)).not.toThrow();
    expect(win.ipc).toBeUndefined();
  });

  it.each([
    [{ protocol: 'quorvane:', origin: 'null' }, true],
    [{ protocol: 'quorvane:', origin: 'quorvane://localhost' }, true],
    [{ protocol: 'quorvane-render:', origin: 'quorvane-render://localhost' }, false],
    [{ protocol: 'http:', origin: 'http://127.0.0.1:4000' }, false],
  ])('%j is the main interface: %s', (loc, refused) => {
    expect(isAppOrigin(loc)).toBe(refused);
  });
});
