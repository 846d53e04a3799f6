// The storefront data calls that document code may make (`$storefront`),
// answered from the products, categories and articles the host sent. The
// live shop would ask the platform; here only the local mirror exists.
import { isPlainObject, readNumber, readText } from '../data.js';

function readFilter(options) {
  const filter = isPlainObject(options) ? options.filter : undefined;
  if (isPlainObject(filter)) return filter;
  if (typeof filter === 'string' && filter.trim()) {
    try {
      const parsed = JSON.parse(filter);
      return isPlainObject(parsed) ? parsed : {};
    } catch {
      return {};
    }
  }
  return {};
}

function hasDiscount(product) {
  return typeof product.compareAtPrice === 'number' && product.compareAtPrice > product.price;
}

function matchesSearch(product, search) {
  const needle = search.toLowerCase();
  return [product.title, product.titleEn].some((title) => readText(title).toLowerCase().includes(needle));
}

function shuffled(list, random) {
  const copy = list.slice();
  for (let i = copy.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [copy[i], copy[j]] = [copy[j], copy[i]];
  }
  return copy;
}

function sorted(list, sort, random) {
  if (sort === 'random') return shuffled(list, random);
  if (sort === 'cheapest') return list.slice().sort((a, b) => a.price - b.price);
  if (sort === 'most_expensive') return list.slice().sort((a, b) => b.price - a.price);
  return list;
}

function page(list, offset, limit) {
  const start = Math.max(0, Math.floor(readNumber(offset) ?? 0));
  const count = readNumber(limit);
  return count === undefined ? list.slice(start) : list.slice(start, start + Math.max(0, Math.floor(count)));
}

// A category argument names a category by id or by name; "*" (or nothing)
// means the whole shop.
function findCategory(categories, category) {
  const wanted = readText(category).trim();
  if (!wanted || wanted === '*') return { all: true, parent: null, wanted };
  const parent = categories.find((entry) => entry.id === wanted || entry.name === wanted) ?? null;
  return { all: false, parent, wanted };
}

export function listProducts({ products = [], categories = [] }, { category, offset, limit, options } = {}, random = Math.random) {
  const filter = readFilter(options);
  const { all, parent, wanted } = findCategory(categories, category);
  const keys = new Set(parent ? [parent.id, parent.name] : [wanted]);
  let found = all ? products.slice() : products.filter((product) => product.category != null && keys.has(product.category));
  if (filter.only_has_discount === true) found = found.filter(hasDiscount);
  const search = readText(filter.search).trim();
  if (search && search !== '*') found = found.filter((product) => matchesSearch(product, search));
  found = sorted(found, filter.sort, random);
  const folders = filter.products_only === true ? [] : categories.filter((entry) => entry !== parent);
  const listed = filter.categories_only === true ? [] : found;
  return {
    products: page(listed, offset, limit),
    folders,
    parent,
    total: listed.length,
  };
}

export function productNotHere(id) {
  return `Product #${readText(id)} is not on this device.`;
}

export function findProduct(products, id) {
  const wanted = readText(id);
  return wanted ? (products.find((product) => product.id === wanted) ?? null) : null;
}

export function listArticles(articles = [], offset = 0, limit = 10) {
  return { articles: page(articles, offset ?? 0, limit ?? 10), total: articles.length };
}

// The storefront's request objects are configured by chained calls
// (caching, forcing a reload, cancellation); here they change nothing.
function chainable(methods) {
  const request = { ...methods };
  for (const name of ['optimize', 'force', 'cancellation']) request[name] = () => request;
  return request;
}

// `source()` gives the current host data; answers are always asynchronous,
// as they are on the live shop.
export function createStorefront(source) {
  return {
    get name() {
      return source().shop?.name ?? '';
    },
    get currency() {
      return source().shop?.currency ?? 'USD';
    },
    products: chainable({
      list: (category, offset, limit, options) =>
        Promise.resolve().then(() => listProducts(source(), { category, offset, limit, options })),
      get: (id) =>
        Promise.resolve().then(() => {
          const product = findProduct(source().products ?? [], id);
          if (!product) throw new Error(productNotHere(id));
          return { product };
        }),
    }),
    article: chainable({
      list: (offset, limit) => Promise.resolve().then(() => listArticles(source().articles ?? [], offset, limit)),
    }),
  };
}
