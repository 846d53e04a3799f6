// Which outside addresses the page may open. The hosts are configuration
// values handed in by the caller so builds for other environments work.

export const EXTERNAL_URL_NOT_ALLOWED = 'External URL is not allowed.';
export const DOCUMENTATION_URL_NOT_ALLOWED = 'Documentation URL is not allowed.';

function parse(address) {
  try {
    return new URL(String(address));
  } catch {
    return null;
  }
}

function onDomain(hostname, domain) {
  const host = hostname.toLowerCase();
  const base = String(domain).toLowerCase().replace(/^\.+|\.+$/g, '');
  return base.length > 0 && (host === base || host.endsWith(`.${base}`));
}

function safeHttps(url) {
  return url !== null && url.protocol === 'https:' && url.username === '' && url.password === '';
}

// Platform addresses: https on the platform's web domain or a subdomain.
export function checkPlatformUrl(address, { webDomain }) {
  const url = parse(address);
  if (!safeHttps(url) || !onDomain(url.hostname, webDomain)) throw new Error(EXTERNAL_URL_NOT_ALLOWED);
  return url.href;
}

// Storefront addresses may also be on the platform's storefront domain or the
// shop's own domain.
export function checkStorefrontUrl(address, { webDomain, storefrontDomain, shopDomain }) {
  const url = parse(address);
  const domains = [webDomain, storefrontDomain, shopDomain].filter(Boolean);
  if (!safeHttps(url) || !domains.some((d) => onDomain(url.hostname, d))) {
    throw new Error(EXTERNAL_URL_NOT_ALLOWED);
  }
  return url.href;
}

// Documentation links come from assistant guides, so they are held to an
// exact host list and a plain shape: no port, query or fragment.
export function checkDocumentationUrl(address, { documentationHosts }) {
  const url = parse(address);
  const ok =
    safeHttps(url) &&
    url.port === '' &&
    url.search === '' &&
    url.hash === '' &&
    !String(address).includes('#') &&
    !String(address).includes('?') &&
    documentationHosts.map((h) => h.toLowerCase()).includes(url.hostname.toLowerCase());
  if (!ok) throw new Error(DOCUMENTATION_URL_NOT_ALLOWED);
  return url.href;
}
