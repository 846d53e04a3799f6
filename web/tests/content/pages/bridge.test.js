import { describe, expect, it, vi } from 'vitest';
import { PageRenderBridge } from '../../../src/views/content/pages/PageRenderBridge.js';
import { PROTOCOL } from '../../../src/page-render/protocol.js';

const RENDER_ORIGIN = 'quorvane-render://localhost';

// A host window that only records its message listener, and a frame whose
// window records what it was sent.
function setup(handlers = {}) {
  const listeners = new Set();
  const host = {
    addEventListener: (type, fn) => type === 'message' && listeners.add(fn),
    removeEventListener: (type, fn) => listeners.delete(fn),
  };
  const frameWindow = { sent: [], postMessage(data, origin) { this.sent.push({ data, origin }); } };
  const bridge = new PageRenderBridge(handlers, { origin: RENDER_ORIGIN, host });
  bridge.frame = { contentWindow: frameWindow };
  const deliver = (data, { source = frameWindow, origin = RENDER_ORIGIN } = {}) => {
    for (const fn of listeners) fn({ data, source, origin });
  };
  const ready = () => deliver({ type: 'qv-render:ready', protocol: PROTOCOL });
  const types = () => frameWindow.sent.map((entry) => entry.data.type);
  return { bridge, frameWindow, deliver, ready, types, listeners };
}

const load = (title) => ({ type: 'qv-render:load', protocol: PROTOCOL, document: { title } });

describe('PageRenderBridge queue', () => {
  it('keeps the newest load and mode and every select until ready, then sends them in order', () => {
    const onReady = vi.fn();
    const { bridge, frameWindow, ready, types } = setup({ onReady });
    bridge.post(load('first'));
    bridge.post({ type: 'qv-render:select', selection: { uid: 'a', path: [] }, reveal: true });
    bridge.post({ type: 'qv-render:mode', mode: 'edit' });
    bridge.post(load('second'));
    bridge.post({ type: 'qv-render:select', selection: null, reveal: false });
    bridge.post({ type: 'qv-render:mode', mode: 'preview' });
    expect(frameWindow.sent).toEqual([]);

    ready();
    expect(bridge.ready).toBe(true);
    expect(onReady).toHaveBeenCalledTimes(1);
    expect(types()).toEqual(['qv-render:select', 'qv-render:load', 'qv-render:select', 'qv-render:mode']);
    expect(frameWindow.sent[1].data.document.title).toBe('second');
    expect(frameWindow.sent.at(-1).data.mode).toBe('preview');
    // Always the renderer's own origin, never "*".
    expect(new Set(frameWindow.sent.map((entry) => entry.origin))).toEqual(new Set([RENDER_ORIGIN]));
  });

  it('sends a plain copy at once when ready', () => {
    const { bridge, frameWindow, ready } = setup();
    ready();
    const message = { type: 'qv-render:mode', mode: 'edit', extra: { nested: [1] } };
    bridge.post(message);
    expect(frameWindow.sent[0].data).toEqual(message);
    expect(frameWindow.sent[0].data).not.toBe(message);
    expect(frameWindow.sent[0].data.extra).not.toBe(message.extra);
  });

  it('replays the last load after a reset and a new ready, unless a newer load is queued', () => {
    const { bridge, frameWindow, ready, types } = setup();
    bridge.post(load('one'));
    ready();
    bridge.reset();
    expect(bridge.ready).toBe(false);
    bridge.post({ type: 'qv-render:mode', mode: 'edit' });
    frameWindow.sent.length = 0;
    ready();
    expect(types()).toEqual(['qv-render:load', 'qv-render:mode']);
    expect(frameWindow.sent[0].data.document.title).toBe('one');

    bridge.reset();
    bridge.post(load('two'));
    frameWindow.sent.length = 0;
    ready();
    expect(types()).toEqual(['qv-render:load']);
    expect(frameWindow.sent[0].data.document.title).toBe('two');
  });

  // A renderer document says ready once, before or after the frame's load
  // event. A reload (or the frame put back in the page) must wait for the new
  // document's ready, then get the current document in the current mode.
  it.each([
    ['the load event before the new ready', ['detach', 'load', 'ready']],
    ['the new ready before the load event', ['detach', 'ready', 'load']],
    ['a reload by document code, load first', ['load', 'ready']],
  ])('waits for a reloaded renderer: %s', (_name, events) => {
    const { bridge, frameWindow, ready, types } = setup();
    bridge.post(load('one'));
    ready();
    bridge.frameLoaded();
    expect(bridge.ready).toBe(true);
    bridge.post({ type: 'qv-render:mode', mode: 'edit' });
    frameWindow.sent.length = 0;
    for (const event of events) {
      if (event === 'detach') bridge.frameDetached();
      if (event === 'load') {
        bridge.frameLoaded();
        if (events.indexOf('load') < events.indexOf('ready')) {
          expect(bridge.ready).toBe(false);
          bridge.post({ type: 'qv-render:select', selection: { uid: 'a', path: [] }, reveal: false });
          expect(frameWindow.sent).toEqual([]);
        }
      }
      if (event === 'ready') ready();
    }
    expect(bridge.ready).toBe(true);
    const replayed = frameWindow.sent.find((entry) => entry.data.type === 'qv-render:load');
    expect(replayed.data).toMatchObject({ document: { title: 'one' }, mode: 'edit' });
    expect(types()[0]).toBe('qv-render:load');
  });

  it('sends nothing without a frame window', () => {
    const { bridge, ready } = setup();
    ready();
    bridge.frame = null;
    expect(() => bridge.post(load('x'))).not.toThrow();
  });
});

