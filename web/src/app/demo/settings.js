// Built-in settings of the demo shops, in the shapes the native settings
// reads answer: the stored shop row with its shop-wide custom code, the
// shop's domains, the kept font catalogue and verification files, and the
// staff snapshot. Every name and address is invented.

const SYNCED_AT = '2026-12-17 09:30:00';

const SETTINGS = {
  910001: {
    id: '910001', name: 'copperleaf', title: 'Copperleaf Tea House',
    description: 'Single-estate teas, roasted and packed by hand in small batches.',
    language: 'en', home: 'home', domain: 'copperleaf-tea.example', iconUrl: null, isActive: true, isOfficial: false,
    license: 'STARTUP', businessModel: 'normal', restriction: 'PUBLIC', supportMode: 'normal', capacityKb: 1048576.0,
    expireAt: '2027-06-30T00:00:00Z',
    info: { address: '12 Harbour Lane, Bergen', email: 'hello@copperleaf-tea.example', phone: '+47 555 01 234' },
    options: { gdpr: true, login: ['email', 'sms'], size_unit: 'cm' },
    theme: { accent: '#c56a2b', font: 'Lora', primary_color: '#2f4f3a', secondary_color: '#f3ead8', text_color: '#1d1d1b', theme: 'harbour' },
    currencies: ['EUR', 'NOK'], countries: ['NO', 'SE', 'DK', 'DE'],
    remoteCreatedAt: '2023-04-02T10:00:00Z', remoteUpdatedAt: '2026-12-16T18:00:00Z', lastSyncedAt: SYNCED_AT,
  },
  910002: {
    id: '910002', name: 'northwind', title: 'Northwind Ceramics', description: null, language: 'en', home: null,
    domain: null, iconUrl: null, isActive: true, isOfficial: false, license: 'FREE', businessModel: 'normal',
    restriction: 'PUBLIC', supportMode: 'none', capacityKb: 512000.0, expireAt: null, info: null, options: null,
    theme: { primary_color: '#334455', secondary_color: '#eeeeee', text_color: '#111111', theme: 'studio' },
    currencies: ['GBP'], countries: ['GB'], remoteCreatedAt: null, remoteUpdatedAt: '2026-12-10T08:00:00Z', lastSyncedAt: SYNCED_AT,
  },
};

const CUSTOM_CODES = {
  910001: {
    head: '<meta name="theme-color" content="#2f4f3a">',
    bodyStart: null,
    bodyEnd: '<script src="https://stats.copperleaf-tea.example/count.js" defer></script>',
    remoteUpdatedAt: '2026-11-02T12:00:00Z',
  },
};

// The tea house has synced custom codes; the ceramics studio has not yet,
// so its theme cannot be saved; the cycle works has no settings stored.
const CUSTOM_CODES_SYNCED = { 910001: true, 910002: false };

export function demoShopSettings(shopId) {
  const id = String(shopId);
  return {
    accountId: 'demo',
    shopId: id,
    settings: SETTINGS[id] ? structuredClone(SETTINGS[id]) : null,
    customCode: CUSTOM_CODES[id] ? { ...CUSTOM_CODES[id] } : null,
    customCodeSynced: CUSTOM_CODES_SYNCED[id] ?? false,
  };
}

// The stored shop records, as the canonical record read answers them.
const SHOP_DOCUMENTS = {
  910001: {
    id: 910001, user_id: 21, name: 'copperleaf', title: 'Copperleaf Tea House', email: 'hello@copperleaf-tea.example',
    phone: '+47 555 01 234', currency: 'EUR', timezone: 'Europe/Oslo', order_last_id: 1048,
    socials: [{ network: 'instagram', url: 'https://instagram.example/copperleaf' }],
    menus: { HEADER: [{ title: 'Teas', link: '/teas' }, { title: 'Teaware', link: '/teaware' }], FOOTER: [{ title: 'Contact', link: '/contact' }] },
  },
  910002: { id: 910002, user_id: 21, name: 'northwind', title: 'Northwind Ceramics', currency: 'GBP' },
};

export function demoShopDocuments(shopId) {
  const doc = SHOP_DOCUMENTS[String(shopId)];
  return { items: doc ? [structuredClone(doc)] : [], total: doc ? 1 : 0, unopened: 0 };
}

const domain = (id, shopId, name, more = {}) => ({
  id, shopId, domain: name, home: null, isPrimary: false, isEnabled: true, isApproved: true, isIndexed: true,
  usesHttps: true, isExternallyHosted: false, hasSsl: true, usesSslProxy: false, sslProxyState: null,
  expiresAt: '2027-03-01T00:00:00Z', checkedAt: '2026-12-15T06:00:00Z', issuedAt: '2026-03-01T00:00:00Z',
  createdAt: '2023-04-02T10:00:00Z', updatedAt: '2026-12-15T06:00:00Z', ...more,
});

const DOMAINS = {
  910001: [
    domain('3301', '910001', 'copperleaf-tea.example', { isPrimary: true, home: 'home' }),
    domain('3302', '910001', 'shop.copperleaf-tea.example', { isIndexed: false, hasSsl: false, usesHttps: false, expiresAt: null, issuedAt: null }),
  ],
};

export function demoShopDomains(shopId) {
  const id = String(shopId);
  const items = DOMAINS[id];
  if (!items) {
    return { accountId: 'demo', shopId: id, manifestState: 'supported', state: 'unsynced', items: null, total: null, unopened: 0, checkpoint: null };
  }
  return {
    accountId: 'demo', shopId: id, manifestState: 'supported', state: 'ready', items: structuredClone(items),
    total: items.length, unopened: 0, checkpoint: '2026-12-17T09:30:00Z',
  };
}

