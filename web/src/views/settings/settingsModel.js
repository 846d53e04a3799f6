// The Settings view's sub-sections over the stored shop: what each shows of
// the settings row and the stored shop record, the changes it offers through
// the operation form, and the rules of the theme editor, which sends the
// shop-wide custom code with every theme save.

export const NOT_SET = 'Not set';
export const DESKTOP_ONLY = 'This action is available only in the desktop application.';

const yesNo = (value) => (value === true ? 'Yes' : value === false ? 'No' : NOT_SET);
const text = (value) => (value === null || value === undefined || value === '' ? NOT_SET : String(value));
const list = (value) => (Array.isArray(value) && value.length > 0 ? value.join(', ') : NOT_SET);
// A stored document as a merchant reads it: each leaf as "path: value",
// nested names joined by spaces, lists by commas, pairs by " · ".
function leaves(value, path, out) {
  if (value === null || value === undefined || value === '') return out;
  if (Array.isArray(value)) {
    if (value.every((v) => v === null || typeof v !== 'object')) {
      const items = value.filter((v) => v !== null && v !== undefined && v !== '').map(String);
      if (items.length > 0) out.push(path ? `${path}: ${items.join(', ')}` : items.join(', '));
      return out;
    }
    value.forEach((v, i) => leaves(v, path ? `${path} ${i + 1}` : String(i + 1), out));
    return out;
  }
  if (typeof value === 'object') {
    for (const [key, v] of Object.entries(value)) leaves(v, path ? `${path} ${key}` : key, out);
    return out;
  }
  const shown = typeof value === 'boolean' ? yesNo(value) : String(value);
  out.push(path ? `${path}: ${shown}` : shown);
  return out;
}
export function documentText(value) {
  const parts = leaves(value, '', []);
  return parts.length > 0 ? parts.join(' · ') : NOT_SET;
}
const json = documentText;

// A whole number of kilobytes as the screen says it.
export function capacityText(kb) {
  if (typeof kb !== 'number' || !Number.isFinite(kb)) return NOT_SET;
  if (kb >= 1024 * 1024) return `${(kb / (1024 * 1024)).toFixed(kb % (1024 * 1024) === 0 ? 0 : 1)} GB`;
  if (kb >= 1024) return `${(kb / 1024).toFixed(kb % 1024 === 0 ? 0 : 1)} MB`;
  return `${kb} KB`;
}

// A stored option: the options object is keyed by option code.
const option = (settings, code) => settings?.options?.[code] ?? null;

function optionText(value) {
  if (value === null || value === undefined) return NOT_SET;
  if (typeof value === 'boolean') return yesNo(value);
  if (Array.isArray(value)) return list(value);
  if (typeof value === 'object') return json(value);
  return String(value);
}

const fact = (key, label, value) => ({ key, label, text: value });

// Changes offered by a sub-section. `read` marks an operation that only
// reads from Quorvane: its answer is shown rather than synced. `resource`
// names what a change alters, synced after it; `initial` prefills the form
// from what is stored.
const write = (id, label, operation, more = {}) => ({ id, label, operation, ...more });

const shopEditInitial = ({ settings, shop }) => ({
  name: settings?.name, title: settings?.title, description: settings?.description, language: settings?.language,
  domain: settings?.domain, email: shop?.email, phone: shop?.phone, currency: shop?.currency, timezone: shop?.timezone,
});

const MODELS = ['NORMAL', 'MARKETPLACE', 'DROPSHIPPING', 'WHOLESALE'];

