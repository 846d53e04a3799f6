import { describe, expect, it } from 'vitest';
import {
  duplicateElement, duplicateSection, hideSection, insertElement, insertSection, labelSection, moveElement, moveSection,
  removeElement, removeSection, setElementBackground, setElementClasses, setElementField, setElementStyle, setPageStyle,
  setSectionVisibility,
} from '../../../../src/views/content/pages/model/editOps.js';
import { deepFreeze, sampleContent } from './fixtures.js';

const frozen = () => deepFreeze(sampleContent());
const uids = (content) => content.sections.map((s) => s.uid);
const allUids = (value, found = []) => {
  if (Array.isArray(value)) value.forEach((v) => allUids(v, found));
  else if (value && typeof value === 'object') {
    for (const [key, v] of Object.entries(value)) if (key === 'uid') found.push(v); else allUids(v, found);
  }
  return found;
};

describe('section operations', () => {
  it.each([
    ['first section up', (c) => moveSection(c, 0, -1)],
    ['last section down', (c) => moveSection(c, 2, 3)],
    ['move from a missing index', (c) => moveSection(c, 7, 0)],
    ['remove a missing index', (c) => removeSection(c, 3)],
    ['duplicate a missing index', (c) => duplicateSection(c, -1)],
    ['hide a missing index', (c) => hideSection(c, 9, true)],
    ['label a missing index', (c) => labelSection(c, 1.5, 'x')],
  ])('%s leaves the content unchanged', (_, op) => {
    const content = frozen();
    expect(op(content)).toBe(content);
  });

  it('moves, removes and labels without touching the input', () => {
    const content = frozen();
    expect(uids(moveSection(content, 0, 2))).toEqual(['s-text', 's-legacy', 's-hero']);
    expect(uids(moveSection(content, 2, 0))).toEqual(['s-legacy', 's-hero', 's-text']);
    expect(uids(removeSection(content, 1))).toEqual(['s-hero', 's-legacy']);
    expect(labelSection(content, 1, 'Intro').sections[1].label).toBe('Intro');
    expect(moveSection(content, 0, 1).style).toEqual({ font_size: 16 });
  });

  it('duplicates a section with every nested uid renewed and the label marked', () => {
    const content = frozen();
    const next = duplicateSection(content, 0);
    const copy = next.sections[1];
    expect(copy.label).toBe('Hero (copy)');
    expect(copy.uid).not.toBe('s-hero');
    expect(copy.object.children[0].uid).not.toBe('nested-row');
    expect(new Set(allUids(next)).size).toBe(allUids(next).length);
    expect(copy.object.children[0].children[0].children[0].data.value).toBe('<h1>Welcome &amp; hello</h1>');
    expect(duplicateSection(content, 1).sections[2].label).toBe('');
  });

  it('inserts a section from JSON text or an object, clamped to the list', () => {
    const content = frozen();
    const made = insertSection(content, '{"label":"New","object":{"component":"XSection"}}', 1);
    expect(made.sections[1].label).toBe('New');
    expect(made.sections[1].uid).toMatch(/^qv-[0-9a-z]+-[0-9a-z]{8}$/);
    expect(insertSection(content, { uid: 'old' }, 99).sections[3].uid).not.toBe('old');
    expect(insertSection(content, { uid: 'x' }, -5).sections[0].uid).not.toBe('s-hero');
    expect(insertSection(content, { uid: 'x' }).sections).toHaveLength(4);
  });

  it.each([
    ['{not json', 'The section is not valid JSON.'],
    ['[1, 2]', 'The section is not an object.'],
    ['"text"', 'The section is not an object.'],
    [null, 'The section is not an object.'],
  ])('refuses to insert %j', (input, message) => {
    expect(() => insertSection(frozen(), input, 0)).toThrow(message);
  });

  it('hides a section on every screen, creating the root when it is missing', () => {
    const content = frozen();
    expect(hideSection(content, 0, true).sections[0].object.data.hide).toEqual({ sm: true, md: true, lg: true, xl: true });
    const legacy = hideSection(content, 2, true).sections[2].object;
    expect(legacy.component).toBe('XSection');
    expect(legacy.data.hide.md).toBe(true);
    const shown = hideSection(hideSection(content, 0, true), 0, false).sections[0].object.data.hide;
    expect(Object.values(shown)).toEqual([false, false, false, false]);
  });

  it('sets only the given visibility flags', () => {
    const hidden = hideSection(frozen(), 0, true);
    const next = setSectionVisibility(deepFreeze(hidden), 0, { md: false, guest: true, lg: 'yes' });
    expect(next.sections[0].object.data.hide).toEqual({ sm: true, md: false, lg: true, xl: true, guest: true });
  });
});

