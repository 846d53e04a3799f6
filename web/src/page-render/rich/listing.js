// What the product and article listing elements show, from their `filter`
// settings and the host's lists.
import { readNumber, readObject, readText } from '../data.js';

function count(value, fallback) {
  const number = readNumber(value);
  return number === undefined || number < 0 ? fallback : Math.floor(number);
}

const PRODUCT_ORDER = Object.freeze({
  price: (a, b) => a.price - b.price,
  price_low: (a, b) => a.price - b.price,
  price_high: (a, b) => b.price - a.price,
  title: (a, b) => readText(a.title).localeCompare(readText(b.title)),
});

export function productGrid({ products = [], categories = [] }, filter) {
  const f = readObject(filter);
  const search = readText(f.search).trim().toLowerCase();
  let found = search ? products.filter((p) => readText(p.title).toLowerCase().includes(search)) : products.slice();
  const order = PRODUCT_ORDER[readText(f.sort)];
  if (order) found.sort(order);
  return {
    categories: f.products_only === true ? [] : categories.slice(0, count(f.categories_count, 4)),
    products: f.categories_only === true ? [] : found.slice(0, count(f.count, 12)),
  };
}

function publishedTime(article) {
  const time = Date.parse(readText(article.publishedAt));
  return Number.isNaN(time) ? -Infinity : time;
}

// Newest first unless `sortDesc` is false; articles without a date go last.
export function articleList(articles = [], filter) {
  const f = readObject(filter);
  const search = readText(f.search).trim().toLowerCase();
  const found = search ? articles.filter((a) => readText(a.title).toLowerCase().includes(search)) : articles.slice();
  const direction = f.sortDesc === false ? -1 : 1;
  found.sort((a, b) => {
    const ta = publishedTime(a);
    const tb = publishedTime(b);
    if (ta === tb) return 0;
    if (ta === -Infinity) return 1;
    if (tb === -Infinity) return -1;
    return direction * (tb - ta);
  });
  const offset = count(f.offset, 0);
  return found.slice(offset, offset + count(f.limit, 4));
}

const GRID_INFIXES = Object.freeze({ mobile: '', tablet: 'sm', desktop: 'md', widescreen: 'lg', ultrawide: 'xl' });

export function gridClasses(grid, keys = Object.keys(GRID_INFIXES)) {
  const g = readObject(grid);
  const classes = [];
  for (const key of keys) {
    const width = readNumber(g[key]);
    if (width === undefined || !Number.isInteger(width) || width < 1 || width > 12) continue;
    const infix = GRID_INFIXES[key];
    classes.push(infix ? `v-col-${infix}-${width}` : `v-col-${width}`);
  }
  return classes;
}

const CARD_RADII = Object.freeze({ 0: '0', sm: '2px', md: '4px', lg: '8px', xl: '24px' });

export function cardRadius(rounded) {
  const key = readText(rounded);
  return Object.hasOwn(CARD_RADII, key) ? CARD_RADII[key] : undefined;
}