const FONTS = {
  910001: {
    fonts: [
      {
        createdAt: '2025-01-10T09:00:00Z', fallback: 'serif', family: 'Lora', id: '8101', name: 'Lora', shopId: '910001', updatedAt: null,
        faces: [
          { sources: [{ format: 'woff2', id: '81011', mimeType: 'font/woff2', originalName: 'Lora-Regular.woff2', size: 48211, url: 'https://files.example/fonts/lora-400.woff2' }], style: 'normal', weight: 400 },
          { sources: [{ format: 'woff2', id: '81012', mimeType: 'font/woff2', originalName: 'Lora-Bold.woff2', size: 50102, url: 'https://files.example/fonts/lora-700.woff2' }], style: 'normal', weight: 700 },
        ],
      },
      {
        createdAt: '2025-02-01T09:00:00Z', fallback: 'sans-serif', family: 'Atkinson Hyperlegible', id: '8102', name: 'Atkinson', shopId: '910001', updatedAt: null,
        faces: [{ sources: [], style: 'italic', weight: 400 }],
      },
    ],
    quota: { canAdd: true, limit: 10, maxFileSize: 2097152, remaining: 8, used: 2 },
  },
};

const FETCHED_AT = '2026-12-17T09:31:00.000Z';

export function demoFontCatalogue(shopId) {
  const id = String(shopId);
  const value = FONTS[id] ? structuredClone(FONTS[id]) : null;
  return { accountId: 'demo', shopId: id, value, fetchedAt: value ? FETCHED_AT : null };
}

// 23 verification files of the tea house, so they take two pages of 20.
const VERIFICATIONS = {
  910001: Array.from({ length: 23 }, (_, i) => ({
    createdAt: '2026-10-01T08:00:00Z',
    domain: i % 2 === 0 ? 'copperleaf-tea.example' : null,
    domainId: i % 2 === 0 ? '3301' : null,
    file: i === 0 ? 'apple-developer-merchantid-domain-association' : `google${String(5100 + i)}.html`,
    folder: i === 0 ? '.well-known' : null,
    id: String(7001 + i),
    shopId: '910001',
    updatedAt: null,
  })),
};

export function demoVerificationFilesPage(shopId, { limit = 20, offset = 0, search = '' } = {}) {
  const id = String(shopId);
  const all = VERIFICATIONS[id];
  if (!all) return { accountId: 'demo', shopId: id, value: null, fetchedAt: null };
  const terms = search.toLowerCase();
  const matching = terms ? all.filter((f) => `${f.file} ${f.domain ?? ''}`.toLowerCase().includes(terms)) : all;
  return {
    accountId: 'demo',
    shopId: id,
    value: { items: structuredClone(matching.slice(offset, offset + limit)), limit, offset, search, total: matching.length },
    fetchedAt: FETCHED_AT,
  };
}

const states = (over = {}) => ({ email: 'known', level: 'known', name: 'known', override: 'known', updatedAt: 'known', userId: 'known', ...over });
const member = (id, userId, name, email, level, override = null, more = {}) => ({
  id, userId, name, email, level, override, updatedAt: '2026-12-01T10:00:00Z', fieldStates: states(), ...more,
});

const STAFF = {
  910001: {
    viewerUserId: '21', ownerUserId: '21', revision: '4', refreshedAt: '2026-12-17T09:32:00.000Z', visibility: 'full',
    staffCount: 4, complete: true, unopened: 0, invalid: 0, canManage: true,
    members: [
      member('5501', '21', 'Demo Merchant', 'merchant@example.com', 'ADMIN'),
      member('5502', '22', 'Ana Ferreira', 'ana@example.com', 'OFFICER', { 'ORDERS-WRITE': true, 'PRODUCTS-WRITE': false }),
      member('5503', '23', 'Jonas Weber', 'jonas@example.com', 'EMPLOYEE', { 'CUSTOMERS-WRITE': true }),
      member('5504', '24', null, 'mei@example.com', 'CONTENT', null, { name: undefined, fieldStates: states({ name: 'invalid' }) }),
    ],
    invites: [
      {
        id: '6601', name: null, email: 'lena@example.com', level: 'VIEWER', override: null, updatedAt: '2026-12-16T08:00:00Z',
        fieldStates: states({ userId: 'missing' }),
      },
    ],
  },
  // The ceramics studio's account sees only its own entry.
  910002: {
    viewerUserId: '21', ownerUserId: null, revision: '2', refreshedAt: '2026-12-15T14:00:00.000Z', visibility: 'self',
    staffCount: null, complete: true, unopened: 0, invalid: 0, canManage: null,
    members: [member('5601', '21', 'Demo Merchant', 'merchant@example.com', 'EMPLOYEE', null, { fieldStates: states({ override: 'missing' }), override: undefined })],
    invites: [],
  },
};

export function demoStaffManagement(shopId) {
  const id = String(shopId);
  const kept = STAFF[id];
  const base = { accountId: 'demo', shopId: id };
  if (!kept) {
    return {
      ...base, viewerUserId: '21', ownerUserId: null, revision: null, refreshedAt: null, visibility: 'unknown', staffCount: null,
      complete: false, unopened: 0, invalid: 0, canManage: null, members: [], invites: [],
    };
  }
  // Left-out fields are absent from the answer, as the native one writes them.
  return JSON.parse(JSON.stringify({ ...base, ...kept }));
}
