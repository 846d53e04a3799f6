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

// "*" matches any run of characters, "/" included; everything else matches
// itself.
export function globMatch(pattern, text) {
  const parts = String(pattern).split('*');
  if (parts.length === 1) return pattern === text;
  if (!text.startsWith(parts[0]) || !text.endsWith(parts[parts.length - 1])) return false;
  let at = parts[0].length;
  const end = text.length - parts[parts.length - 1].length;
  if (at > end) return false;
  for (const part of parts.slice(1, -1)) {
    const found = text.indexOf(part, at);
    if (found < 0 || found + part.length > end) return false;
    at = found + part.length;
  }
  return true;
}

// Documentation links come from assistant guides, so they are held to a
// fixed list of host and path entries and a plain shape: judged on the
// parsed URL, with no credentials, no port other than https's own and no
// query or fragment, not even an empty one ("?" or "#" alone).
export function checkDocumentationUrl(address, { documentationEntries }) {
  const url = parse(address);
  const ok =
    safeHttps(url) &&
    url.port === '' &&
    !url.href.includes('?') &&
    !url.href.includes('#') &&
    documentationEntries.some((entry) => url.hostname === entry.host.toLowerCase() && globMatch(entry.path, url.pathname));
  if (!ok) throw new Error(DOCUMENTATION_URL_NOT_ALLOWED);
  return url.href;
}
