// The demo workspace's content (the blog keeps its own samples), in the shapes the native content reads
// answer: list rows per kind and shop, and the stored page, popup and menu
// documents. Each sample shop shows other states: the tea house has
// everything, the ceramics studio has empty, refused and unreadable lists,
// and the cycle shop has never synced its content.

const SYNCED = '2026-12-17 09:30:00';
const at = (day) => `2026-12-${String(day).padStart(2, '0')}T09:00:00.000Z`;

const page = (id, name, title, description, isPublished, visits, day, extra = {}) => ({
  kind: 'pages', id, name, title, description, isPublished, contentAvailable: isPublished,
  imageReference: `/app/pages/${id}/cover.webp`, color: '#2f6f4f', direction: 'ltr', visits,
  remoteUpdatedAt: at(day), lastSyncedAt: SYNCED, ...extra,
});

const element = (id, title, sectionText, tags, isPublished, day) => ({
  kind: 'page-elements', id, title, imageReference: `/app/elements/${id}.png`, sectionText,
  tagsJson: JSON.stringify(tags), isPublished, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});

const profile = (id, profileType, body, day) => ({
  kind: 'shop-profiles', id, profileType, body, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});

const popup = (id, title, isPublished, positionCode, delaySeconds, visitCount, isRepeatable, day) => ({
  kind: 'popups', id, title, isPublished, imageReference: null, visitCount, positionCode, delaySeconds,
  isRepeatable, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});

const category = (id, name, description, isFeatured, articleCount, visits, day) => ({
  kind: 'blog-categories', id, category: name, description, isFeatured, visits, articleCount,
  iconReference: null, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED,
});

const menu = (id, menuType, isEnabled, day) => ({ kind: 'menus', id, menuType, isEnabled, remoteUpdatedAt: at(day), lastSyncedAt: SYNCED });

const TERMS = `Terms of service

1. Orders
Every order placed at Copperleaf Tea House is an offer to buy. We confirm it by e-mail once the tea has been packed.

2. Prices and payment
Prices include VAT. We accept cards and bank transfer; <b>tags such as this one</b> are shown as typed.

3. Returns
Unopened tins may be returned within 30 days.`;

const PRIVACY = `Privacy policy

We keep your name, address and order history to deliver your tea and to answer your questions. We never sell them.
You can ask for a copy of your data or for its deletion at privacy@copperleaf-tea.example.`;

const ABOUT = `About us

Copperleaf started in 2014 as a market stall with six teas. Today we blend in a small workshop by the river.`;

const CONTENT = {
  910001: {
    pages: [
      page('5101', 'spring-harvest', 'Spring harvest 2026', 'First flush teas, picked in April.', true, 1842, 14),
      page('5102', 'tea-club', 'Join the tea club', 'A new tea every month, delivered.', true, 966, 11),
      page('5103', 'brewing-guide', 'How to brew loose leaf tea', 'Water, time and temperature for every tea.', true, 3120, 3),
      page('5104', 'wholesale', 'Wholesale for cafés', null, false, 0, 16),
      page('5105', 'gift-guide', 'Winter gift guide', 'Gift boxes and teaware under 50 EUR.', false, 12, 17, { direction: 'auto' }),
      page('5106', 'about-our-farms', 'Our partner farms', 'The five gardens we buy from.', true, 410, 5),
      page('5107', 'ramadan-2026', 'رمضان كريم', 'A right-to-left page for the Ramadan collection.', true, 233, 8, { direction: 'rtl' }),
    ],
    'page-elements': [
      element('6201', 'Hero with video', '<section class="hero">Steep something new</section>', ['hero', 'home'], true, 12),
      element('6202', 'Three feature columns', '<section>Organic · Fair · Fresh</section>', ['features'], true, 9),
      element('6203', 'Newsletter sign-up', '<section><form>…</form></section>', ['footer', 'promo'], true, 7),
      element('6204', 'Testimonials carousel', '<section>What our customers say</section>', [], false, 15),
    ],
    'shop-profiles': [
      profile('7301', 'terms', TERMS, 2),
      profile('7302', 'privacy', PRIVACY, 2),
      profile('7303', 'about-us', ABOUT, 4),
    ],
    popups: [
      popup('7401', 'Ten percent off your first order', true, 'center', 8, 5210, false, 10),
      popup('7402', 'Free shipping over 40 EUR', true, 'bottom', 0, 12840, true, 6),
      popup('7403', 'Leaving already?', false, 'center', 30, 0, false, 17),
    ],
    'blog-categories': [
      category('8501', 'Brewing', 'Guides to brewing every kind of tea.', true, 4, 2310, 9),
      category('8502', 'Travel', 'Visits to the gardens we buy from.', false, 2, 640, 4),
      category('8503', 'Recipes', 'Tea in the kitchen: cakes, syrups and cocktails.', false, 3, 980, 13),
      category('8504', 'News', 'What changes at the shop.', false, 1, 120, 16),
    ],
    menus: [menu('9601', 'HEADER', true, 3), menu('9602', 'FOOTER', true, 3)],
  },
  910002: {
    pages: [
      page('5201', 'studio-sale', 'Studio sale', 'Seconds and one-offs, this weekend only.', true, 420, 13),
      page('5202', 'workshops', 'Pottery workshops', null, true, 188, 9),
    ],
    'page-elements': { forbidden: true },
    'shop-profiles': { unsynced: true },
    popups: [],
    'blog-categories': [],
    menus: { error: 'The local database could not apply synchronization data.' },
  },
};

