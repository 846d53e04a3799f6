// The Content view's model: what each content list shows, how its stored
// rows read as table rows and facts, which writes it offers and which sync
// resource a write refreshes. Kept apart from the components so it can be
// checked without a browser.
import { formatDate } from '../../frame/format.js';
import { plainText as htmlPlainText } from './htmlText.js';

export const FORBIDDEN_TEXT = 'This account cannot read one or more requested resources for the selected shop.';

const PROFILE_TYPES = {
  terms: 'Terms of service',
  privacy: 'Privacy policy',
  'about-us': 'About us',
  'contact-us': 'Contact us',
};
// The legal pages a shop can publish, in the order the list offers them.
export const PROFILE_TYPE_ORDER = ['terms', 'privacy', 'about-us', 'contact-us'];

export function profileTypeLabel(type) {
  if (typeof type !== 'string' || type.trim() === '') return 'Untitled profile';
  return PROFILE_TYPES[type] ?? type;
}

const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);
const count = (value) => (Number.isFinite(value) && value > 0 ? value : 0);
const published = (flag) => (flag ? 'Published' : 'Draft');
const publishedTone = (flag) => (flag ? 'success' : 'neutral');

// A page element's tags are stored as the JSON text the platform sent; a
// text that is not a list of names shows no tags rather than failing.
export function elementTags(tagsJson) {
  if (typeof tagsJson !== 'string' || tagsJson.trim() === '') return [];
  try {
    const parsed = JSON.parse(tagsJson);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((t) => typeof t === 'string' || typeof t === 'number').map(String).filter((t) => t.trim() !== '');
  } catch {
    return [];
  }
}

// The first non-empty line of a long text, cut to `max` characters, for a
// table cell.
export function firstLine(value, max = 90) {
  if (typeof value !== 'string') return '';
  const line = value.split(/\r?\n/).map((l) => l.trim()).find((l) => l !== '') ?? '';
  return line.length > max ? `${line.slice(0, max - 1)}…` : line;
}

// A legal text usually starts with its own title; the list shows what
// follows it.
export function withoutHeading(body, heading) {
  if (typeof body !== 'string') return '';
  const lines = body.split(/\r?\n/);
  const first = lines.findIndex((l) => l.trim() !== '');
  if (first >= 0 && lines[first].trim().toLowerCase() === String(heading).trim().toLowerCase()) lines.splice(first, 1);
  return lines.join('\n');
}

// What a row is called wherever it is named on its own.
export function rowTitle(kind, row) {
  switch (kind) {
    case 'pages': return text(row.title) ?? text(row.name) ?? `Page ${row.id}`;
    case 'page-elements': return text(row.title) ?? `Section ${row.id}`;
    case 'popups': return text(row.title) ?? `Popup ${row.id}`;
    case 'menus': return text(row.menuType) ?? `Menu ${row.id}`;
    case 'blog-categories': return text(row.category) ?? `Category ${row.id}`;
    case 'shop-profiles': return profileTypeLabel(row.profileType);
    case 'blogs': return text(row.title) ?? `Article ${row.id}`;
    default: return `#${row.id}`;
  }
}

const updated = { key: 'updated', label: 'Updated', value: (r) => formatDate(r.remoteUpdatedAt) };

