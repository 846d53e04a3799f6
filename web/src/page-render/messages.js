// Reading host messages into renderer state. Hosts are origin-checked, but
// their payloads are still plain JSON and are read defensively.
import { markRaw } from 'vue';
import { defaultShop } from './context.js';
import { isPlainObject, readObject, readText } from './data.js';
import { createMediaResolver, DEFAULT_STORAGE_ORIGIN } from './media.js';

export function readMode(value) {
  return value === 'edit' ? 'edit' : 'preview';
}

export function readSelection(value) {
  if (!isPlainObject(value) || typeof value.uid !== 'string' || !Array.isArray(value.path)) return null;
  if (!value.path.every((n) => Number.isInteger(n) && n >= 0)) return null;
  return { uid: value.uid, path: [...value.path] };
}

export function readShop(value) {
  const source = readObject(value);
  const shop = defaultShop();
  return {
    name: readText(source.name),
    storefrontUrl: readText(source.storefrontUrl).trim() || shop.storefrontUrl,
    currency: readText(source.currency).trim() || shop.currency,
  };
}

export function readDocument(value) {
  if (!isPlainObject(value)) return null;
  const direction = value.direction === 'rtl' || value.direction === 'ltr' ? value.direction : 'auto';
  return markRaw({
    content: isPlainObject(value.content) ? value.content : { sections: [] },
    css: isPlainObject(value.css) ? value.css : null,
    direction,
    background: typeof value.background === 'string' ? value.background.trim() || null : null,
    title: readText(value.title),
  });
}

// Applies a load message to the context; returns the document to draw.
export function applyLoad(ctx, message) {
  ctx.shop = readShop(message.shop);
  const storageOrigin = readText(readObject(message.media).storageOrigin).trim();
  ctx.media = markRaw(createMediaResolver(storageOrigin || DEFAULT_STORAGE_ORIGIN));
  ctx.products = markRaw(Array.isArray(message.products) ? message.products : []);
  ctx.categories = markRaw(Array.isArray(message.categories) ? message.categories : []);
  ctx.articles = markRaw(Array.isArray(message.articles) ? message.articles : []);
  ctx.embedded = markRaw(readObject(message.embedded));
  ctx.mode = readMode(message.mode);
  const doc = readDocument(message.document);
  ctx.direction = doc ? doc.direction : 'auto';
  return doc;
}