export const SETTINGS_SECTIONS = {
  general: {
    facts: ({ settings, shop }) => [
      fact('name', 'Name', text(settings?.name)),
      fact('title', 'Title', text(settings?.title)),
      fact('description', 'Description', text(settings?.description)),
      fact('email', 'E-mail', text(shop?.email)),
      fact('phone', 'Phone', text(shop?.phone)),
      fact('active', 'Open', yesNo(settings?.isActive)),
      fact('official', 'Official shop', yesNo(settings?.isOfficial)),
      fact('model', 'Business model', text(settings?.businessModel)),
      fact('support', 'Support mode', text(settings?.supportMode)),
      fact('info', 'Shop information', json(settings?.info)),
    ],
    writes: [
      write('edit', 'Edit shop details', 'shop.edit', { resource: 'shop', initial: shopEditInitial }),
      write('info', 'Edit shop information', 'shop.info.edit', { resource: 'shop', initial: ({ settings }) => ({ info: settings?.info }) }),
      write('model', 'Change business model', 'shop.business_model.set', {
        resource: 'shop',
        initial: ({ settings }) => ({ model: MODELS.find((m) => m === String(settings?.businessModel ?? '').toUpperCase()) }),
      }),
      write('support', 'Change support mode', 'shop.support_mode.edit', { resource: 'shop' }),
      write('icon', 'Upload shop icon', 'shop.image.icon', { resource: 'shop', upload: true }),
      write('logo', 'Upload logo', 'shop.image.logo', { resource: 'shop', upload: true }),
      write('favicon', 'Upload favicon', 'shop.image.fav', { resource: 'shop', upload: true }),
    ],
  },
  storefront: {
    facts: ({ settings }) => [
      fact('theme', 'Theme', text(settings?.theme?.theme ?? settings?.theme?.name)),
      fact('primary', 'Primary colour', text(settings?.theme?.primary_color)),
      fact('secondary', 'Secondary colour', text(settings?.theme?.secondary_color)),
      fact('text', 'Text colour', text(settings?.theme?.text_color)),
      fact('font', 'Font', text(settings?.theme?.font)),
      fact('home', 'Home page', text(settings?.home)),
    ],
    writes: [
      write('layout', 'Change layout', 'shop.layout.set', { resource: 'shop' }),
      write('seo', 'Preview search result', 'shop.seo.preview', { read: true }),
    ],
  },
  domains: {
    facts: ({ settings }) => [fact('domain', 'Shop address', text(settings?.domain)), fact('home', 'Home page', text(settings?.home))],
    writes: [
      write('add', 'Add domain', 'shop.domain.add', { resource: 'domains' }),
      write('home', 'Set home page', 'shop.home.set', { resource: 'shop' }),
    ],
  },
  menus: {
    facts: ({ shop }) => [
      fact('header', 'Header menu', json(shop?.menus?.HEADER ?? null)),
      fact('footer', 'Footer menu', json(shop?.menus?.FOOTER ?? null)),
      fact('socials', 'Social links', json(shop?.socials ?? null)),
    ],
    writes: [
      write('read', 'Read a menu', 'shop.menu.read', { read: true }),
      write('save', 'Save a menu', 'shop.menu.save', { resource: 'menus' }),
      write('translate', 'Translate a menu', 'shop.menu.translate', { resource: 'menus' }),
      write('footer', 'Set a footer section', 'shop.footer.section.set', { resource: 'shop' }),
      write('social', 'Set a social link', 'shop.social.set', { resource: 'socials' }),
      write('social-delete', 'Remove a social link', 'shop.social.delete', { resource: 'socials' }),
    ],
  },
  locale: {
    facts: ({ settings }) => [
      fact('language', 'Language', text(settings?.language)),
      fact('currencies', 'Currencies', list(settings?.currencies)),
      fact('countries', 'Selling countries', list(settings?.countries)),
    ],
    writes: [
      write('language-add', 'Add a language', 'shop.language.add', { resource: 'shop' }),
      write('language-delete', 'Remove a language', 'shop.language.delete', { resource: 'shop' }),
      write('countries', 'Set selling countries', 'shop.countries.set', { resource: 'shop', initial: ({ settings }) => ({ countries: settings?.countries }) }),
      write('pack-read', 'Read a language pack', 'shop.language.pack.read', { read: true }),
      write('pack-save', 'Save a language pack', 'shop.language.pack.save', { resource: 'shop' }),
    ],
  },
  messaging: {
    facts: () => [],
    writes: [
      write('email-service', 'Set the e-mail service', 'shop.email.service.set', { resource: 'mail-service' }),
      write('email-template', 'Save an e-mail template', 'shop.email.template.save', { resource: 'mail-templates' }),
      write('email-test', 'Send a test e-mail', 'shop.email.service.test', { read: true }),
      write('sms-service', 'Set the SMS service', 'shop.sms.service.set', { resource: 'sms-service' }),
      write('sms-template', 'Add an SMS template', 'shop.sms.template.create', { resource: 'sms-templates' }),
      write('notification', 'Connect a notification channel', 'shop.notification.connect', { resource: 'notification-channels' }),
      write('notification-test', 'Test a notification channel', 'shop.notification.test', { read: true }),
    ],
  },
  access: {
    facts: ({ settings }) => [
      fact('restriction', 'Storefront access', text(settings?.restriction)),
      fact('login', 'Sign-in methods', optionText(option(settings, 'login'))),
      fact('gdpr', 'Privacy notice', optionText(option(settings, 'gdpr'))),
    ],
    writes: [
      write('restriction', 'Change storefront access', 'shop.restriction.set', { resource: 'shop' }),
      write('login', 'Change sign-in methods', 'shop.option.login', { resource: 'shop' }),
      write('gdpr', 'Change the privacy notice', 'shop.option.gdpr', { resource: 'shop' }),
      write('temporary', 'Create temporary access', 'shop.temporary-access', { read: true }),
    ],
  },
  team: {
    facts: () => [],
    writes: [
      write('roles', 'List roles', 'shop.role.list', { read: true }),
      write('role-add', 'Add a role', 'shop.role.add'),
      write('role-delete', 'Delete a role', 'shop.role.delete'),
      write('clients', 'List API clients', 'shop.client.list', { read: true }),
      write('client-create', 'Create an API client', 'shop.client.create'),
      write('client-update', 'Change an API client', 'shop.client.update'),
      write('client-delete', 'Delete an API client', 'shop.client.delete'),
    ],
  },
  advanced: {
    facts: ({ settings, shop }) => [
      fact('license', 'Licence', text(settings?.license)),
      fact('capacity', 'Storage quota', capacityText(settings?.capacityKb)),
      fact('expire', 'Licence ends', text(settings?.expireAt)),
      fact('order-last-id', 'Last order number', text(shop?.order_last_id)),
    ],
    writes: [
      write('order-last-id-read', 'Read the last order number', 'shop.order-last-id.read', { read: true }),
      write('order-last-id', 'Set the last order number', 'shop.order-last-id.set', { resource: 'shop' }),
      write('quota', 'Read the quota', 'shop.quota.read', { read: true }),
      write('plugin', 'Set an app', 'shop.plugin.set', { resource: 'shop' }),
      write('license', 'Repair the licence', 'shop.license.fix', { resource: 'shop' }),
      write('ownership', 'Transfer ownership', 'shop.ownership.transfer', { danger: true }),
      write('delete', 'Delete this shop', 'shop.delete', { danger: true }),
    ],
  },
};

