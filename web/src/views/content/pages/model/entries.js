// What the host hands the isolated renderer besides the document: the shop,
// its products, categories and articles as small plain entries with their
// storefront addresses, and the page document itself. The renderer cannot
// read the local mirror, so everything it may draw is decided here.
import { DEFAULT_CONFIG } from '../../../../app/config.js';

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f]/;
const PARENT_ID = /^[1-9][0-9]{0,17}$/;
const DOMAIN_LABEL = /^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$/;

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');
const textOrNull = (value) => (trimmed(value) === '' ? null : trimmed(value));
const idText = (value) => (typeof value === 'number' && Number.isFinite(value) ? String(value) : trimmed(value));

function onDomain(host, domain) {
  const base = String(domain ?? '').toLowerCase();
  return base !== '' && (host === base || host.endsWith(`.${base}`));
}

// A domain the merchant connected: a plain host name with at least two
// labels (no scheme, port, path or user part).
function validDomain(text) {
  if (text.length === 0 || text.length > 253) return false;
  const labels = text.split('.');
  return labels.length >= 2 && labels.every((label) => DOMAIN_LABEL.test(label));
}

// The shop's own domain when it has a usable one that is not the platform's,
// else the shop's subdomain of the platform's storefront domain.
export function storefrontUrl(shop, config = DEFAULT_CONFIG) {
  const domain = trimmed(shop?.domain).toLowerCase();
  const platform = [config.webDomain, config.storefrontDomain];
  if (validDomain(domain) && !platform.some((d) => onDomain(domain, d))) return `https://${domain}`;
  return `https://${encodeURIComponent(trimmed(shop?.name).toLowerCase())}.${config.storefrontDomain}`;
}

export function shopEntry(shop, config = DEFAULT_CONFIG) {
  return {
    name: typeof shop?.name === 'string' ? shop.name : '',
    storefrontUrl: storefrontUrl(shop, config),
    currency: trimmed(shop?.currency) || 'USD',
  };
}

// Interface assets ("/assets/...", "/favicon...") only exist on the main
// interface's origin; every other reference is resolved by the renderer.
export function imageReference(ref, appOrigin) {
  const text = trimmed(ref);
  if (text === '') return null;
  if (text.startsWith('/assets/') || text.startsWith('/favicon')) return new URL(text, appOrigin).href;
  return text;
}

// The main interface's own origin, where its bundled assets are served.
const interfaceOrigin = () => globalThis.location?.origin ?? DEFAULT_CONFIG.webOrigin;

const isArchived = (product) => product?.state === 'archived' || product?.isArchived === true || product?.archived === true;
const firstImage = (record) => record?.imageReference ?? record?.imageUrl ?? record?.image ?? record?.icon ?? null;

export function productEntries(products, shop, config = DEFAULT_CONFIG, appOrigin = interfaceOrigin()) {
  if (!Array.isArray(products)) return [];
  const base = storefrontUrl(shop, config);
  const currency = shopEntry(shop, config).currency;
  return products
    .filter((product) => product && typeof product === 'object' && !isArchived(product))
    .map((product) => {
      const id = idText(product.id);
      const price = Number.isFinite(product.price) ? product.price : Number(product.price) || 0;
      const compare = product.compareAtPrice;
      const entry = {
        id,
        title: typeof product.title === 'string' ? product.title : '',
        image: imageReference(firstImage(product), appOrigin),
        price,
        compareAtPrice: typeof compare === 'number' && Number.isFinite(compare) && compare > price ? compare : null,
        currency,
        url: `${base}/product/${id}`,
        category: product.category == null || product.category === '' ? null : String(product.category),
      };
      if (typeof product.titleEn === 'string') entry.titleEn = product.titleEn;
      const variants = Array.isArray(product.variants) ? product.variants : product.variantItems;
      if (Array.isArray(variants)) entry.variants = variants;
      return entry;
    });
}

export function categoryEntries(categories, shop, config = DEFAULT_CONFIG, appOrigin = interfaceOrigin()) {
  if (!Array.isArray(categories)) return [];
  const base = storefrontUrl(shop, config);
  return categories
    .filter((category) => category && typeof category === 'object')
    .map((category) => {
      const id = idText(category.id);
      const name = trimmed(category.name) || id;
      return {
        id,
        name,
        title: trimmed(category.title) || name,
        image: imageReference(firstImage(category), appOrigin),
        url: `${base}/${encodeURIComponent(name)}-category`,
      };
    });
}

// Slugs end up as one path segment of a storefront address, so anything that
// could change the path (separators, spaces, controls) keeps the article out.
function usableSlug(slug) {
  return typeof slug === 'string' && slug.length >= 1 && slug.length <= 256 && slug === slug.trim() &&
    !CONTROL.test(slug) && !/[\s/\\?#]/.test(slug);
}

export function articleEntries(articles, shop, config = DEFAULT_CONFIG, appOrigin = interfaceOrigin()) {
  if (!Array.isArray(articles)) return [];
  const base = storefrontUrl(shop, config);
  return articles
    .filter((article) => article && typeof article === 'object' && article.isPublished === true && article.isPrivate !== true)
    .filter((article) => PARENT_ID.test(idText(article.parentId)) && usableSlug(article.slug))
    .map((article) => ({
      id: idText(article.id),
      title: trimmed(article.title) || 'Untitled article',
      description: textOrNull(article.description),
      image: imageReference(firstImage(article), appOrigin),
      url: `${base}/blog/${encodeURIComponent(article.slug)}-${idText(article.parentId)}`,
      publishedAt: article.scheduledAt || article.remoteUpdatedAt || null,
    }));
}

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// The page document as the renderer's load message carries it. Accepts a
// stored page document (`content` may still be JSON text) or a draft
// ({settings, content, css}).
export function pageDocumentForRenderer(source) {
  const settings = isObject(source?.settings) ? source.settings : source ?? {};
  let content = source?.content;
  if (typeof content === 'string') {
    try {
      content = JSON.parse(content);
    } catch {
      content = null;
    }
  }
  const css = isObject(source?.css)
    ? { classes: source.css.classes ?? null, raw: source.css.raw ?? null }
    : null;
  const background = typeof settings.background === 'string' && settings.background.trim() !== '' ? settings.background.trim() : null;
  return {
    content: isObject(content) ? content : { sections: [] },
    css,
    direction: settings.direction === 'rtl' || settings.direction === 'ltr' ? settings.direction : 'auto',
    background,
    title: typeof settings.title === 'string' ? settings.title : '',
  };
}
