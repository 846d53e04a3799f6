// Page files (".landing"): the builder document of a page with its title and
// a few settings, as JSON. Importing replaces the draft's sections (after
// bringing older files up to the current element format); exporting writes
// the draft the same way.
import { DEFAULT_CONFIG } from '../../../../app/config.js';
import { isElement, isPlainObject, setOwn } from './tree.js';
import { newUid } from './uid.js';
import { DIRECTIONS } from './draft.js';

export const LANDING_EXTENSION = '.landing';

export const LANDING_TEXTS = Object.freeze({
  notJson: 'This is not a .landing file: its text is not valid JSON.',
  noContent: 'This is not a .landing file: it has no page content.',
  noSections: 'The file has no sections.',
  oldFormat: "None of the sections in this file is in the builder's current format. Open the page in the web builder once to migrate it, then export it again.",
});

// Colour classes of older files and the plate classes that replaced them.
export const LEGACY_CLASSES = Object.freeze({
  'is-samin': 'bg--plate-dark-1',
  'is-red': 'bg--plate-dark-2',
  'is-black': 'bg--plate-dark-3',
  'is-green': 'bg--plate-dark-4',
  'is-blue': 'bg--plate-dark-5',
  'is-white': 'bg--plate-light-6',
  'is-deep-purple': 'bg--plate-dark-7',
  'is-teal': 'bg--plate-dark-8',
  'is-cyan': 'bg--plate-dark-9',
  'is-amber': 'bg--plate-dark-10',
  'is-pink': 'bg--plate-light-2',
  'is-blue-grey': 'bg--plate-light-11',
  'is-transparent': 'bg--plate-transparent',
});

const modernClass = (name) => (typeof name === 'string' && Object.hasOwn(LEGACY_CLASSES, name) ? LEGACY_CLASSES[name] : name);

// Rewrites class lists at any depth and moves an old `products_list` setting
// to `filter` unless the element already has one.
function upgrade(value) {
  if (Array.isArray(value)) return value.map(upgrade);
  if (!isPlainObject(value)) return value;
  const next = {};
  for (const [key, item] of Object.entries(value)) {
    if (key === 'classes' && Array.isArray(item)) setOwn(next, key, item.map(modernClass));
    else if (key === 'classes' && typeof item === 'string') setOwn(next, key, item.split(/\s+/).map(modernClass).join(' '));
    else setOwn(next, key, upgrade(item));
  }
  if (isPlainObject(next.data) && next.data.products_list !== undefined && next.data.filter === undefined) {
    const { products_list: list, ...rest } = next.data;
    next.data = { ...rest, filter: list };
  }
  return next;
}

// Answers { ok: true, sections, dropped, title?, description?, direction?,
// note? } or { ok: false, error }.
export function importLanding(text) {
  let file;
  try {
    file = JSON.parse(String(text));
  } catch {
    return { ok: false, error: LANDING_TEXTS.notJson };
  }
  if (!isPlainObject(file) || !isPlainObject(file.content)) return { ok: false, error: LANDING_TEXTS.noContent };
  const listed = file.content.sections;
  if (!Array.isArray(listed) || listed.length === 0) return { ok: false, error: LANDING_TEXTS.noSections };
  const sections = listed
    .filter((section) => isPlainObject(section) && isElement(section.object))
    .map((section) => {
      const next = upgrade(section);
      if (typeof next.uid !== 'string' || next.uid.trim() === '') next.uid = newUid('auto');
      return next;
    });
  if (sections.length === 0) return { ok: false, error: LANDING_TEXTS.oldFormat };
  const result = { ok: true, sections, dropped: listed.length - sections.length };
  for (const key of ['title', 'description', 'note']) {
    if (typeof file[key] === 'string') result[key] = file[key];
  }
  if (DIRECTIONS.includes(file.direction)) result.direction = file.direction;
  return result;
}

const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;

export function landingLoadedNote(count, fileName, dropped = 0) {
  let note = `Loaded ${plural(count, 'section', 'sections')} from ${fileName}. Save to keep them.`;
  if (dropped > 0) {
    note += ` ${plural(dropped, 'section', 'sections')} in the builder's old format ${dropped === 1 ? 'was' : 'were'} left out.`;
  }
  return note;
}

// Characters file systems refuse in names become spaces.
export function landingFileName(title) {
  const base = (typeof title === 'string' ? title : '').replace(/[/:*?"'<>|]/g, ' ').replace(/\s+/g, ' ').trim();
  return `${base || 'page'}${LANDING_EXTENSION}`;
}

// `draft` is {settings, content}; `image` the page's cover reference;
// `service` the platform's web origin the file came from.
export function exportLanding(draft, { image = null, service = DEFAULT_CONFIG.webOrigin } = {}) {
  const settings = draft?.settings ?? {};
  const content = draft?.content ?? {};
  const file = {
    content: { sections: Array.isArray(content.sections) ? content.sections : [], style: isPlainObject(content.style) ? content.style : {} },
    title: settings.title ?? '',
    description: settings.description ?? '',
    image: image ?? null,
    direction: settings.direction || 'auto',
    note: settings.note ?? '',
    service,
  };
  return { fileName: landingFileName(settings.title), text: JSON.stringify(file, null, 4) };
}
