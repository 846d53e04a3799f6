// Listing frames: a document's own markup drawn once per product or category,
// with "{product.title}"-style placeholders filled in from the local mirror.
import { readNumber, readObject, readText } from '../data.js';
import { formatPrice } from '../code/format.js';

export const NO_FRAME_CODE = '⚠ NO FRAME CODE!';

// Values land inside a template that is compiled afterwards, so besides the
// HTML specials the braces are written as entities too: a product title
// holding "{{ … }}" must stay text, never become a template expression.
const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;', '{': '&#123;', '}': '&#125;' };

export function escapeValue(value) {
  return readText(value).replace(/[&<>"'{}]/g, (c) => ESCAPES[c]);
}

function discountPercent(product) {
  const compare = product.compareAtPrice;
  if (typeof compare !== 'number' || !(compare > product.price) || compare <= 0) return 0;
  return Math.round(((compare - product.price) / compare) * 100);
}

export function productValues(product, { resolve, currency } = {}) {
  const cur = readText(product.currency) || currency;
  const shown = typeof product.compareAtPrice === 'number' && product.compareAtPrice > product.price
    ? product.compareAtPrice
    : product.price;
  return {
    'product.id': product.id,
    'product.title': product.title,
    'product.title_en': product.titleEn,
    'product.icon': resolve?.(product.image) ?? '',
    'product.price': formatPrice(shown, cur),
    'product.final_price': formatPrice(product.price, cur),
    'product.discount': discountPercent(product),
    'product.currency': cur,
    'product.category': product.category,
    url: product.url,
  };
}

export function categoryValues(category, { resolve } = {}) {
  return {
    'category.id': category.id,
    'category.title': category.title,
    'category.name': category.name,
    'category.icon': resolve?.(category.image) ?? '',
    url: category.url,
  };
}

const PLACEHOLDER = /\{(url|(?:product|category)\.[A-Za-z0-9_]+)\}/g;
// Parts of a template that the compiler reads as script: interpolations and
// directive values (":x", "@x", "#x", "v-x").
const EXPRESSION = /\{\{[\s\S]*?\}\}|\s(?:[:@#]|v-)[^\s"'<>/=]*\s*=\s*(?:"[^"]*"|'[^']*')/g;

// Inside an expression the compiler decodes entities first, so an escaped
// quote would still end a string literal there; values get JavaScript
// escapes instead, which hold no HTML specials either.
export function escapeExpressionValue(value) {
  return readText(value).replace(/[\\'"`&<>{}\n\r\u2028\u2029$]/g, (c) => {
    const code = c.charCodeAt(0);
    return code > 0xff ? `\\u${code.toString(16).padStart(4, '0')}` : `\\x${code.toString(16).padStart(2, '0')}`;
  });
}

function fill(text, values, escape) {
  return text.replace(PLACEHOLDER, (_, name) =>
    Object.hasOwn(values, name) && values[name] != null ? escape(values[name]) : '');
}

function fillPlaceholders(code, values) {
  let result = '';
  let last = 0;
  for (const match of code.matchAll(EXPRESSION)) {
    result += fill(code.slice(last, match.index), values, escapeValue);
    result += fill(match[0], values, escapeExpressionValue);
    last = match.index + match[0].length;
  }
  return result + fill(code.slice(last), values, escapeValue);
}

const AUXILIARY_TAGS = /<(\/?)(variants|count-down|rating)(?=[\s>/])/gi;
const OPENING_TAG = /<[A-Za-z][^<>]*>/g;
// Directives (v-…) keep their expression text.
const LITERAL_ATTRIBUTE = /(\s)(?!v-)([^\s"'<>/=:@#]+)\s*=\s*(["'])(null|true|false)\3/g;

function literalAttributes(tag) {
  return tag.replace(LITERAL_ATTRIBUTE, (_, space, name, _quote, value) =>
    value === 'null' ? '' : `${space}:${name}="${value}"`);
}

// The frame's code with its placeholders filled in (unknown ones removed),
// the storefront's helper tags mapped to the renderer's components, and the
// literal "null"/"true"/"false" attributes turned into real values.
export function frameTemplate(code, values) {
  let text = fillPlaceholders(readText(code), values);
  text = text.replace(AUXILIARY_TAGS, (_, slash, tag) => {
    const name = tag.toLowerCase();
    if (slash) return `</x-${name}`;
    return name === 'variants' ? '<x-variants :variants="product ? product.variants : []" small' : `<x-${name}`;
  });
  return text.replace(OPENING_TAG, literalAttributes);
}

function count(value, fallback) {
  const number = readNumber(value);
  return number === undefined || number < 0 ? fallback : Math.floor(number);
}

// What a listing shows, from the element's `filter` object.
export function feederItems({ products = [], categories = [] }, filter) {
  const f = readObject(filter);
  return {
    categories: f.products_only === true ? [] : categories.slice(0, count(f.categories_count, 4)),
    products: f.categories_only === true ? [] : products.slice(0, count(f.count, 4)),
  };
}

export function frameCode(frame) {
  const code = readText(readObject(frame).code);
  return code.trim() ? code : null;
}

export function frameClasses(frame) {
  const classes = readObject(frame).classes;
  return Array.isArray(classes) ? classes.filter((name) => typeof name === 'string' && name.trim()) : [];
}
