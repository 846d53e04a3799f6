import { describe, expect, it } from 'vitest';
import { marqueeCopies, marqueeVariables } from '../../src/page-render/elements/marquee.js';
import { flexClasses, gridClasses, isBlankHtml, textTag } from '../../src/page-render/elements/layout.js';
import { buttonLook } from '../../src/page-render/elements/button.js';
import { submissionNote } from '../../src/page-render/elements/form.js';
import { linkAddress, searchAddress } from '../../src/page-render/links.js';
import { fontStylesheetAddress } from '../../src/page-render/fonts.js';

describe('marquee', () => {
  it.each([
    [undefined, 20], [100, 80], [40, 80], [0, 2], [-5, 2], ['3', 6], ['many', 20],
  ])('repeat %j draws %i copies', (repeat, copies) => {
    expect(marqueeCopies(repeat)).toBe(copies);
  });

  it('turns bare numbers into units', () => {
    expect(marqueeVariables({})).toEqual({ '--marquee-duration': '10s', '--marquee-space': '200px' });
    expect(marqueeVariables({ duration: 4, space: '30' })).toEqual({ '--marquee-duration': '4s', '--marquee-space': '30px' });
    expect(marqueeVariables({ duration: '900ms' })['--marquee-duration']).toBe('900ms');
  });
});

describe('row layout classes', () => {
  it.each([
    [{}, ['align-center', 'align-content-center', 'justify-space-around']],
    [{ align: 'baseline', justify: 'end' }, ['align-baseline', 'justify-end']],
    [{ align: 'space-between' }, ['align-content-space-between', 'justify-space-around']],
    [{ justify: 'center', no_wrap: true }, ['align-center', 'align-content-center', 'justify-start']],
    [{ justify: 'center' }, ['align-center', 'align-content-center', 'justify-center']],
    [{ align: 'middle', justify: 'around' }, []],
  ])('%j', (data, classes) => {
    expect(flexClasses(data)).toEqual(classes);
  });

  it('maps grid widths to column classes', () => {
    expect(gridClasses({ mobile: 12, tablet: 6, desktop: 4, widescreen: 3, ultrawide: 2 }))
      .toEqual(['v-col-12', 'v-col-sm-6', 'v-col-md-4', 'v-col-lg-3', 'v-col-xl-2']);
    expect(gridClasses({ mobile: 0, tablet: 13, desktop: 2.5, widescreen: '6' })).toEqual(['v-col-lg-6']);
    expect(gridClasses(null)).toEqual([]);
  });

  it.each([
    [{ tag: 'H2' }, '', 'h2'],
    [{ tag: 'h3' }, 'span', 'h3'],
    // Tags that run code or change the page are never drawn.
    [{ tag: 'script' }, '', 'p'],
    [{ tag: 'a' }, 'h3', 'h3'],
    [{}, 'iframe', 'p'],
    [{ tag: 7 }, '', 'p'],
  ])('a text with %j inside a parent giving %j is a %s', (data, defaultTag, tag) => {
    expect(textTag(data, defaultTag)).toBe(tag);
  });

  it('tells blank rich text', () => {
    expect(isBlankHtml('<p> &nbsp;</p>')).toBe(true);
    expect(isBlankHtml('<p>Hi</p>')).toBe(false);
  });
});

describe('button look', () => {
  it.each([
    [{}, ['v-btn--size-x-large', 'v-btn--variant-elevated'], {}],
    [{ size: 'small', variant: 'outlined', color: 'red' }, ['v-btn--size-small', 'v-btn--variant-outlined'], { color: '#f44336' }],
    [{ size: '40', variant: 'glow' }, ['v-btn--variant-elevated', 'v-btn--glow'], { height: '40px' }],
    [{ glow: true, variant: 'flat', color: 'white' }, ['v-btn--variant-flat', 'v-btn--glow'], { backgroundColor: '#ffffff', color: '#000' }],
    [{ rounded: 'pill', elevation: 8 }, ['elevation-8'], { borderRadius: '9999px' }],
    [{ rounded: true, elevation: 30 }, [], { borderRadius: '4px' }],
    [{ rounded: 0 }, [], { borderRadius: '0' }],
    [{ rounded: 'shaped', color: 'black' }, [], { borderRadius: '24px 0', backgroundColor: '#000000', color: '#fff' }],
  ])('%j', (data, classes, style) => {
    const look = buttonLook(data);
    expect(look.classes).toEqual(expect.arrayContaining(classes));
    expect(look.style).toEqual(style);
  });
});

describe('links, search and fonts', () => {
  const store = 'https://demo.quorvane.shop';
  it.each([
    ['/about', `${store}/about`],
    ['  /a?b=1 ', `${store}/a?b=1`],
    ['product/7', `${store}/product/7`],
    ['https://elsewhere.test/x', 'https://elsewhere.test/x'],
    ['#top', null],
    ['', null],
    [null, null],
  ])('link %j', (href, address) => {
    expect(linkAddress(href, store)).toBe(address);
  });

  it('sets the search parameter on the storefront address', () => {
    expect(searchAddress(store, 'red shoes & bags')).toBe(`${store}/?search=red+shoes+%26+bags`);
  });

  it('asks for every family with display swap', () => {
    expect(fontStylesheetAddress(['Open Sans', 'Lora'], 'https://fonts.test/css2'))
      .toBe('https://fonts.test/css2?family=Open+Sans&family=Lora&display=swap');
  });

  it('writes the submission note with defaults', () => {
    expect(submissionNote(null)).toBe('Submissions reach Quorvane from the live storefront. On success, visitors see “Success: Thank you for your submission.”.');
    expect(submissionNote({ title: 'Done', message: 'See you' })).toContain('“Done: See you”.');
  });
});
