// One-line descriptions of the views and their sub-sections, shown in the
// rail's hints, the sidebar and the empty states.

export const VIEW_DESCRIPTIONS = Object.freeze({
  overview: 'What needs attention in the active shop today',
  products: 'The local catalog, stock and product content',
  orders: 'Every order of the shop, by type and stage',
  velmora: 'Invoices and price requests from the Velmora page',
  customers: 'Customers, club members and what they wrote',
  incentives: 'Discount codes, coupons, offers and gift cards',
  marketing: 'Campaigns, affiliates, e-mails and funnels',
  content: 'Landing pages, legal pages, blog and menus',
  logistics: 'Warehouses, shipping methods and shipments',
  finance: 'Revenue, billing, gateways, currencies and tax',
  'ai-mcp': 'Assistant connections and their activity',
  sync: 'The local data pipeline and its last checkpoint',
  settings: 'Shop, storefront, team and this device',
});

export const SUB_SECTION_DESCRIPTIONS = Object.freeze({
  products: {
    list: 'Every product in the local catalog',
    categories: 'The category tree of the storefront',
    inventory: 'Stock levels and exceptions',
    'property-sets': 'Reusable variant property definitions',
    badges: 'Badges shown on product cards',
    reviews: 'What customers wrote about products',
  },
  orders: {
    all: 'One queue of every order type',
    physical: 'Orders that ship',
    virtual: 'Orders fulfilled without shipping',
    file: 'Orders for downloadable files',
    service: 'Orders for booked services',
    subscription: 'Recurring subscription orders',
    returns: 'Return requests from customers',
  },
  velmora: {
    overview: 'Velmora invoices and requests at a glance',
    all: 'Every order placed from the Velmora page',
    requests: 'Requests customers sent from the Velmora page, waiting for a price',
    unpaid: 'Invoices sent and waiting for payment',
    fulfilment: 'Paid Velmora orders to fulfil',
    payments: 'Velmora payments by month and currency',
    setup: 'Settings of the Velmora page',
  },
  customers: {
    customers: 'The local customer index',
    club: 'Club tiers and their members',
    reviews: 'Imported shop reviews and their sources',
    comments: 'Comments left on the storefront',
    faq: 'Published questions and answers',
    contacts: 'Contact-form conversations',
  },
  incentives: {
    overview: 'Every incentive and what it returned',
    'discount-codes': 'Codes customers type at checkout',
    coupons: 'Coupons issued to customers',
    offers: 'Automatic offers in the basket',
    'gift-card-types': 'Gift card types and issued cards',
    lotteries: 'Lotteries and their draws',
    cashbacks: 'Cashback rules and payouts',
  },
  marketing: {
    campaigns: 'Traffic campaigns and their funnel',
    affiliates: 'Affiliate partners, their orders and payouts',
    emails: 'E-mail marketing sends',
    audience: 'People who gave the shop an address',
    funnels: 'Chained customer rules and who is left',
  },
  content: {
    pages: 'Landing pages and the page workbench',
    'page-elements': 'Reusable sections for landing pages',
    'shop-profiles': 'Terms, privacy, about and contact pages',
    popups: 'Storefront popups',
    blogs: 'Blog articles',
    'blog-categories': 'Categories of the blog',
    menus: 'Storefront menus',
  },
  logistics: {
    warehouses: 'Where parcels leave from',
    shipping: 'Delivery methods, couriers, services and rates',
    shipments: 'Delivery jobs in flight',
    returns: 'Return requests and their parcels',
    profiles: 'Warranty, return, guide and shipping texts',
    boxes: 'Packages used for shipping',
  },
  finance: {
    report: 'Revenue and settlement reporting',
    bills: 'Linked wallets and platform bills',
    gateways: 'Payment gateways',
    exchange: 'Currencies and exchange rates',
    tax: 'Tax rule, profiles and country overrides',
    valuations: 'Pricing forms',
    'customer-wallets': 'Store credit of customers',
    ribbon: 'Subscription plans',
  },
  settings: {
    general: 'Shop identity, business model and flow',
    storefront: 'Theme, layout, custom code, SEO and fonts',
    domains: 'Domains, SSL and the home page',
    menus: 'Header and footer menus, badges and social links',
    locale: 'Languages and selling countries',
    messaging: 'E-mail, SMS and notification channels',
    access: 'Sign-in methods, privacy and storefront access',
    staff: 'Staff members and invitations',
    team: 'Workflow roles and API clients',
    device: 'Local storage, sync schedule and appearance',
    advanced: 'Order numbering, quota, apps and the critical zone',
  },
});

export function subSectionDescription(viewId, subId) {
  return SUB_SECTION_DESCRIPTIONS[viewId]?.[subId] ?? '';
}

// The noun an empty state uses for what this device does not hold yet.
export function datasetNoun(viewId, subLabel) {
  if (viewId === 'ai-mcp') return 'AI agent records';
  if (viewId === 'overview') return 'Shop summaries';
  return subLabel || 'These records';
}
