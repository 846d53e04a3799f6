import { describe, expect, it } from 'vitest';
import { routeAddress } from '../../src/page-render/code/routes.js';
import { PLACEHOLDER_IMAGE, shopImagePath } from '../../src/page-render/code/images.js';
import { createMediaResolver } from '../../src/page-render/media.js';
import { formatPrice } from '../../src/page-render/code/format.js';

const SHOP = 'https://ava.example.shop/';

describe('storefront route addresses', () => {
  it.each([
    ['a rooted text', '/about', 'https://ava.example.shop/about'],
    ['a path object without its slash', { path: 'deals', query: { a: 'x y', b: null, c: 3, d: { e: 1 } }, hash: 'top' },
      'https://ava.example.shop/deals?a=x+y&c=3&d=%7B%22e%22%3A1%7D#top'],
    ['a product', { name: 'ProductPage', params: { product_id: 42 } }, 'https://ava.example.shop/product/42'],
    ['a category with an encoded name', { name: 'ShopCategoryPage', params: { category_name: 'a/b c' } }, 'https://ava.example.shop/shop/a%2Fb%20c'],
    ['a blog with slug', { name: 'ShopBlogPageSlug', params: { blog_id: 7, slug: 'hi' } }, 'https://ava.example.shop/blog/7/hi'],
    ['a page render with a query', { name: 'PageRender', params: { page_name: 'faq' }, query: { q: '1' } }, 'https://ava.example.shop/pages/faq?q=1'],
    ['a vendor', { name: 'VendorPublicPage', params: { vendor_id: 'v1' } }, 'https://ava.example.shop/vendors/v1'],
    ['contact', { name: 'ShopContactUs' }, 'https://ava.example.shop/contact-us'],
    ['login', { name: 'ShopLoginPage' }, 'https://ava.example.shop/login'],
    ['basket', { name: 'BasketPage' }, 'https://ava.example.shop/basket'],
    ['a route without its own page', { name: 'UserWalletsPage' }, 'https://ava.example.shop'],
    ['an empty query adds no "?"', { name: 'ShopPage', query: { a: null } }, 'https://ava.example.shop/shop'],
    ['something that is no route', 42, 'https://ava.example.shop'],
  ])('%s', (_, to, expected) => {
    expect(routeAddress(to, SHOP)).toBe(expected);
  });
});

describe('shop image path', () => {
  const media = createMediaResolver('https://files.example.test/');

  it.each([
    ['no path gives the placeholder', '', 128, PLACEHOLDER_IMAGE],
    ['a storage address gets the size', 'https://files.example.test/app/a.jpg', 128, 'https://files.example.test/app/a.jpg-128.png'],
    ['a storage address without a size is unchanged', 'https://files.example.test/app/a.jpg', undefined, 'https://files.example.test/app/a.jpg'],
    ['an svg never gets a size', 'https://files.example.test/app/logo.SVG', 64, 'https://files.example.test/app/logo.SVG'],
    ['another host is unchanged', 'https://cdn.other.test/a.jpg', 64, 'https://cdn.other.test/a.jpg'],
    ['a rooted address is unchanged', '/assets/a.png', 64, '/assets/a.png'],
    ['a reference resolves on storage with the size', 'shops_1_a.jpg', 256, 'https://files.example.test/app/shops/1/a.jpg-256.png'],
    ['a reference that cannot resolve gives the placeholder', 'shops/../x.jpg', 256, PLACEHOLDER_IMAGE],
  ])('%s', (_, path, size, expected) => {
    expect(shopImagePath(path, size, media)).toBe(expected);
  });

  it('draws a 64 by 64 light grey image as a data address', () => {
    expect(PLACEHOLDER_IMAGE.startsWith('data:image/svg+xml')).toBe(true);
    const svg = decodeURIComponent(PLACEHOLDER_IMAGE.split(',')[1]);
    expect(svg).toContain('width="64" height="64"');
    expect(svg).toContain('#eeeeee');
  });
});

describe('price formatting', () => {
  const expected = (amount, code) => new Intl.NumberFormat('en-US', { style: 'currency', currency: code }).format(amount);

  it.each([
    ['a number in the given currency', [12.5, 'eur'], expected(12.5, 'EUR')],
    ['a currency object by its code', [3, { code: 'gbp' }], expected(3, 'GBP')],
    ['the shop currency as fallback', [3, undefined, { fallbackCurrency: 'cad' }], expected(3, 'CAD')],
    ['USD without any currency', ['7', undefined], expected(7, 'USD')],
    ['an invalid code keeps number and code', [9, 'not a code'], '9 NOT A CODE'],
    ['nothing for a non-number', ['abc', 'USD'], ''],
    ['nothing for zero when asked', [0, 'USD', { notShowZero: true }], ''],
    ['zero otherwise', [0, 'USD'], expected(0, 'USD')],
  ])('%s', (_, [amount, currency, options = {}], text) => {
    expect(formatPrice(amount, currency, { locale: 'en-US', ...options })).toBe(text);
  });
});
