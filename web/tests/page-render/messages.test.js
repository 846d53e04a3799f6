import { describe, expect, it } from 'vitest';
import { applyLoad, readDocument, readSelection, readShop } from '../../src/page-render/messages.js';
import { createRenderContext } from '../../src/page-render/context.js';
import { DEFAULT_STORAGE_ORIGIN, PUBLIC_WEB_ORIGIN } from '../../src/page-render/media.js';

describe('host message payloads', () => {
  it.each([
    [null, null],
    [{ uid: 'a', path: [] }, { uid: 'a', path: [] }],
    [{ uid: 'a', path: [0, 3] }, { uid: 'a', path: [0, 3] }],
    [{ uid: 'a', path: [-1] }, null],
    [{ uid: 'a', path: [1.5] }, null],
    [{ uid: 'a', path: ['1'] }, null],
    [{ uid: 3, path: [] }, null],
    [{ uid: 'a' }, null],
  ])('selection %j', (value, selection) => {
    expect(readSelection(value)).toEqual(selection);
  });

  it('fills shop defaults', () => {
    expect(readShop(undefined)).toEqual({ name: '', storefrontUrl: PUBLIC_WEB_ORIGIN, currency: 'USD' });
    expect(readShop({ name: 'Demo', storefrontUrl: 'https://demo.test', currency: ' EUR ' }))
      .toEqual({ name: 'Demo', storefrontUrl: 'https://demo.test', currency: 'EUR' });
  });

  it('reads the page document form', () => {
    expect(readDocument({ content: 'x', direction: 'sideways', background: '  ', css: [] })).toEqual({
      content: { sections: [] }, css: null, direction: 'auto', background: null, title: '',
    });
    expect(readDocument({ content: { sections: [1] }, direction: 'rtl', background: ' color: red ', title: 'T' }))
      .toMatchObject({ content: { sections: [1] }, direction: 'rtl', background: 'color: red', title: 'T' });
    expect(readDocument(null)).toBeNull();
  });

  it('applies a load to the context', () => {
    const ctx = createRenderContext();
    const doc = applyLoad(ctx, {
      mode: 'edit', media: { storageOrigin: 'https://files.test/' }, products: [{ id: '1' }],
      categories: 'x', embedded: { 5: { content: {} } }, document: { direction: 'ltr' },
    });
    expect(ctx.mode).toBe('edit');
    expect(ctx.media.resolve('a_b')).toBe('https://files.test/app/a/b');
    expect(ctx.products).toEqual([{ id: '1' }]);
    expect(ctx.categories).toEqual([]);
    expect(Object.keys(ctx.embedded)).toEqual(['5']);
    expect(ctx.direction).toBe('ltr');
    expect(doc.content).toEqual({ sections: [] });
    applyLoad(ctx, { mode: 'sideways' });
    expect(ctx.mode).toBe('preview');
    expect(ctx.media.storageOrigin).toBe(DEFAULT_STORAGE_ORIGIN);
  });
});
