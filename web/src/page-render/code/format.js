// Formatting shared by the document helpers and the product elements:
// prices, count-downs, ratings and variant summaries.
import { isPlainObject, readNumber, readText } from '../data.js';

function currencyCode(currency, fallback) {
  const own = isPlainObject(currency) ? currency.code : currency;
  const code = readText(own).trim() || readText(fallback).trim() || 'USD';
  return code.toUpperCase();
}

// An amount in the viewer's locale; an unknown currency code still shows the
// number and the code rather than nothing.
export function formatPrice(amount, currency, { fallbackCurrency, notShowZero = false, locale } = {}) {
  const value = readNumber(amount);
  if (value === undefined) return '';
  if (notShowZero && value === 0) return '';
  const code = currencyCode(currency, fallbackCurrency);
  try {
    return new Intl.NumberFormat(locale, { style: 'currency', currency: code }).format(value);
  } catch {
    return `${value} ${code}`;
  }
}

function endTime(end) {
  if (end instanceof Date) return end.getTime();
  const number = readNumber(end);
  if (number !== undefined) return number;
  const parsed = Date.parse(readText(end));
  return Number.isNaN(parsed) ? undefined : parsed;
}

const two = (n) => String(n).padStart(2, '0');

// Time left until `end` (a date, milliseconds or a date text); nothing left
// and unreadable ends both count as zero.
export function countDownParts(end, now = Date.now()) {
  const target = endTime(end);
  const left = target === undefined ? 0 : Math.max(0, Math.floor((target - now) / 1000));
  const days = Math.floor(left / 86400);
  return {
    days: days > 0 ? String(days) : null,
    hours: two(Math.floor((left % 86400) / 3600)),
    minutes: two(Math.floor((left % 3600) / 60)),
    seconds: two(left % 60),
  };
}

// Five fill fractions (0..1) for a rating clamped to 0..5.
export function ratingStars(value) {
  const rating = Math.min(5, Math.max(0, readNumber(value) ?? 0));
  return { rating, stars: [0, 1, 2, 3, 4].map((i) => Math.min(1, Math.max(0, rating - i))) };
}

const VARIANT_AXES = ['color', 'style', 'volume', 'weight', 'type', 'pack'];

function variantOptions(variant) {
  if (!isPlainObject(variant)) return [];
  if (Array.isArray(variant.options)) {
    return variant.options
      .filter(isPlainObject)
      .map((option) => [readText(option.code).trim(), readText(option.value).trim()]);
  }
  return VARIANT_AXES.map((code) => [code, readText(code === 'type' ? (variant.variant_type ?? variant.type) : variant[code]).trim()]);
}

// The variant axes of a product (colour, style, ...) with their distinct
// values in first-seen order.
export function variantAxes(variants) {
  const axes = new Map();
  for (const variant of Array.isArray(variants) ? variants : []) {
    for (const [code, value] of variantOptions(variant)) {
      if (!code || !value) continue;
      if (!axes.has(code)) axes.set(code, []);
      const values = axes.get(code);
      if (!values.includes(value)) values.push(value);
    }
  }
  return [...axes].map(([code, values]) => ({ code, values, text: values.join(' · ') }));
}
