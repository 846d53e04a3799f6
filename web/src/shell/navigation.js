// The views of the frame, in rail order, with their sub-sections. The first
// sub-section of a view is its default.

function sections(pairs) {
  return Object.freeze(pairs.map(([id, label]) => Object.freeze({ id, label })));
}

function view(id, title, shortcut, placement, subSections = [], paletteLabel = `Go to ${title}`) {
  return Object.freeze({
    id,
    title,
    shortcut,
    placement,
    paletteLabel,
    subSections: sections(subSections),
  });
}

export const VIEWS = Object.freeze([
  view('overview', 'Today', 'Ctrl 1', 'primary'),
  view('products', 'Products', 'Ctrl 2', 'primary', [
    ['list', 'Products'],
    ['categories', 'Categories'],
    ['inventory', 'Inventory'],
    ['property-sets', 'Property sets'],
    ['badges', 'Badges'],
    ['reviews', 'Reviews'],
  ]),
  view('orders', 'Orders', 'Ctrl 3', 'primary', [
    ['all', 'All orders'],
    ['physical', 'Physical'],
    ['virtual', 'Virtual'],
    ['file', 'File'],
    ['service', 'Service'],
    ['subscription', 'Subscription'],
    ['returns', 'Returns'],
  ]),
  view('velmora', 'Velmora', null, 'primary', [
    ['overview', 'Overview'],
    ['all', 'All orders'],
    ['requests', 'Awaiting price'],
    ['unpaid', 'Awaiting payment'],
    ['fulfilment', 'To fulfil'],
    ['payments', 'Payments'],
    ['setup', 'Setup'],
  ]),
  view('customers', 'Customers', 'Ctrl 4', 'primary', [
    ['customers', 'Customers'],
    ['club', 'Club'],
    ['reviews', 'Reviews'],
    ['comments', 'Comments'],
    ['faq', 'FAQ'],
    ['contacts', 'Contacts'],
  ]),
  view('incentives', 'Incentives', 'Ctrl 5', 'primary', [
    ['overview', 'Overview'],
    ['discount-codes', 'Discount codes'],
    ['coupons', 'Coupons'],
    ['offers', 'Offers'],
    ['gift-card-types', 'Gift cards'],
    ['lotteries', 'Lotteries'],
    ['cashbacks', 'Cashback'],
  ]),
  view('marketing', 'Marketing', 'Ctrl 6', 'primary', [
    ['campaigns', 'Campaigns'],
    ['affiliates', 'Affiliates'],
    ['emails', 'Emails'],
    ['audience', 'Audience'],
    ['funnels', 'Funnels'],
  ]),
  view('content', 'Content', 'Ctrl 7', 'primary', [
    ['pages', 'Landing pages'],
    ['page-elements', 'Section library'],
    ['shop-profiles', 'Legal'],
    ['popups', 'Popups'],
    ['blogs', 'Blog'],
    ['blog-categories', 'Blog categories'],
    ['menus', 'Menus'],
  ]),
  view('logistics', 'Logistics', 'Ctrl 8', 'primary', [
    ['warehouses', 'Warehouse'],
    ['shipping', 'Shipping'],
    ['shipments', 'Shipments'],
    ['returns', 'Returns'],
    ['profiles', 'Profiles'],
    ['boxes', 'Packages'],
  ]),
  view('finance', 'Finance', 'Ctrl 9', 'primary', [
    ['report', 'Report'],
    ['bills', 'Billing'],
    ['gateways', 'Gateways'],
    ['exchange', 'Currencies'],
    ['tax', 'Tax'],
    ['valuations', 'Valuations'],
    ['customer-wallets', 'Customer wallets'],
    ['ribbon', 'Subscriptions'],
  ]),
  view('ai-mcp', 'AI Agents', null, 'primary', [], 'Open AI Agents'),
  view('sync', 'Sync & activity', null, 'system'),
  view(
    'settings',
    'Settings',
    null,
    'system',
    [
      ['general', 'General'],
      ['storefront', 'Storefront'],
      ['domains', 'Domains'],
      ['menus', 'Menus'],
      ['locale', 'Languages & regions'],
      ['messaging', 'Messaging'],
      ['access', 'Access'],
      ['staff', 'Staff'],
      ['team', 'Roles & API clients'],
      ['device', 'This device'],
      ['advanced', 'Advanced'],
    ],
    'Open Settings',
  ),
]);

// Staff is reached from the sidebar only; the palette and tab strips skip it.
export const SIDEBAR_ONLY_SUB_SECTIONS = Object.freeze({ settings: Object.freeze(['staff']) });

export const DEFAULT_VIEW_ID = 'overview';

const VIEW_BY_ID = new Map(VIEWS.map((v) => [v.id, v]));

export function findView(viewId) {
  return VIEW_BY_ID.get(viewId) ?? null;
}

export function primaryViews() {
  return VIEWS.filter((v) => v.placement === 'primary');
}

export function systemViews() {
  return VIEWS.filter((v) => v.placement === 'system');
}

export function hasSubSection(viewId, subSectionId) {
  const v = findView(viewId);
  return Boolean(v && v.subSections.some((s) => s.id === subSectionId));
}

export function defaultSubSection(viewId) {
  const v = findView(viewId);
  return v && v.subSections.length > 0 ? v.subSections[0].id : null;
}

// The view a Ctrl+digit opens: the one whose shortcut ends in that digit.
export function viewForDigit(digit) {
  const key = String(digit);
  if (!/^[1-9]$/.test(key)) return null;
  return VIEWS.find((v) => v.shortcut !== null && v.shortcut.endsWith(` ${key}`)) ?? null;
}

// Sub-section changes go through the guards views install (for example to
// keep unsaved edits); a refusal keeps the current sub-section. A view may
// hold several editors, each with its own guard; they are asked in turn.
export function createSubSectionGuards() {
  const guards = new Map();
  return {
    install(viewId, guard) {
      const list = guards.get(viewId) ?? [];
      guards.set(viewId, [...list, guard]);
      return () => {
        const left = (guards.get(viewId) ?? []).filter((g) => g !== guard);
        if (left.length) guards.set(viewId, left);
        else guards.delete(viewId);
      };
    },
    async allows(viewId, from, to) {
      for (const guard of guards.get(viewId) ?? []) {
        try {
          if ((await guard(to, from)) === false) return false;
        } catch {
          return false;
        }
      }
      return true;
    },
  };
}

export function backofficeAddress(webOrigin, shopId) {
  const origin = String(webOrigin).replace(/\/+$/, '');
  return `${origin}/shuttle/shop/${encodeURIComponent(String(shopId))}`;
}
