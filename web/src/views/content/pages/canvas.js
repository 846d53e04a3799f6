// The canvas's geometry, the renderer page's address and what a link from
// the renderer leads to, kept apart from the components so the rules can be
// checked without a browser.
import { checkPlatformUrl } from '../../../shell/links.js';

export const DEVICE_SIZES = Object.freeze({
  desktop: Object.freeze({ width: 1280, height: 800 }),
  tablet: Object.freeze({ width: 820, height: 1180 }),
  mobile: Object.freeze({ width: 390, height: 844 }),
});

export const DEVICES = Object.freeze(Object.keys(DEVICE_SIZES));

// The artboard keeps a margin around the frame.
const ARTBOARD_MARGIN = 32;

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

export function deviceSize(device) {
  return DEVICE_SIZES[device] ?? DEVICE_SIZES.desktop;
}

// A numeric zoom is taken as it is, within bounds; "fit" shrinks the device
// to the artboard but never enlarges it. Until the artboard has a width the
// frame is shown at its own size.
export function canvasScale(zoom, artboardWidth, deviceWidth) {
  if (typeof zoom === 'number' && Number.isFinite(zoom)) return clamp(zoom, 0.2, 2);
  if (!(artboardWidth > 0) || !(deviceWidth > 0)) return 1;
  return clamp((artboardWidth - ARTBOARD_MARGIN) / deviceWidth, 0.2, 1);
}

// The renderer page's address, telling the renderer which origin frames it.
// Natively it lives under its own scheme; a browser preview serves it beside
// the main page.
export function rendererAddress(bridge, location) {
  const base = bridge?.available ? bridge.renderAddress() : new URL('/page-render.html', location.origin).href;
  return `${base}#host=${encodeURIComponent(location.origin)}`;
}

// The origin messages to and from the renderer must carry. Written as scheme
// and host rather than `URL.origin`, which is "null" for the renderer's own
// (non-web) scheme while the webview reports that origin in full.
export function rendererOrigin(address) {
  try {
    const url = new URL(address);
    return url.host ? `${url.protocol}//${url.host}` : null;
  } catch {
    return null;
  }
}

export const STOREFRONT_LINK_NOTE = 'This link opens on the storefront: ';

// What a link clicked in the preview does: the platform's own pages open in
// the system browser; anything else (the storefront, outside sites) is only
// named, since the renderer's document chose it.
export function linkReaction(href, { webDomain }) {
  try {
    return { open: checkPlatformUrl(href, { webDomain }) };
  } catch {
    return { note: `${STOREFRONT_LINK_NOTE}${href}` };
  }
}
