// The page workbench's draft: the saved page read from the local mirror,
// split into the four parts a save can send (settings, content, CSS, SEO),
// and the rules comparing a draft with its saved copy, building the patch
// and putting the merchant's edits back on a newer saved copy.
import { clone, isElement, isPlainObject, walkElements } from './tree.js';
import { templateLabel } from './templates.js';
import { editableFields } from './inspector.js';
import { plainText } from '../../htmlText.js';

export { newUid } from './uid.js';

export const CONTENT_ISSUES = Object.freeze({
  notJson: 'The stored document is text that is not JSON.',
  notObject: 'The stored document is not an object.',
  sectionsNotList: "The document's sections are not a list.",
  sectionSkipped: 'A section that is not an object was skipped.',
});

export const SETTINGS_FIELDS = Object.freeze([
  'title', 'name', 'description', 'direction', 'color', 'note', 'published', 'clusterId', 'background', 'prompt',
]);
// The name each settings field travels under in a save body.
export const BODY_NAMES = Object.freeze({ clusterId: 'cluster_id' });
export const DIRECTIONS = Object.freeze(['auto', 'ltr', 'rtl']);

const PARTS = Object.freeze([
  ['content', 'content'],
  ['settings', 'settings'],
  ['css', 'CSS'],
  ['seo', 'SEO'],
]);

const emptyContent = () => ({ sections: [], style: {} });

// The stored content may be JSON text, an object or missing. What cannot be
// read is reported and left out; the rest is still shown and edited.
export function readStoredContent(raw) {
  const issues = [];
  let value = raw;
  if (value == null || (typeof value === 'string' && value.trim() === '')) return { content: emptyContent(), issues };
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return { content: emptyContent(), issues: [CONTENT_ISSUES.notJson] };
    }
  }
  if (!isPlainObject(value)) return { content: emptyContent(), issues: [CONTENT_ISSUES.notObject] };
  const { sections, style, ...rest } = value;
  let list = [];
  if (Array.isArray(sections)) {
    list = sections.filter(isPlainObject);
    if (list.length < sections.length) issues.push(CONTENT_ISSUES.sectionSkipped);
  } else if (sections !== undefined) {
    issues.push(CONTENT_ISSUES.sectionsNotList);
  }
  const content = { ...clone(rest), sections: clone(list), style: isPlainObject(style) ? clone(style) : {} };
  return { content, issues };
}

const text = (value) => (typeof value === 'string' ? value : value == null ? '' : String(value));

function readCss(css) {
  if (!isPlainObject(css)) return { classes: [], raw: '' };
  const classes = Array.isArray(css.classes)
    ? css.classes.filter(isPlainObject).map((entry) => ({ selector: text(entry.selector), value: text(entry.value) }))
    : [];
  return { classes, raw: text(css.raw) };
}

// The four parts of a page as the workbench edits them. Every part is a fresh
// copy, so editing the draft never touches the stored answer.
export function pageToDraft(page) {
  const doc = isPlainObject(page) ? page : {};
  return {
    settings: {
      title: text(doc.title),
      name: text(doc.name),
      description: text(doc.description),
      direction: DIRECTIONS.includes(doc.direction) ? doc.direction : 'auto',
      color: text(doc.color),
      note: text(doc.note),
      published: doc.isPublished === true || doc.published === true,
      clusterId: doc.clusterId == null ? '' : text(doc.clusterId),
      background: text(doc.background),
      prompt: text(doc.prompt),
    },
    content: readStoredContent(doc.content).content,
    css: readCss(doc.css),
    seo: isPlainObject(doc.seo) ? clone(doc.seo) : {},
  };
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// The parts of the draft that differ from the saved copy, in the order the
// header names them.
export function dirtyParts(saved, draft) {
  return PARTS.filter(([key]) => !same(saved?.[key], draft?.[key])).map(([, label]) => label);
}

export function changedSettings(saved, draft) {
  return SETTINGS_FIELDS.filter((field) => !same(saved?.settings?.[field], draft?.settings?.[field]));
}

// The fields of a save body for what changed. An empty colour clears it and
// an empty cluster leaves the page outside any cluster.
export function buildPatch(saved, draft) {
  const patch = {};
  for (const field of changedSettings(saved, draft)) {
    const value = draft.settings[field];
    const name = BODY_NAMES[field] ?? field;
    patch[name] = (field === 'color' || field === 'clusterId') && value === '' ? null : value;
  }
  if (!same(saved?.content, draft?.content)) patch.content = draft.content;
  if (!same(saved?.css, draft?.css)) patch.css = draft.css;
  if (!same(saved?.seo, draft?.seo)) patch.seo = draft.seo;
  return patch;
}

// A newer saved copy becomes the base; the merchant's own changes against
// the old base are put back on top of it.
export function rebase(oldSaved, newSaved, draft) {
  const next = clone(newSaved);
  for (const field of changedSettings(oldSaved, draft)) next.settings[field] = clone(draft.settings[field]);
  for (const part of ['content', 'css', 'seo']) {
    if (!same(oldSaved?.[part], draft?.[part])) next[part] = clone(draft[part]);
  }
  return next;
}

const EXCERPT_LENGTH = 140;
const HIDE_FLAGS = ['sm', 'md', 'lg', 'xl'];

function excerptOf(root) {
  for (const element of walkElements(root)) {
    if (element.component !== 'XText') continue;
    const value = element.data?.value;
    if (typeof value !== 'string') continue;
    const found = plainText(value);
    if (found !== '') return [...found].slice(0, EXCERPT_LENGTH).join('');
  }
  return '';
}

const nonBlank = (value) => typeof value === 'string' && value.trim() !== '';

export function isHidden(section) {
  const hide = section?.object?.data?.hide;
  return isPlainObject(hide) && HIDE_FLAGS.every((flag) => hide[flag] === true);
}

// One row of the section list per section.
export function sectionSummaries(content) {
  const sections = Array.isArray(content?.sections) ? content.sections : [];
  return sections.map((section, index) => {
    const root = isElement(section?.object) ? section.object : null;
    const elements = [...walkElements(root)];
    const name = typeof section?.name === 'string' ? section.name : null;
    const label = [section?.label, templateLabel(name), name].find(nonBlank) ?? 'Section';
    return {
      index,
      uid: nonBlank(section?.uid) ? section.uid : `section-${index}`,
      name,
      label,
      excerpt: excerptOf(root),
      elements: elements.length,
      editable: elements.filter((element) => editableFields(element.component).length > 0).length,
      hidden: isHidden(section),
    };
  });
}
