// Storefront addresses the renderer hands to the host instead of following.

export function searchAddress(storefrontUrl, text) {
  const url = new URL(storefrontUrl);
  url.searchParams.set('search', text);
  return url.href;
}

// A clicked link's address, resolved against the storefront; null for
// in-page anchors, empty addresses and addresses that do not parse.
export function linkAddress(href, storefrontUrl) {
  const text = typeof href === 'string' ? href.trim() : '';
  if (!text || text.startsWith('#')) return null;
  try {
    return new URL(text, storefrontUrl).href;
  } catch {
    return null;
  }
}