// ------------------------------------------------------------ theme editor

export const THEME_COLOURS = [
  { key: 'primary_color', label: 'Primary colour', required: true },
  { key: 'secondary_color', label: 'Secondary colour', required: true },
  { key: 'text_color', label: 'Text colour', required: true },
  { key: 'accent', label: 'Accent colour', required: false },
];
export const CUSTOM_CODE_PARTS = [
  { key: 'head', stored: 'head', label: 'Code in the page head' },
  { key: 'body_start', stored: 'bodyStart', label: 'Code at the start of the body' },
  { key: 'body_end', stored: 'bodyEnd', label: 'Code at the end of the body' },
];
// The platform keeps each part of the custom code to this many characters.
export const CUSTOM_CODE_MAX = 10000;

export const THEME_UNSYNCED =
  'Custom codes have not been synced to this device yet. A theme save also saves the shop-wide custom code, so sync custom codes first.';

// The editor's starting draft: the stored theme and the stored shop-wide
// custom code (empty where none is stored).
export function themeDraft(read) {
  const theme = read?.settings?.theme ?? {};
  const draft = { theme: String(theme.theme ?? theme.name ?? ''), font: String(theme.font ?? '') };
  for (const colour of THEME_COLOURS) draft[colour.key] = String(theme[colour.key] ?? '');
  for (const part of CUSTOM_CODE_PARTS) draft[part.key] = read?.customCode?.[part.stored] ?? '';
  return draft;
}

