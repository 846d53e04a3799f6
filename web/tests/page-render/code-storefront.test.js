import { describe, expect, it } from 'vitest';
import { createStorefront, listArticles, listProducts, productNotHere } from '../../src/page-render/code/storefront.js';

const categories = [
  { id: '10', name: 'shoes', title: 'Shoes' },
  { id: '20', name: 'hats', title: 'Hats' },
];
const products = [
  { id: '1', title: 'Red Shoe', titleEn: 'Red shoe', price: 30, compareAtPrice: 40, category: '10' },
  { id: '2', title: 'Kafsh', titleEn: 'Blue SHOE', price: 10, compareAtPrice: null, category: '10' },
  { id: '3', title: 'Cap', price: 20, compareAtPrice: null, category: '20' },
  { id: '4', title: 'Loose', price: 5, compareAtPrice: null, category: null },
];
const source = { products, categories };
const ids = (answer) => answer.products.map((p) => p.id);

describe('storefront product list', () => {
  it.each([
    ['all products for "*"', { category: '*' }, ['1', '2', '3', '4'], 4],
    ['a category by id', { category: '10' }, ['1', '2'], 2],
    ['a category by name', { category: 'hats' }, ['3'], 1],
    ['an unknown category', { category: 'nope' }, [], 0],
    ['only discounted ones', { category: '*', options: { filter: { only_has_discount: true } } }, ['1'], 1],
    ['a search over both titles', { category: '*', options: { filter: { search: 'shoe' } } }, ['1', '2'], 2],
    ['"*" as search matches everything', { category: '*', options: { filter: { search: '*' } } }, ['1', '2', '3', '4'], 4],
    ['the filter as JSON text', { category: '*', options: { filter: '{"sort":"cheapest"}' } }, ['4', '2', '3', '1'], 4],
    ['broken filter JSON is ignored', { category: '*', options: { filter: '{sort' } }, ['1', '2', '3', '4'], 4],
    ['most expensive first', { category: '*', options: { filter: { sort: 'most_expensive' } } }, ['1', '3', '2', '4'], 4],
    ['offset and limit page the list, total counts it all', { category: '*', offset: 1, limit: 2 }, ['2', '3'], 4],
    ['categories only', { category: '*', options: { filter: { categories_only: true } } }, [], 0],
  ])('%s', (_, request, expected, total) => {
    const answer = listProducts(source, request);
    expect(ids(answer)).toEqual(expected);
    expect(answer.total).toBe(total);
  });

  it('names the chosen category as parent and the others as folders', () => {
    const answer = listProducts(source, { category: 'shoes' });
    expect(answer.parent).toBe(categories[0]);
    expect(answer.folders).toEqual([categories[1]]);
    expect(listProducts(source, { category: '*' }).folders).toEqual(categories);
    expect(listProducts(source, { category: '*', options: { filter: { products_only: true } } }).folders).toEqual([]);
  });

  it('shuffles for "random" with the given source of randomness', () => {
    const answer = listProducts(source, { category: '*', options: { filter: { sort: 'random' } } }, () => 0);
    expect(ids(answer).sort()).toEqual(['1', '2', '3', '4']);
    expect(ids(answer)).not.toEqual(['1', '2', '3', '4']);
  });
});

describe('storefront window helper', () => {
  const storefront = createStorefront(() => ({ ...source, shop: { name: 'Ava', currency: 'EUR' }, articles: [{ id: 'a' }, { id: 'b' }] }));

  it('answers asynchronously and chains its request options', async () => {
    const request = storefront.products.optimize(60).force().cancellation(null);
    expect(request).toBe(storefront.products);
    const answer = request.list('hats', 0, 10, {});
    expect(answer).toBeInstanceOf(Promise);
    expect(ids(await answer)).toEqual(['3']);
    expect(storefront.name).toBe('Ava');
    expect(storefront.currency).toBe('EUR');
  });

  it('gets a product or fails with the product number', async () => {
    await expect(storefront.products.get('2')).resolves.toEqual({ product: products[1] });
    await expect(storefront.products.get(77)).rejects.toThrow('Product #77 is not on this device.');
    expect(productNotHere('x')).toBe('Product #x is not on this device.');
  });

  it('lists articles from offset 0 taking 10 by default', async () => {
    expect(await storefront.article.list()).toEqual({ articles: [{ id: 'a' }, { id: 'b' }], total: 2 });
    expect(listArticles(Array.from({ length: 12 }, (_, i) => i)).articles).toHaveLength(10);
    expect(listArticles([1, 2, 3], 1, 1)).toEqual({ articles: [2], total: 3 });
  });
});
