import { describe, expect, it } from 'vitest';
import {
  HOST_MESSAGE_TYPES,
  hostOriginFromHash,
  isAcceptedMessage,
  RENDERER_MESSAGE_TYPES,
  selectionKey,
  selectionsEqual,
} from '../../src/page-render/protocol.js';

describe('message acceptance', () => {
  it.each([
    ['a host load', { type: 'qv-render:load' }, HOST_MESSAGE_TYPES, true],
    ['a host select', { type: 'qv-render:select', selection: null }, HOST_MESSAGE_TYPES, true],
    ['a renderer type sent to the renderer', { type: 'qv-render:ready' }, HOST_MESSAGE_TYPES, false],
    ['a host type sent to the host', { type: 'qv-render:load' }, RENDERER_MESSAGE_TYPES, false],
    ['a renderer height', { type: 'qv-render:height', height: 3 }, RENDERER_MESSAGE_TYPES, true],
    ['null', null, HOST_MESSAGE_TYPES, false],
    ['an array with a type', Object.assign(['x'], { type: 'qv-render:load' }), HOST_MESSAGE_TYPES, false],
    ['a text', 'qv-render:load', HOST_MESSAGE_TYPES, false],
    ['a type that is not a text', { type: 7 }, HOST_MESSAGE_TYPES, false],
    ['no type', { protocol: 'quorvane-page-render/1' }, HOST_MESSAGE_TYPES, false],
    ['a list of types', { type: 'qv-render:mode' }, ['qv-render:mode'], true],
  ])('%s', (_, data, types, accepted) => {
    expect(isAcceptedMessage(data, types)).toBe(accepted);
  });
});

describe('host origin from the address hash', () => {
  const encoded = (origin) => `#host=${encodeURIComponent(origin)}`;
  it.each([
    [encoded('http://127.0.0.1:4173'), 'http://127.0.0.1:4173'],
    [encoded('quorvane://localhost'), 'quorvane://localhost'],
    [encoded('https://example.test'), 'https://example.test'],
    [`#other=1&host=${encodeURIComponent('http://127.0.0.1:9')}`, 'http://127.0.0.1:9'],
    ['', null],
    ['#', null],
    ['#host=', null],
    ['#hostile=http%3A%2F%2F127.0.0.1', null],
    [encoded('http://127.0.0.1:4173/'), null],
    [encoded('http://127.0.0.1:4173/page'), null],
    [encoded('http://user@127.0.0.1'), null],
    [encoded('http://127.0.0.1?x=1'), null],
    [encoded('HTTP://127.0.0.1'), null],
    [encoded('not an origin'), null],
    [encoded('*'), null],
    [encoded('null'), null],
    ['#host=%E0%A4%A', null],
    [undefined, null],
  ])('%s gives %s', (hash, origin) => {
    expect(hostOriginFromHash(hash)).toBe(origin);
  });
});

describe('selections', () => {
  it.each([
    [null, null, true],
    [null, { uid: 'a', path: [] }, false],
    [{ uid: 'a', path: [] }, undefined, false],
    [{ uid: 'a', path: [0, 2] }, { uid: 'a', path: [0, 2] }, true],
    [{ uid: 'a', path: [0, 2] }, { uid: 'a', path: [0, 2, 1] }, false],
    [{ uid: 'a', path: [0, 2] }, { uid: 'a', path: [2, 0] }, false],
    [{ uid: 'a', path: [0] }, { uid: 'b', path: [0] }, false],
    [{ uid: 'a', path: [1] }, { uid: 'a', path: ['1'] }, false],
  ])('%j equals %j: %s', (a, b, equal) => {
    expect(selectionsEqual(a, b)).toBe(equal);
    expect(selectionsEqual(b, a)).toBe(equal);
  });

  it('keys a selection by uid and dotted path', () => {
    expect(selectionKey({ uid: 'hero', path: [] })).toBe('hero:');
    expect(selectionKey({ uid: 'hero', path: [0, 3, 1] })).toBe('hero:0.3.1');
  });
});
