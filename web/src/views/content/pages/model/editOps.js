// Edits of the draft content. Each takes the content and returns a new one,
// never changing its input, so the saved copy and undo snapshots stay intact.
// A section index or element path that does not exist returns the content
// unchanged (the same object), which lets callers skip a no-op cheaply.
import { clone, elementAt, isElement, isPath, isPlainObject, setOwn } from './tree.js';
import { newUid, withRenewedUids } from './uid.js';

const HIDE_FLAGS = ['sm', 'md', 'lg', 'xl'];

const sectionsOf = (content) => (Array.isArray(content?.sections) ? content.sections : []);
const validIndex = (content, index) => Number.isInteger(index) && index >= 0 && index < sectionsOf(content).length;
const emptySection = () => ({ component: 'XSection', data: {}, children: [] });

function withSections(content, sections) {
  return { ...clone(content), sections };
}

// Replaces one section with what `change` makes of a copy of it.
function changeSection(content, index, change) {
  if (!validIndex(content, index)) return content;
  const sections = clone(sectionsOf(content));
  const next = change(sections[index]);
  if (next === undefined) return content;
  sections[index] = next;
  return withSections(content, sections);
}

// Changes a copy of one element; `change` returning false means nothing to do.
function changeElement(content, index, path, change) {
  if (!validIndex(content, index) || !isPath(path)) return content;
  return changeSection(content, index, (section) => {
    const element = elementAt(section.object, path);
    if (!element || change(element) === false) return undefined;
    return section;
  });
}

// Changes the children list of the element's parent, given the element's
// own index in it.
function changeSiblings(content, index, path, change) {
  if (!isPath(path) || path.length === 0) return content;
  const parentPath = path.slice(0, -1);
  const own = path[path.length - 1];
  return changeElement(content, index, parentPath, (parent) => {
    if (!Array.isArray(parent.children) || !isElement(parent.children[own])) return false;
    return change(parent.children, own);
  });
}

export function moveSection(content, from, to) {
  if (!validIndex(content, from) || !validIndex(content, to) || from === to) return content;
  const sections = clone(sectionsOf(content));
  const [moved] = sections.splice(from, 1);
  sections.splice(to, 0, moved);
  return withSections(content, sections);
}

export function removeSection(content, index) {
  if (!validIndex(content, index)) return content;
  const sections = clone(sectionsOf(content));
  sections.splice(index, 1);
  return withSections(content, sections);
}

export function duplicateSection(content, index) {
  if (!validIndex(content, index)) return content;
  const sections = clone(sectionsOf(content));
  const copy = withRenewedUids(sections[index]);
  if (!isPlainObject(copy)) return content;
  if (typeof copy.label === 'string' && copy.label.trim() !== '') copy.label = `${copy.label} (copy)`;
  sections.splice(index + 1, 0, copy);
  return withSections(content, sections);
}

export const SECTION_TEXTS = Object.freeze({
  notJson: 'The section is not valid JSON.',
  notObject: 'The section is not an object.',
});

// Inserts a section given as JSON text or as an object, at `index` clamped
// to the list, or at the end without one. Input that is no section throws an
// Error whose message is the text to show.
export function insertSection(content, section, index) {
  let value = section;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      throw new Error(SECTION_TEXTS.notJson);
    }
  }
  if (!isPlainObject(value)) throw new Error(SECTION_TEXTS.notObject);
  const copy = withRenewedUids(value);
  if (typeof copy.uid !== 'string' || copy.uid === '') copy.uid = newUid();
  const sections = clone(sectionsOf(content));
  const at = Number.isInteger(index) ? Math.min(Math.max(index, 0), sections.length) : sections.length;
  sections.splice(at, 0, copy);
  return withSections(content, sections);
}

function rootOf(section) {
  if (!isElement(section.object)) section.object = emptySection();
  return section.object;
}