const CSS_COLOUR = /^(#[0-9a-fA-F]{3,8}|[a-zA-Z]+|(rgb|rgba|hsl|hsla)\([0-9.,%\s]+\))$/;

// Checks the draft; returns { errors, body }. The three parts of the custom
// code are always in the body, empty ones included, since the platform's
// theme save replaces the shop-wide code with what it is sent.
export function themeRequestBody(draft) {
  const errors = {};
  const body = {};
  const name = (draft.theme ?? '').trim();
  if (!name) errors.theme = 'Theme is required.';
  else if (name.length > 64) errors.theme = 'Theme has at most 64 characters.';
  else body.theme = name;
  for (const colour of THEME_COLOURS) {
    const value = (draft[colour.key] ?? '').trim();
    if (!value) {
      if (colour.required) errors[colour.key] = `${colour.label} is required.`;
      continue;
    }
    if (!CSS_COLOUR.test(value) || (colour.key === 'accent' && !/^#[0-9a-fA-F]{3,8}$/.test(value))) {
      errors[colour.key] = `${colour.label} must be a colour such as #1a2b3c.`;
    } else {
      body[colour.key] = value;
    }
  }
  const font = (draft.font ?? '').trim();
  if (font.length > 64) errors.font = 'Font has at most 64 characters.';
  else if (font) body.font = font;
  for (const part of CUSTOM_CODE_PARTS) {
    const value = draft[part.key] ?? '';
    if (value.length > CUSTOM_CODE_MAX) errors[part.key] = `${part.label} has at most ${CUSTOM_CODE_MAX} characters.`;
    else body[part.key] = value;
  }
  return { errors, body };
}

// Why the theme cannot be saved now, or null.
export function themeRefusal(read) {
  if (!read) return 'The shop settings have not been read yet.';
  if (read.customCodeSynced !== true) return THEME_UNSYNCED;
  if (!read.settings) return 'The shop is not stored on this device yet. Sync the shop first.';
  return null;
}

// ------------------------------------------------------------ kept copies

// Texts of a copy pulled from Quorvane on demand (fonts, verification files).
export function fetchedText(fetchedAt, noun) {
  if (!fetchedAt) return `The ${noun} have not been pulled from Quorvane yet.`;
  const at = Date.parse(fetchedAt);
  const when = Number.isFinite(at) ? new Date(at).toISOString().replace('T', ' ').slice(0, 16) : fetchedAt;
  return `Pulled ${when} UTC`;
}

// A cache-only read fails with sync_not_configured while nothing was ever
// kept for the account (there is no key to open a copy with yet): that is
// a copy not pulled yet, not a failure.
export function isNotFetched(reason) {
  return reason?.code === 'sync_not_configured';
}

export function fontFaces(font) {
  const faces = Array.isArray(font?.faces) ? font.faces : [];
  if (faces.length === 0) return 'No faces uploaded';
  return faces.map((face) => `${face.weight} ${face.style}`).join(', ');
}

export function quotaText(quota) {
  if (!quota) return null;
  return `${quota.used} of ${quota.limit} fonts used · ${quota.canAdd ? 'more can be added' : 'no more can be added'}`;
}

export function verificationPath(file) {
  return [file.folder, file.file].filter(Boolean).join('/');
}

export const VERIFICATION_PAGE_SIZE = 20;

// ------------------------------------------------------------ domains

export const DOMAIN_STATES = {
  unsynced: 'The shop domains are not stored on this device yet.',
  incomplete: 'The stored shop domains are incomplete. Sync them again.',
  unopened: 'Some stored domains could not be opened on this device. Sync them again.',
  unsupported: 'Quorvane does not offer this shop\u2019s domains for sync.',
  'manifest-unconfirmed': 'The list of what this shop can sync has not been confirmed yet. Sync the shop first.',
};

export function domainFlags(d) {
  const flags = [];
  if (d.isPrimary) flags.push('Primary');
  flags.push(d.isEnabled ? 'Enabled' : 'Disabled');
  if (!d.isApproved) flags.push('Not approved');
  flags.push(d.isIndexed ? 'Indexed' : 'Not indexed');
  flags.push(d.hasSsl ? `SSL${d.expiresAt ? ` until ${d.expiresAt.slice(0, 10)}` : ''}` : 'No SSL');
  if (d.isExternallyHosted) flags.push('Hosted elsewhere');
  return flags;
}

export const DOMAIN_WRITES = [
  write('check', 'Check', 'shop.domain.check', { resource: 'domains', path: (d) => ({ domain: d.domain }) }),
  write('check-ssl', 'Check SSL', 'shop.domain.check-ssl', { resource: 'domains', path: (d) => ({ domain: d.domain }) }),
  write('flag', 'Change a flag', 'shop.domain.flag', { resource: 'domains', path: (d) => ({ domain: d.domain }) }),
  write('home', 'Use as home', 'shop.home.domain.set', { resource: 'shop', path: (d) => ({ domain_id: d.id }) }),
  write('delete', 'Remove', 'shop.domain.delete', { resource: 'domains', path: (d) => ({ domain: d.domain }) }),
];

export const FONT_DELETE = write('font-delete', 'Delete font', 'shop.font.delete', { path: (f) => ({ font_id: f.id }) });
export const VERIFICATION_DELETE = write('verification-delete', 'Delete', 'shop.verification.delete', {
  path: (f) => ({ verification_id: f.id }),
});

export const REFRESH_TEXTS = Object.freeze({
  syncing: 'Sent. Syncing the change…',
  done: 'Saved and synced.',
  failed: 'Sent, but the sync after it did not complete.',
});
