import { describe, expect, it } from 'vitest';
import { allowedElements, ELEMENT_LIBRARY } from '../../../../src/views/content/pages/model/placement.js';
import { SECTION_TEMPLATES, TEMPLATE_GROUPS, searchLibrary, shownTags } from '../../../../src/views/content/pages/model/templates.js';
import {
  editableFields, fieldUpdate, fieldValue, isPickerColor, plainToRichText, richTextToPlain,
} from '../../../../src/views/content/pages/model/inspector.js';

const offered = (parent) => allowedElements(parent).map((entry) => entry.id).sort();
const ANYWHERE = ['article', 'block', 'button', 'buttons', 'form', 'heading', 'html', 'image', 'lottie', 'marquee', 'product', 'search', 'text', 'vue'];

describe('allowedElements', () => {
  it.each([
    ['XSection', [...ANYWHERE, 'container', 'embed', 'gallery', 'product-overview', 'products', 'row', 'scroller', 'slider']],
    ['XContainer', [...ANYWHERE, 'embed', 'gallery', 'product-overview', 'products', 'row', 'scroller', 'slider']],
    ['XRow', [...ANYWHERE, 'column', 'feeder-blogs', 'feeder-products', 'image-text']],
    ['XColumn', [...ANYWHERE, 'container', 'embed', 'gallery', 'product-overview', 'products', 'row', 'scroller', 'slider']],
    ['XDiv', [...ANYWHERE, 'container', 'row', 'scroller']],
    ['XScroller', [...ANYWHERE, 'column', 'image-text']],
    ['XSwiper', ['image-text', 'slide']],
    ['XForm', ['input']],
    ['XGalleryExpandable', ['gallery-item']],
    ['XText', []],
    ['XUnknown', []],
  ])('under %s offers %j', (parent, ids) => {
    expect(offered(parent)).toEqual([...ids].sort());
  });

  it('makes a fresh element of the named component each time', () => {
    for (const entry of ELEMENT_LIBRARY) {
      const first = entry.make();
      expect(first.component).toBe(entry.component);
      expect(entry.make()).not.toBe(first);
    }
  });
});

// Children that fill a role of a compound element are placed by it, not by
// the element library.
const COMPOUNDS = ['XButtons', 'XColumnImageText', 'XGalleryExpandableItem'];
function misplaced(element, parent, found = []) {
  if (parent && !COMPOUNDS.includes(parent) && !allowedElements(parent).some((e) => e.component === element.component)) {
    found.push(`${element.component} under ${parent}`);
  }
  for (const child of element.children ?? []) misplaced(child, element.component, found);
  return found;
}

describe('SECTION_TEMPLATES', () => {
  it('are sections in the known groups whose trees follow the placement rules', () => {
    const ids = new Set();
    for (const entry of SECTION_TEMPLATES) {
      expect(TEMPLATE_GROUPS).toContain(entry.group);
      ids.add(entry.id);
      const section = entry.make();
      expect(section).toMatchObject({ name: entry.id, label: entry.title, object: { component: 'XSection' } });
      expect(misplaced(section.object, null), entry.title).toEqual([]);
      expect(entry.make().uid).not.toBe(section.uid);
    }
    expect(ids.size).toBe(SECTION_TEMPLATES.length);
  });

  it.each([
    ['hero', ['Horizontal Hero', 'Animate Hero - Lottie Files', 'Search Hero', 'Vertical Hero']],
    ['  LOTTIE ', ['Animate Hero - Lottie Files']],
    ['text, image', ['Text, Image, Text']],
    ['newsletter', ['Newsletter']],
    ['nothing-like-this', []],
  ])('searching %j finds %j', (query, titles) => {
    expect(searchLibrary(SECTION_TEMPLATES, query).map((e) => e.title)).toEqual(titles);
  });

  it('searches saved sections by their tags and shows at most four tags', () => {
    const saved = [{ title: 'Footer', tags: ['links', 'bottom', 'menu', 'social', 'legal'] }, { title: 'Header' }];
    expect(searchLibrary(saved, 'social')).toEqual([saved[0]]);
    expect(searchLibrary(saved, '')).toEqual(saved);
    expect(shownTags(saved[0])).toEqual(['links', 'bottom', 'menu', 'social']);
    expect(shownTags(saved[1])).toEqual([]);
  });
});

describe('inspector fields', () => {
  it('lists the editable fields per element', () => {
    const keys = (component) => editableFields(component).map((f) => (f.part ? `${f.key}.${f.part}` : f.key));
    expect(keys('XButton')).toEqual(['content', 'href', 'color', 'glow']);
    expect(keys('XForm')).toEqual(['success.title', 'success.message', 'action']);
    expect(editableFields('XText')[0].kind).toBe('richtext');
    expect(editableFields('XRow')).toEqual([]);
  });

  it('reads and writes a member of an object setting', () => {
    const [title] = editableFields('XForm');
    const data = { success: { title: 'Done', message: 'Thanks' } };
    expect(fieldValue(data, title)).toBe('Done');
    expect(fieldUpdate(data, title, 'Sent')).toEqual(['success', { title: 'Sent', message: 'Thanks' }]);
    expect(fieldUpdate({}, title, 'Sent')).toEqual(['success', { title: 'Sent' }]);
  });

  it.each([['#7a5bd0', true], ['#7A5BD0', true], ['#abc', false], ['red', false], ['#7a5bd0ff', false]])('picker takes %s: %s', (value, ok) => {
    expect(isPickerColor(value)).toBe(ok);
  });
});

describe('rich text as plain text', () => {
  it.each([
    ['a < b & c > d', '', 'a &lt; b &amp; c &gt; d'],
    ['one\ntwo\r\nthree', '', 'one<br>two<br>three'],
    ['Hello', '<h2 class="title">Old</h2>', '<h2 class="title">Hello</h2>'],
    ['<b>', '<p>x</p>', '<p>&lt;b&gt;</p>'],
    ['Hello', 'plain old text', 'Hello'],
    ['Hello', '<br>', 'Hello'],
    ['Hello', '<img src="a.png">', 'Hello'],
    ['Hello', '<p>a</p> tail', 'Hello'],
  ])('%j in %j becomes %j', (typed, existing, html) => {
    expect(plainToRichText(typed, existing)).toBe(html);
  });

  it('shows stored HTML as text with its line breaks and round-trips it', () => {
    expect(richTextToPlain('<p>Caf&#233; &amp; tea<br/>second <b>line</b></p>')).toBe('Café & tea\nsecond line');
    const stored = '<h3 class="x">Fish &amp; chips<br>Daily</h3>';
    expect(plainToRichText(richTextToPlain(stored), stored)).toBe(stored);
  });
});