// The sub-sections drawn as lists, by kind. `resource` is the sync resource
// the kind is mirrored from (and refreshed by after a write).
export const CONTENT_LISTS = {
  pages: {
    noun: 'page', plural: 'landing pages', resource: 'pages',
    search: (r) => [r.title, r.name, r.description, r.id],
    columns: [
      { key: 'title', label: 'Page', value: (r) => rowTitle('pages', r) },
      { key: 'name', label: 'Address', value: (r) => (text(r.name) ? `/${r.name}` : '—') },
      { key: 'state', label: 'Status', value: (r) => published(r.isPublished), badge: (r) => publishedTone(r.isPublished) },
      { key: 'visits', label: 'Visits', numeric: true, value: (r) => count(r.visits) },
      updated,
    ],
  },
  'page-elements': {
    noun: 'section', plural: 'sections', resource: 'page-elements',
    search: (r) => [r.title, r.sectionText, ...elementTags(r.tagsJson), r.id],
    columns: [
      { key: 'title', label: 'Section', value: (r) => rowTitle('page-elements', r) },
      { key: 'tags', label: 'Tags', value: (r) => elementTags(r.tagsJson).join(', ') || '—' },
      { key: 'state', label: 'Status', value: (r) => published(r.isPublished), badge: (r) => publishedTone(r.isPublished) },
      updated,
    ],
  },
  'shop-profiles': {
    noun: 'legal page', plural: 'legal pages', resource: 'shop-profiles',
    search: (r) => [profileTypeLabel(r.profileType), r.profileType, r.body, r.id],
    columns: [
      { key: 'type', label: 'Page', value: (r) => rowTitle('shop-profiles', r) },
      { key: 'body', label: 'Begins with', value: (r) => firstLine(withoutHeading(r.body, profileTypeLabel(r.profileType))) || 'Empty' },
      updated,
    ],
  },
  popups: {
    noun: 'popup', plural: 'popups', resource: 'popups',
    search: (r) => [r.title, r.positionCode, r.id],
    columns: [
      { key: 'title', label: 'Popup', value: (r) => rowTitle('popups', r) },
      { key: 'state', label: 'Status', value: (r) => published(r.isPublished), badge: (r) => publishedTone(r.isPublished) },
      { key: 'position', label: 'Position', value: (r) => text(r.positionCode) ?? '—' },
      { key: 'delay', label: 'Delay', numeric: true, value: (r) => `${count(r.delaySeconds)} s` },
      { key: 'visits', label: 'Visits', numeric: true, value: (r) => count(r.visitCount) },
    ],
  },
  'blog-categories': {
    noun: 'category', plural: 'blog categories', resource: 'blog-categories',
    search: (r) => [r.category, r.description, r.id],
    columns: [
      { key: 'category', label: 'Category', value: (r) => rowTitle('blog-categories', r) },
      { key: 'description', label: 'Description', value: (r) => firstLine(r.description, 70) || '—' },
      { key: 'featured', label: 'Featured', value: (r) => (r.isFeatured ? 'Featured' : 'No'), badge: (r) => (r.isFeatured ? 'accent' : 'neutral') },
      { key: 'articles', label: 'Articles', numeric: true, value: (r) => count(r.articleCount) },
      { key: 'visits', label: 'Visits', numeric: true, value: (r) => count(r.visits) },
    ],
  },
  menus: {
    noun: 'menu', plural: 'menus', resource: 'menus',
    search: (r) => [r.menuType, r.id],
    columns: [
      { key: 'menu', label: 'Menu', value: (r) => rowTitle('menus', r) },
      { key: 'state', label: 'Status', value: (r) => (r.isEnabled ? 'Enabled' : 'Off'), badge: (r) => (r.isEnabled ? 'success' : 'neutral') },
      updated,
    ],
  },
};

