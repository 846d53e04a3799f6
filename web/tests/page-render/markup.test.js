import { describe, expect, it } from 'vitest';
import { setMarkup, vMarkup } from '../../src/page-render/markup.js';

// Records how the content was set: as text or through the HTML parser.
function fakeElement() {
  const writes = [];
  return {
    writes,
    set textContent(value) { writes.push(['text', value]); },
    set innerHTML(value) { writes.push(['html', value]); },
  };
}

describe('element markup', () => {
  // Anything the parser would read differently from the written characters
  // must still go through it, or the drawn text would differ.
  it.each([
    ['Order batch 3', 'text'],
    ['Price > 10 "quoted" \'single\' {{ left }}', 'text'],
    ['Grüner Tee — 緑茶', 'text'],
    ['', 'text'],
    ['<em>picked</em> by hand', 'html'],
    ['Tea &amp; cakes', 'html'],
    ['Tea &copy cakes', 'html'],
    ['a <!-- note --> b', 'html'],
    ['first\r\nsecond', 'html'],
    ['nul\u0000byte', 'html'],
  ])('%j is set as %s', (value, way) => {
    const element = fakeElement();
    setMarkup(element, value);
    expect(element.writes).toEqual([[way, value]]);
  });

  it('draws a missing value as empty text', () => {
    for (const value of [null, undefined]) {
      const element = fakeElement();
      setMarkup(element, value);
      expect(element.writes).toEqual([['text', '']]);
    }
  });

  it('sets the content again only when the value changed', () => {
    const element = fakeElement();
    vMarkup.beforeMount(element, { value: '<b>one</b>' });
    vMarkup.updated(element, { value: '<b>one</b>', oldValue: '<b>one</b>' });
    vMarkup.updated(element, { value: 'two', oldValue: '<b>one</b>' });
    expect(element.writes).toEqual([['html', '<b>one</b>'], ['text', 'two']]);
  });
});
