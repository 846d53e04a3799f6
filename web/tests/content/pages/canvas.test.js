import { describe, expect, it } from 'vitest';
import { canvasScale, deviceSize, linkReaction, rendererAddress, rendererOrigin } from '../../../src/views/content/pages/canvas.js';
import { embeddedIds } from '../../../src/views/content/pages/useRendererData.js';
import { createBridge } from '../../../src/shell/bridge.js';

describe('canvas scale', () => {
  it.each([
    ['a number is clamped to 0.2..2', 3, 900, 1280, 2],
    ['a tiny number is raised to 0.2', 0.05, 900, 1280, 0.2],
    ['a number ignores the artboard', 0.75, 0, 1280, 0.75],
    ['fit shrinks to the artboard less its margin', 'fit', 672, 1280, 0.5],
    ['fit never enlarges', 'fit', 3000, 390, 1],
    ['fit never goes below 0.2', 'fit', 100, 1280, 0.2],
    ['fit before the artboard is measured', 'fit', 0, 1280, 1],
    ['a non-finite zoom counts as fit', Number.NaN, 672, 1280, 0.5],
  ])('%s', (_, zoom, artboard, device, expected) => {
    expect(canvasScale(zoom, artboard, device)).toBeCloseTo(expected, 10);
  });

  it('falls back to the desktop size for an unknown device', () => {
    expect(deviceSize('watch')).toEqual({ width: 1280, height: 800 });
    expect(deviceSize('mobile')).toEqual({ width: 390, height: 844 });
  });
});

describe('renderer address', () => {
  const location = { origin: 'http://127.0.0.1:5173' };

  it('names the host origin in the hash, natively and in preview', () => {
    const native = { available: true, renderAddress: () => 'quorvane-render://localhost/page-render.html' };
    expect(rendererAddress(native, { origin: 'quorvane://localhost' })).toBe(
      'quorvane-render://localhost/page-render.html#host=quorvane%3A%2F%2Flocalhost',
    );
    expect(rendererAddress({ available: false }, location)).toBe('http://127.0.0.1:5173/page-render.html#host=http%3A%2F%2F127.0.0.1%3A5173');
  });

  it('takes the renderer origin a shell names, else the renderer scheme', () => {
    const shell = (extra) => ({ __QUORVANE_IPC__: { invoke() {}, listen() {}, ...extra } });
    expect(createBridge(shell({})).renderAddress()).toBe('quorvane-render://localhost/page-render.html');
    expect(createBridge(shell({ renderOrigin: 'http://127.0.0.1:4100' })).renderAddress()).toBe('http://127.0.0.1:4100/page-render.html');
    expect(createBridge(shell({ renderOrigin: 7 })).renderAddress()).toBe('quorvane-render://localhost/page-render.html');
  });

  it('keeps the renderer scheme in its origin, where URL.origin would be "null"', () => {
    expect(rendererOrigin('quorvane-render://localhost/page-render.html#host=x')).toBe('quorvane-render://localhost');
    expect(rendererOrigin('http://127.0.0.1:5173/page-render.html')).toBe('http://127.0.0.1:5173');
    expect(rendererOrigin('not an address')).toBeNull();
  });
});

describe('embedded page ids', () => {
  const embed = (pageId) => ({ component: 'XEmbedPage', data: { page_id: pageId }, children: [] });
  const content = (...elements) => ({ sections: [{ uid: 's', object: { component: 'XSection', data: {}, children: elements } }] });

  it('joins the listed ids and the embeds of the draft, leaving out the page itself and malformed ids', () => {
    expect(embeddedIds('7', [6101, '6199'], content(embed('6200'), embed(' 6101 '), embed('7'), embed('../x'), embed('')))).toEqual([
      '6101', '6199', '6200',
    ]);
  });

  it('reads at most 16 pages', () => {
    const many = Array.from({ length: 40 }, (_, i) => String(1000 + i));
    expect(embeddedIds('1', many, null)).toHaveLength(16);
  });
});

describe('links clicked in the preview', () => {
  const config = { webDomain: 'quorvane.com' };
  it.each([
    ['the platform itself opens', 'https://www.quorvane.com/help', { open: 'https://www.quorvane.com/help' }],
    ['a subdomain opens', 'https://quorvane.com/', { open: 'https://quorvane.com/' }],
    ['the storefront is only named', 'https://north.quorvane.shop/about', { note: 'This link opens on the storefront: https://north.quorvane.shop/about' }],
    ['plain http is only named', 'http://www.quorvane.com/', { note: 'This link opens on the storefront: http://www.quorvane.com/' }],
    ['a look-alike host is only named', 'https://quorvane.com.evil.example/', { note: 'This link opens on the storefront: https://quorvane.com.evil.example/' }],
    ['credentials are only named', 'https://user:pw@www.quorvane.com/', { note: 'This link opens on the storefront: https://user:pw@www.quorvane.com/' }],
  ])('%s', (_, href, expected) => {
    expect(linkReaction(href, config)).toEqual(expected);
  });
});