describe('PageRenderBridge receiving', () => {
  it('ignores messages from another window or origin and a ready without the protocol', () => {
    const onPick = vi.fn();
    const { bridge, deliver } = setup({ onPick });
    const pick = { type: 'qv-render:pick', selection: { uid: 'a', path: [0] }, component: 'XText' };
    deliver({ type: 'qv-render:ready', protocol: PROTOCOL }, { source: { postMessage() {} } });
    deliver({ type: 'qv-render:ready', protocol: PROTOCOL }, { origin: 'https://evil.example' });
    deliver({ type: 'qv-render:ready' });
    deliver({ type: 'qv-render:ready', protocol: 'quorvane-page-render/2' });
    expect(bridge.ready).toBe(false);

    deliver(pick, { source: null });
    deliver(pick, { origin: 'null' });
    bridge.receive(pick, {});
    for (const junk of [null, 'qv-render:pick', [pick], { type: 7 }, { type: 'qv-render:load' }]) deliver(junk);
    expect(onPick).not.toHaveBeenCalled();

    deliver(pick);
    bridge.receive(pick);
    expect(onPick).toHaveBeenCalledTimes(2);
    expect(onPick).toHaveBeenCalledWith({ uid: 'a', path: [0] }, 'XText');
  });

  it('takes the ceiling of a finite, non-negative height and ignores any other', () => {
    const { bridge, deliver } = setup();
    deliver({ type: 'qv-render:height', height: 412.2 });
    expect(bridge.height).toBe(413);
    for (const height of [-1, Number.NaN, Number.POSITIVE_INFINITY, '500', null]) {
      deliver({ type: 'qv-render:height', height });
      expect(bridge.height).toBe(413);
    }
    deliver({ type: 'qv-render:height', height: 0 });
    expect(bridge.height).toBe(0);
  });

  it('passes each renderer report to its handler', () => {
    const handlers = { onText: vi.fn(), onNavigate: vi.fn(), onError: vi.fn(), onCode: vi.fn() };
    const { deliver } = setup(handlers);
    const selection = { uid: 's1', path: [1, 2] };
    deliver({ type: 'qv-render:text', selection, key: 'value', value: '<p>Hi</p>' });
    deliver({ type: 'qv-render:navigate', href: 'https://shop.example/about' });
    deliver({ type: 'qv-render:error', message: 'boom', uid: 's1' });
    deliver({ type: 'qv-render:code', selection, mode: 'vue', defaults: { a: 1 }, structure: null, error: null, stray: true });
    expect(handlers.onText).toHaveBeenCalledWith(selection, 'value', '<p>Hi</p>');
    expect(handlers.onNavigate).toHaveBeenCalledWith('https://shop.example/about');
    expect(handlers.onError).toHaveBeenCalledWith('boom', 's1');
    expect(handlers.onCode).toHaveBeenCalledWith(selection, { mode: 'vue', defaults: { a: 1 }, structure: null, error: null });
  });

  it('stops listening when disposed', () => {
    const { bridge, listeners } = setup();
    bridge.dispose();
    expect(listeners.size).toBe(0);
  });
});
