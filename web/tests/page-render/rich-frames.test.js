import { describe, expect, it } from 'vitest';
import { compile } from '@vue/compiler-dom';
import {
  categoryValues, escapeValue, feederItems, frameClasses, frameCode, frameTemplate, productValues,
} from '../../src/page-render/rich/frames.js';
import { articleList, gridClasses, productGrid } from '../../src/page-render/rich/listing.js';

const usd = (n) => new Intl.NumberFormat(undefined, { style: 'currency', currency: 'USD' }).format(n);
const product = {
  id: '7', title: 'Tom & "Jerry" <b>', titleEn: "it's", image: 'shops_1_a.jpg', price: 75, compareAtPrice: 100,
  currency: 'USD', url: 'https://s.test/product/7', category: '3',
};
const values = productValues(product, { resolve: (ref) => `https://files.test/${ref}` });

describe('listing frame placeholders', () => {
  it.each([
    ['{product.id}|{product.title}', '7|Tom &amp; &quot;Jerry&quot; &lt;b&gt;'],
    ['{product.title_en}', 'it&#39;s'],
    ['{product.icon}', 'https://files.test/shops_1_a.jpg'],
    ['{product.price}/{product.final_price}', `${usd(100)}/${usd(75)}`],
    ['{product.discount}% {product.currency} {product.category}', '25% USD 3'],
    ['<a href="{url}">{product.unknown}{category.title}</a>', '<a href="https://s.test/product/7"></a>'],
  ])('%s', (code, expected) => {
    expect(frameTemplate(code, values)).toBe(expected);
  });

  it('fills category frames', () => {
    const category = { id: '3', name: 'hats', title: 'Hats', image: null, url: 'https://s.test/hats-category' };
    expect(frameTemplate('{category.id} {category.name} {category.title} [{category.icon}] {url} {product.title}',
      categoryValues(category, { resolve: () => null }))).toBe('3 hats Hats [] https://s.test/hats-category ');
  });

  it('keeps a product title holding template braces as text', () => {
    const hostile = productValues({ ...product, title: '{{ $shop.constructor }}' }, {});
    const template = frameTemplate('<p>{product.title}</p><i :title="x">{{ 1 + 1 }}</i>', hostile);
    const code = compile(template).code;
    expect(code).toContain('"{{ $shop.constructor }}"');
    expect(code).not.toContain('_toDisplayString($shop');
    expect(code).toContain('_toDisplayString(1 + 1)');
  });

  it('keeps a title that closes a string literal inside bindings and interpolations as text', () => {
    const hostile = productValues({ ...product, title: "x' + globalThis.__framePwned + '" }, {});
    const template = frameTemplate(`<a :title="'{product.title}'">{{ '{product.title}' }}</a><b>{product.title}</b>`, hostile);
    const { code } = compile(template);
    expect(code).not.toMatch(/'x' \+ globalThis/);
    // Evaluating the binding gives back the title itself.
    const literal = code.match(/title: ('[^']*')/)[1];
    expect(new Function(`return ${literal}`)()).toBe("x' + globalThis.__framePwned + '");
    expect(code).toContain('"x\' + globalThis.__framePwned + \'"');
  });

  it('maps helper tags and the literal null, true and false attributes', () => {
    expect(frameTemplate('<variants class="v"></variants><count-down end="x"/><Rating value="4"></Rating>', values))
      .toBe('<x-variants :variants="product ? product.variants : []" small class="v"></x-variants><x-count-down end="x"/><x-rating value="4"></x-rating>');
    expect(frameTemplate('<input disabled="true" checked=\'false\' title="null" v-if="true" :a="null" alt="nullish">', values))
      .toBe('<input :disabled="true" :checked="false" v-if="true" :a="null" alt="nullish">');
  });

  it('escapes all five HTML specials and the braces', () => {
    expect(escapeValue(`&<>"'{}`)).toBe('&amp;&lt;&gt;&quot;&#39;&#123;&#125;');
    expect(escapeValue(null)).toBe('');
  });
});

describe('listing frames', () => {
  const list = (n, prefix) => Array.from({ length: n }, (_, i) => ({ id: `${prefix}${i}`, title: `${prefix}${i}`, price: i }));
  const host = { products: list(6, 'p'), categories: list(6, 'c') };

  it.each([
    ['four of each by default', undefined, 4, 4],
    ['counts from the filter', { count: 2, categories_count: 1 }, 1, 2],
    ['products only', { products_only: true }, 0, 4],
    ['categories only', { categories_only: true, categories_count: '5' }, 5, 0],
  ])('%s', (_, filter, categories, products) => {
    const items = feederItems(host, filter);
    expect(items.categories).toHaveLength(categories);
    expect(items.products).toHaveLength(products);
  });

  it('reads frame code and classes defensively', () => {
    expect(frameCode({ code: '  ' })).toBeNull();
    expect(frameCode(null)).toBeNull();
    expect(frameCode({ code: '<p/>' })).toBe('<p/>');
    expect(frameClasses({ classes: ['a', 3, ' ', 'b'] })).toEqual(['a', 'b']);
  });
});

describe('product grid', () => {
  const products = [
    { id: 'a', title: 'Beta mug', price: 5 },
    { id: 'b', title: 'alpha Mug', price: 9 },
    { id: 'c', title: 'Gamma cup', price: 1 },
  ];
  const ids = (filter) => productGrid({ products, categories: [] }, filter).products.map((p) => p.id);

  it.each([
    ['stored order without a sort', {}, ['a', 'b', 'c']],
    ['search without case', { search: 'MUG' }, ['a', 'b']],
    ['price ascending', { sort: 'price_low' }, ['c', 'a', 'b']],
    ['price descending', { sort: 'price_high' }, ['b', 'a', 'c']],
    ['by title', { sort: 'title' }, ['b', 'a', 'c']],
    ['count limits', { count: 1 }, ['a']],
  ])('%s', (_, filter, expected) => {
    expect(ids(filter)).toEqual(expected);
  });

  it('takes twelve products and four categories by default', () => {
    const many = Array.from({ length: 20 }, (_, i) => ({ id: String(i), title: '', price: 0 }));
    const grid = productGrid({ products: many, categories: many }, undefined);
    expect(grid.products).toHaveLength(12);
    expect(grid.categories).toHaveLength(4);
  });
});

describe('article list', () => {
  const articles = [
    { id: 'old', title: 'Old news', publishedAt: '2024-01-01T00:00:00Z' },
    { id: 'none', title: 'Undated news', publishedAt: null },
    { id: 'new', title: 'New post', publishedAt: '2025-06-01T00:00:00Z' },
    { id: 'mid', title: 'Mid news', publishedAt: '2024-08-01T00:00:00Z' },
  ];
  const ids = (filter) => articleList(articles, filter).map((a) => a.id);

  it.each([
    ['newest first, undated last', {}, ['new', 'mid', 'old', 'none']],
    ['oldest first when sortDesc is false', { sortDesc: false }, ['old', 'mid', 'new', 'none']],
    ['search in titles', { search: 'NEWS' }, ['mid', 'old', 'none']],
    ['offset and limit', { offset: 1, limit: 2 }, ['mid', 'old']],
  ])('%s', (_, filter, expected) => {
    expect(ids(filter)).toEqual(expected);
  });

  it('gives column classes only for whole widths 1 to 12', () => {
    expect(gridClasses({ mobile: 12, tablet: 6, desktop: '4', widescreen: 3, ultrawide: 2 }, ['mobile', 'tablet', 'desktop', 'widescreen']))
      .toEqual(['v-col-12', 'v-col-sm-6', 'v-col-md-4', 'v-col-lg-3']);
    expect(gridClasses({ mobile: 0, tablet: 13, desktop: 2.5 })).toEqual([]);
  });
});