// Sync resources that the demo's sample shops have synced.
export function demoSyncedResources(shopId) {
  const shop = CONTENT[shopId];
  if (!shop) return [];
  return Object.entries(shop).filter(([, value]) => Array.isArray(value)).map(([kind]) => kind);
}

// The order the stored lists come in: by name ignoring case, then by id.
const ORDER_KEY = {
  pages: 'name', 'page-elements': 'title', popups: 'title', menus: 'menuType', blogs: 'title',
  'blog-categories': 'category', 'shop-profiles': 'profileType',
};
function byListOrder(kind) {
  const key = ORDER_KEY[kind];
  const text = (row) => (row[key] ?? '').toLowerCase();
  return (a, b) => (text(a) < text(b) ? -1 : text(a) > text(b) ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

// What a list read of the demo answers: { items } or { forbidden } or
// { error } or { unsynced }.
export function demoContentList(shopId, kind) {
  const value = CONTENT[shopId]?.[kind];
  if (value === undefined) return { unsynced: true };
  if (Array.isArray(value)) return { items: value.map((row) => ({ ...row })).sort(byListOrder(kind)) };
  return { ...value };
}

const SECTIONS = {
  5101: [
    { id: 's1', type: 'hero', title: 'Spring harvest 2026', blocks: [{ type: 'text', value: 'The first flush has arrived.' }, { type: 'button', label: 'Shop the harvest' }] },
    { id: 's2', type: 'products', title: 'First flush teas', blocks: [{ type: 'product-grid', value: 'Darjeeling, Assam, Nilgiri' }] },
    { id: 's3', type: 'text', blocks: [{ type: 'text', value: '<p>Picked by hand in <b>April</b>, shipped in May.</p><script>alert(1)</script>' }] },
    { id: 's4', type: 'newsletter', title: 'Never miss a harvest' },
  ],
};

export function demoPageDocument(shopId, pageId) {
  const row = (CONTENT[shopId]?.pages ?? []).find?.((p) => p.id === pageId);
  if (!row) return { state: 'missing', document: null };
  if (!row.isPublished && pageId === '5104') return { state: 'unopened', document: null };
  const sections = SECTIONS[pageId] ?? [
    { id: 's1', type: 'hero', title: row.title },
    { id: 's2', type: 'text', blocks: [{ type: 'text', value: row.description ?? 'Text of the page.' }] },
  ];
  return {
    state: 'ready',
    document: {
      id: row.id, name: row.name, title: row.title, description: row.description, isPublished: row.isPublished,
      direction: row.direction, color: row.color, imageReference: row.imageReference, background: '#fbf8f1',
      content: { sections, style: { font: 'Inter' } },
      html: `<h1>${row.title}</h1><img src="x" onerror="alert('never run')"><p>${row.description ?? ''}</p>`,
      css: { '.hero': { color: '#2f6f4f' } }, seo: { title: row.title, description: row.description },
      embeddedPageIds: pageId === '5101' ? ['5102'] : [], clusterId: null, visits: row.visits, note: null,
      createdAt: at(1), updatedAt: row.remoteUpdatedAt,
      images: [{ id: '1', pathReference: `/app/pages/${row.id}/cover.webp`, sizeBytes: 182044, width: 1600, height: 900, altText: row.title }],
      videos: [],
    },
  };
}

export function demoPopupDocument(shopId, popupId) {
  const row = (CONTENT[shopId]?.popups ?? []).find?.((p) => p.id === popupId);
  if (!row) return { state: 'missing', document: null };
  return {
    state: 'ready',
    document: {
      id: row.id, title: row.title, isPublished: row.isPublished, note: null, imageReference: null, direction: 'ltr',
      content: { sections: [{ id: 'p1', type: 'text', title: row.title, blocks: [{ type: 'button', label: 'Claim the offer' }] }] },
      transition: 'fade', position: row.positionCode, style: { width: 480 },
      registered: row.id === '7401' ? 'guest' : null, purchased: row.id === '7401' ? 'never' : null, sex: null, age: 0,
      levels: [], countries: row.id === '7402' ? ['DE', 'AT', 'NL'] : [], delay: row.delaySeconds, repeat: row.isRepeatable,
      interval: row.isRepeatable ? 24 : 0, hide: null, clusterId: null, visits: row.visitCount,
      createdAt: at(2), updatedAt: row.remoteUpdatedAt,
    },
  };
}

const MENUS = {
  HEADER: [{ label: 'Shop', url: '/shop', children: [{ label: 'Black tea', url: '/c/black' }, { label: 'Green tea', url: '/c/green' }] }, { label: 'Tea club', url: '/tea-club' }, { label: 'Journal', url: '/blog' }],
  FOOTER: [{ label: 'Terms', url: '/terms' }, { label: 'Privacy', url: '/privacy' }, { label: 'Contact', url: '/contact' }],
};

export function demoMenuDocument(shopId, menuId) {
  const row = (CONTENT[shopId]?.menus ?? []).find?.((m) => m.id === menuId);
  if (!row) return { state: 'missing', document: null };
  return { state: 'ready', document: { id: row.id, type: row.menuType, enable: row.isEnabled, menu: MENUS[row.menuType] ?? [] } };
}