// Rows whose searchable texts hold every word of the search, ignoring case.
export function filterRows(kind, rows, search) {
  const words = String(search ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return rows;
  const list = CONTENT_LISTS[kind];
  return rows.filter((row) => {
    const hay = list.search(row).filter((v) => v != null).map(String).join('\n').toLowerCase();
    return words.every((word) => hay.includes(word));
  });
}

// "12 pages", "3 of 12 landing pages".
export function countText(kind, shown, total) {
  const plural = CONTENT_LISTS[kind]?.plural ?? 'records';
  return shown === total ? `${total} ${plural}` : `${shown} of ${total} ${plural}`;
}

const yesNo = (flag) => (flag ? 'Yes' : 'No');
const orDash = (value) => text(value) ?? '—';

// The facts of a selected row, as [label, value] pairs.
export function rowFacts(kind, row) {
  const common = [['Updated on Quorvane', formatDate(row.remoteUpdatedAt, { time: true })], ['Stored on this device', formatDate(row.lastSyncedAt, { time: true })]];
  switch (kind) {
    case 'pages':
      return [
        ['ID', row.id], ['Address', text(row.name) ? `/${row.name}` : '—'], ['Title', orDash(row.title)],
        ['Description', orDash(row.description)], ['Status', published(row.isPublished)],
        ['Direction', orDash(row.direction)], ['Colour', orDash(row.color)], ['Cover image', orDash(row.imageReference)],
        ['Visits', String(count(row.visits))], ['Content stored', yesNo(row.contentAvailable)], ...common,
      ];
    case 'page-elements':
      return [
        ['ID', row.id], ['Title', orDash(row.title)], ['Tags', elementTags(row.tagsJson).join(', ') || '—'],
        ['Status', published(row.isPublished)], ['Image', orDash(row.imageReference)], ...common,
      ];
    case 'shop-profiles':
      return [['ID', row.id], ['Type', orDash(row.profileType)], ['Length', `${(row.body ?? '').length} characters`], ...common];
    case 'popups':
      return [
        ['ID', row.id], ['Title', orDash(row.title)], ['Status', published(row.isPublished)],
        ['Position', orDash(row.positionCode)], ['Delay', `${count(row.delaySeconds)} s`],
        ['Shows again', yesNo(row.isRepeatable)], ['Visits', String(count(row.visitCount))],
        ['Image', orDash(row.imageReference)], ...common,
      ];
    case 'blog-categories':
      return [
        ['ID', row.id], ['Category', orDash(row.category)], ['Description', orDash(row.description)],
        ['Featured', yesNo(row.isFeatured)], ['Articles', String(count(row.articleCount))],
        ['Visits', String(count(row.visits))], ['Icon', orDash(row.iconReference)], ...common,
      ];
    case 'menus':
      return [['ID', row.id], ['Menu', orDash(row.menuType)], ['Enabled', yesNo(row.isEnabled)], ...common];
    default:
      return [['ID', row.id], ...common];
  }
}

// The state of one list for the screen: rows to show, or why there are none.
// `read` is what the last read left: { items, error, forbidden, loaded }.
// `syncedResources` are the resources the sync snapshot reports complete.
export function listState(read, { resource, syncedResources = null, native = true }) {
  const items = Array.isArray(read?.items) ? read.items : [];
  if (read?.forbidden) return { kind: 'forbidden', items: [] };
  if (items.length > 0) return { kind: 'rows', items };
  if (read?.error) return { kind: 'error', items: [] };
  if (!read?.loaded) return { kind: 'loading', items: [] };
  // A native list that was never synced says so rather than "no pages".
  if (native && Array.isArray(syncedResources) && !syncedResources.includes(resource)) return { kind: 'unsynced', items: [] };
  return { kind: 'empty', items: [] };
}

// Resources the snapshot shows as refused to this account.
export function forbiddenIn(snapshot, resources) {
  const rows = Array.isArray(snapshot?.resources) ? snapshot.resources : [];
  return rows.filter((r) => resources.includes(r?.resource) && r?.errorCode === 'sync_forbidden').map((r) => r.resource);
}

// Resources the snapshot shows as synced (or null when there is no
// snapshot, so no claim is made).
export function syncedIn(snapshot) {
  const rows = Array.isArray(snapshot?.resources) ? snapshot.resources : null;
  if (!rows) return null;
  return rows.filter((r) => r?.phase === 'complete').map((r) => r.resource);
}

// ---------------------------------------------------------------- writes

// Writes offered per kind. `initial(row)` fills the form; `list` writes are
// offered above the list (they make a new record), the others on a
// selected row. `upload` writes send a file through the upload command.
export const CONTENT_WRITES = {
  pages: [
    { id: 'create', label: 'New page', operation: 'page.create', list: true, initial: () => ({ published: false, direction: 'auto', content: { sections: [] } }) },
    {
      id: 'update', label: 'Edit page settings', operation: 'page.update',
      initial: (r) => ({ page_id: r.id, title: r.title, name: r.name, description: r.description, published: r.isPublished, direction: r.direction, color: r.color }),
    },
    { id: 'cover', label: 'Upload cover image', operation: 'page.cover.upload', upload: true, params: (r) => ({ page_id: r.id }) },
    { id: 'content-image', label: 'Upload content image', operation: 'page.content-image.upload', upload: true, params: (r) => ({ page_id: r.id }) },
    { id: 'content-video', label: 'Upload content video', operation: 'page.content-video.upload', upload: true, params: (r) => ({ page_id: r.id }) },
    { id: 'add-section', label: 'Add a section to this page', operation: 'page.element.add', resources: ['page-elements', 'pages'], initial: (r) => ({ page_id: r.id }) },
    { id: 'delete', label: 'Delete page', operation: 'page.delete', danger: true, initial: (r) => ({ page_id: r.id }) },
  ],
  'page-elements': [
    { id: 'update', label: 'Edit section', operation: 'page.element.edit', initial: (r) => ({ element_id: r.id, name: r.title }) },
    { id: 'image', label: 'Upload section image', operation: 'page.element.image.upload', upload: true, params: (r) => ({ element_id: r.id }) },
    { id: 'delete', label: 'Delete section', operation: 'page.element.delete', danger: true, initial: (r) => ({ element_id: r.id }) },
  ],
  'shop-profiles': [
    { id: 'create', label: 'Write a legal page', operation: 'shop.profile.save', list: true, initial: () => ({}) },
    { id: 'update', label: 'Edit text', operation: 'shop.profile.save', initial: (r) => ({ type: r.profileType, body: r.body }) },
    { id: 'image', label: 'Upload image', operation: 'shop.profile.image.upload', upload: true, params: (r) => ({ type: r.profileType }) },
  ],
  popups: [
    { id: 'create', label: 'New popup', operation: 'popup.create', list: true, initial: () => ({ published: false }) },
    {
      id: 'update', label: 'Edit popup', operation: 'popup.update',
      initial: (r, doc) => ({
        popup_id: r.id, title: doc?.title ?? r.title, published: doc?.isPublished ?? r.isPublished, note: doc?.note,
        direction: doc?.direction, position: doc?.position ?? r.positionCode, transition: doc?.transition,
        delay: doc?.delay ?? r.delaySeconds, repeat: doc?.repeat ?? r.isRepeatable, interval: doc?.interval, hide: doc?.hide,
        registered: doc?.registered, purchased: doc?.purchased, sex: doc?.sex, age: doc?.age || null,
        levels: doc?.levels?.length ? doc.levels : null, countries: doc?.countries?.length ? doc.countries : null,
      }),
    },
    { id: 'cover', label: 'Upload cover image', operation: 'popup.cover.upload', upload: true, params: (r) => ({ popup_id: r.id }) },
    { id: 'content-image', label: 'Upload content image', operation: 'popup.content-image.upload', upload: true, params: (r) => ({ popup_id: r.id }) },
    { id: 'delete', label: 'Delete popup', operation: 'popup.delete', danger: true, initial: (r) => ({ popup_id: r.id }) },
  ],
  'blog-categories': [
    { id: 'create', label: 'New category', operation: 'shop.blog-category.create', list: true, initial: () => ({ star: false }) },
    {
      id: 'update', label: 'Edit category', operation: 'shop.blog-category.update',
      initial: (r) => ({ category_id: r.id, category: r.category, description: r.description ?? '', star: r.isFeatured }),
    },
    { id: 'icon', label: 'Upload icon', operation: 'shop.blog-category.icon.upload', upload: true, params: (r) => ({ category_id: r.id }) },
  ],
  menus: [
    {
      id: 'update', label: 'Save menu', operation: 'shop.menu.save',
      initial: (r, doc) => ({ menu_type: menuPathType(r.menuType), menu: Array.isArray(doc?.menu) ? doc.menu : [] }),
    },
  ],
};

// The menu a shop edits is addressed by its upper-case type.
export function menuPathType(type) {
  const upper = typeof type === 'string' ? type.trim().toUpperCase() : '';
  return upper === 'HEADER' || upper === 'FOOTER' ? upper : null;
}

// The resources a write changes: its own list's, unless it says more.
export function writeResources(kind, write) {
  return write.resources ?? [CONTENT_LISTS[kind].resource];
}

export const REFRESH_TEXTS = {
  syncing: 'Sent. Syncing the change to this device…',
  done: 'Change synced to this device.',
  failed: 'The change was sent, but syncing it to this device failed.',
};

// ---------------------------------------------------------------- documents

const MAX_OUTLINE = 200;

function blockText(block) {
  for (const key of ['title', 'heading', 'text', 'value', 'label', 'content']) {
    const value = block?.[key];
    if (typeof value === 'string' && value.trim() !== '') return value;
  }
  return null;
}

// Markup turned into the words a reader would see, for a short summary
// only: the result is always shown as text, never parsed into the page.
// Tags leave a space behind; a space before punctuation goes again.
export function plainText(markup) {
  if (typeof markup !== 'string') return '';
  return htmlPlainText(markup).replace(/ ([,.;:!?])/g, '$1');
}

// A page's stored content as an outline: one entry per section (or block)
// with its type and the first words it carries. Accepts the shapes the
// builder has used: {sections: [...]}, {blocks: [...]} or a bare list.
export function documentOutline(content) {
  let list = null;
  if (Array.isArray(content)) list = content;
  else if (content && typeof content === 'object') {
    list = Array.isArray(content.sections) ? content.sections : Array.isArray(content.blocks) ? content.blocks : null;
  }
  if (!list) return { entries: [], more: 0 };
  const entries = list.slice(0, MAX_OUTLINE).map((item, index) => {
    const type = typeof item?.type === 'string' && item.type ? item.type : typeof item?.name === 'string' ? item.name : 'section';
    const children = Array.isArray(item?.blocks) ? item.blocks : Array.isArray(item?.children) ? item.children : Array.isArray(item?.elements) ? item.elements : [];
    const own = blockText(item) ?? children.map(blockText).find(Boolean) ?? null;
    return {
      key: String(item?.id ?? index),
      type,
      summary: own ? firstLine(plainText(own), 120) : '',
      parts: children.length,
    };
  });
  return { entries, more: Math.max(0, list.length - MAX_OUTLINE) };
}

// The raw stored value as indented JSON text, cut to `max` characters so a
// large page cannot stall the inspector.
export function rawText(value, max = 20000) {
  if (value == null) return '';
  const full = typeof value === 'string' ? value : JSON.stringify(value, null, 2);
  return full.length > max ? `${full.slice(0, max)}\n… (${full.length - max} more characters)` : full;
}

export function documentStateText(state, noun) {
  if (state === 'missing') return `This ${noun} is not stored on this device. Sync the content to read it.`;
  if (state === 'unopened') return `The stored ${noun} could not be opened on this device.`;
  return null;
}

// Facts of a ready page document beyond the list row.
export function pageDocumentFacts(doc) {
  return [
    ['Images', String(doc.images?.length ?? 0)], ['Videos', String(doc.videos?.length ?? 0)],
    ['Embedded pages', doc.embeddedPageIds?.length ? doc.embeddedPageIds.join(', ') : 'None'],
    ['Background', orDash(doc.background)], ['Note', orDash(doc.note)],
    ['Created', formatDate(doc.createdAt, { time: true })],
  ];
}

export function popupDocumentFacts(doc) {
  const audience = [
    text(doc.registered) ? `registered: ${doc.registered}` : null,
    text(doc.purchased) ? `purchased: ${doc.purchased}` : null,
    text(doc.sex) ? `sex: ${doc.sex}` : null,
    doc.age > 0 ? `age ${doc.age}+` : null,
  ].filter(Boolean);
  return [
    ['Position', orDash(doc.position)], ['Transition', orDash(doc.transition)],
    ['Delay', `${doc.delay ?? 0} s`], ['Shows again', doc.repeat ? `Yes, every ${doc.interval ?? 0} h` : 'No'],
    ['Hides after', doc.hide == null ? 'Stays open' : `${doc.hide} s`],
    ['Audience', audience.length ? audience.join(', ') : 'Everyone'],
    ['Customer levels', doc.levels?.length ? doc.levels.join(', ') : 'All'],
    ['Countries', doc.countries?.length ? doc.countries.join(', ') : 'All'],
    ['Note', orDash(doc.note)],
  ];
}