function setHideFlags(section, flags) {
  const root = rootOf(section);
  if (!isPlainObject(root.data)) root.data = {};
  root.data.hide = { ...(isPlainObject(root.data.hide) ? root.data.hide : {}), ...flags };
  return section;
}

export function hideSection(content, index, flag) {
  const hidden = flag === true;
  return changeSection(content, index, (section) => setHideFlags(section, Object.fromEntries(HIDE_FLAGS.map((f) => [f, hidden]))));
}

// `flags` may name any of the root's visibility flags (sm, md, lg, xl, guest,
// user); only boolean values are taken.
export function setSectionVisibility(content, index, flags) {
  if (!isPlainObject(flags)) return content;
  const given = Object.fromEntries(Object.entries(flags).filter(([, value]) => typeof value === 'boolean'));
  if (Object.keys(given).length === 0) return content;
  return changeSection(content, index, (section) => setHideFlags(section, given));
}

export function labelSection(content, index, label) {
  return changeSection(content, index, (section) => {
    section.label = typeof label === 'string' ? label : '';
    return section;
  });
}

export function setElementField(content, index, path, key, value) {
  if (typeof key !== 'string' || key === '') return content;
  return changeElement(content, index, path, (element) => {
    if (!isPlainObject(element.data)) element.data = {};
    setOwn(element.data, key, clone(value));
  });
}

const isEmptyValue = (value) => value == null || (typeof value === 'string' && value.trim() === '');

// Sets one entry of an object member, or removes it for an empty value.
function setEntry(element, member, name, value) {
  if (typeof name !== 'string' || name === '') return false;
  if (!isPlainObject(element[member])) element[member] = {};
  if (isEmptyValue(value)) delete element[member][name];
  else setOwn(element[member], name, clone(value));
  return true;
}

export function setElementStyle(content, index, path, name, value) {
  return changeElement(content, index, path, (element) => setEntry(element, 'style', name, value));
}

export function setElementBackground(content, index, path, name, value) {
  return changeElement(content, index, path, (element) => setEntry(element, 'background', name, value));
}

export function setElementClasses(content, index, path, list) {
  if (!Array.isArray(list)) return content;
  const classes = [...new Set(list.filter((c) => typeof c === 'string').map((c) => c.trim()).filter(Boolean))];
  return changeElement(content, index, path, (element) => {
    element.classes = classes;
  });
}

export function removeElement(content, index, path) {
  return changeSiblings(content, index, path, (children, own) => {
    children.splice(own, 1);
  });
}

export function duplicateElement(content, index, path) {
  return changeSiblings(content, index, path, (children, own) => {
    children.splice(own + 1, 0, withRenewedUids(children[own]));
  });
}

// Moves an element by `step` places among its siblings; a move past either
// end is ignored.
export function moveElement(content, index, path, step) {
  if (!Number.isInteger(step) || step === 0) return content;
  return changeSiblings(content, index, path, (children, own) => {
    const target = own + step;
    if (target < 0 || target >= children.length) return false;
    const [moved] = children.splice(own, 1);
    children.splice(target, 0, moved);
  });
}

export function insertElement(content, index, parentPath, element) {
  if (!isElement(element) || !validIndex(content, index) || !isPath(parentPath)) return content;
  return changeSection(content, index, (section) => {
    const parent = parentPath.length === 0 ? rootOf(section) : elementAt(section.object, parentPath);
    if (!parent) return undefined;
    if (!Array.isArray(parent.children)) parent.children = [];
    parent.children.push(withRenewedUids(element));
    return section;
  });
}

export function setPageStyle(content, name, value) {
  if (typeof name !== 'string' || name === '') return content;
  const next = clone(content ?? {});
  if (!Array.isArray(next.sections)) next.sections = [];
  if (!isPlainObject(next.style)) next.style = {};
  if (isEmptyValue(value)) delete next.style[name];
  else setOwn(next.style, name, clone(value));
  return next;
}