describe('element operations', () => {
  const button = [0, 0, 1];
  const at = (content, section, path) => path.reduce((el, i) => el.children[i], content.sections[section].object);

  it.each([
    ['field', (c, p) => setElementField(c, 0, p, 'content', 'x')],
    ['style', (c, p) => setElementStyle(c, 0, p, 'color', 'red')],
    ['classes', (c, p) => setElementClasses(c, 0, p, ['a'])],
    ['background', (c, p) => setElementBackground(c, 0, p, 'bg_color', '#fff')],
    ['remove', (c, p) => removeElement(c, 0, p)],
    ['duplicate', (c, p) => duplicateElement(c, 0, p)],
    ['move', (c, p) => moveElement(c, 0, p, 1)],
    ['insert', (c, p) => insertElement(c, 0, p, { component: 'XText' })],
  ])('%s at a missing path leaves the content unchanged', (_, op) => {
    const content = frozen();
    expect(op(content, [0, 5])).toBe(content);
    expect(op(content, [0, 'x'])).toBe(content);
  });

  it('sets data, style, classes and background entries', () => {
    const content = frozen();
    expect(at(setElementField(content, 0, button, 'href', '/sale'), 0, button).data).toEqual({ content: 'Go', href: '/sale' });
    const styled = setElementStyle(content, 0, button, 'color', 'red');
    expect(at(styled, 0, button).style).toEqual({ color: 'red' });
    expect(at(setElementStyle(deepFreeze(styled), 0, button, 'color', ''), 0, button).style).toEqual({});
    expect(at(setElementClasses(content, 0, button, [' a ', '', 'b', 'a', 3]), 0, button).classes).toEqual(['a', 'b']);
    const bg = setElementBackground(content, 0, [], 'bg_color', '#fff');
    expect(bg.sections[0].object.background).toEqual({ bg_color: '#fff' });
    expect(setElementBackground(deepFreeze(bg), 0, [], 'bg_color', null).sections[0].object.background).toEqual({});
    expect(setElementField(content, 0, [0], 'align', 'start').sections[0].object.children[0].data).toEqual({ align: 'start' });
  });

  it('stores a key named __proto__ as data, not as the prototype', () => {
    const next = setElementField(frozen(), 0, button, '__proto__', { polluted: true });
    const { data } = at(next, 0, button);
    expect(Object.getPrototypeOf(data)).toBe(Object.prototype);
    expect(data.polluted).toBeUndefined();
    expect(JSON.stringify(data)).toBe('{"content":"Go","__proto__":{"polluted":true}}');
  });

  it('removes, duplicates and moves within the parent', () => {
    const content = frozen();
    expect(at(removeElement(content, 0, [0, 0, 0]), 0, [0, 0]).children.map((e) => e.component)).toEqual(['XButton']);
    const doubled = duplicateElement(content, 0, [0]);
    expect(doubled.sections[0].object.children).toHaveLength(2);
    expect(doubled.sections[0].object.children[1].uid).not.toBe('nested-row');
    expect(at(moveElement(content, 0, [0, 0, 0], 1), 0, [0, 0]).children.map((e) => e.component)).toEqual(['XButton', 'XText']);
    expect(moveElement(content, 0, [0, 0, 1], 1)).toBe(content);
    expect(moveElement(content, 0, [0, 0, 0], -1)).toBe(content);
    expect(removeElement(content, 0, [])).toBe(content);
  });

  it('appends a uid-renewed copy, creating the section root for an empty path', () => {
    const content = frozen();
    const element = deepFreeze({ component: 'XText', uid: 'given', data: { value: 'x' } });
    const next = insertElement(content, 0, [0, 1], element);
    const added = at(next, 0, [0, 1, 1]);
    expect(added.data.value).toBe('x');
    expect(added.uid).not.toBe('given');
    const legacy = insertElement(content, 2, [], element).sections[2].object;
    expect(legacy.component).toBe('XSection');
    expect(legacy.children).toHaveLength(1);
    expect(insertElement(content, 0, [], { data: {} })).toBe(content);
  });

  it('sets and removes page style entries', () => {
    const content = frozen();
    const next = setPageStyle(content, 'bg_color', '#eee');
    expect(next.style).toEqual({ font_size: 16, bg_color: '#eee' });
    expect(setPageStyle(deepFreeze(next), 'font_size', '').style).toEqual({ bg_color: '#eee' });
    expect(next.sections).toEqual(content.sections);
  });
});
