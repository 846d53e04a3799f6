import { describe, expect, it } from 'vitest';
import { exportLanding, importLanding, landingFileName, landingLoadedNote } from '../../../../src/views/content/pages/model/landingFile.js';

const file = (content, extra = {}) => JSON.stringify({ content, ...extra });
const section = (object, extra = {}) => ({ uid: 'u1', label: 'S', object, ...extra });

describe('importLanding', () => {
  it.each([
    ['not JSON', '{', 'This is not a .landing file: its text is not valid JSON.'],
    ['no content', JSON.stringify({ title: 'x' }), 'This is not a .landing file: it has no page content.'],
    ['a list', '[]', 'This is not a .landing file: it has no page content.'],
    ['content text', JSON.stringify({ content: 'x' }), 'This is not a .landing file: it has no page content.'],
    ['no sections', file({ sections: [] }), 'The file has no sections.'],
    ['sections not a list', file({ sections: {} }), 'The file has no sections.'],
    ['only old-format sections', file({ sections: [{ uid: 'a', label: 'Old' }, { uid: 'b', object: { tag: 'div' } }] }),
      "None of the sections in this file is in the builder's current format. Open the page in the web builder once to migrate it, then export it again."],
  ])('refuses %s', (_, text, error) => {
    expect(importLanding(text)).toEqual({ ok: false, error });
  });

  it('rewrites legacy classes at any depth and moves products_list to filter', () => {
    const object = {
      component: 'XSection',
      classes: ['is-samin', 'keep'],
      children: [
        { component: 'XProducts', classes: ['is-white', 'is-transparent'], data: { products_list: { count: 3 } } },
        { component: 'XProducts', data: { products_list: { count: 3 }, filter: { count: 8 } } },
        { component: 'XDiv', children: [{ component: 'XText', classes: ['is-blue-grey', 'is-pink', 'is-amber'] }] },
      ],
    };
    const { sections } = importLanding(file({ sections: [section(object)] }));
    const [root] = sections.map((s) => s.object);
    expect(root.classes).toEqual(['bg--plate-dark-1', 'keep']);
    expect(root.children[0].classes).toEqual(['bg--plate-light-6', 'bg--plate-transparent']);
    expect(root.children[0].data).toEqual({ filter: { count: 3 } });
    expect(root.children[1].data).toEqual({ products_list: { count: 3 }, filter: { count: 8 } });
    expect(root.children[2].children[0].classes).toEqual(['bg--plate-light-11', 'bg--plate-light-2', 'bg--plate-dark-10']);
  });

  it('counts dropped sections, gives missing uids an auto prefix and takes the settings', () => {
    const result = importLanding(file(
      { sections: [section({ component: 'XSection' }, { uid: '' }), { label: 'Old' }, 'junk', section({ component: 'XSection' })] },
      { title: 'From file', description: 'D', direction: 'sideways', note: 'N' },
    ));
    expect(result.ok).toBe(true);
    expect(result.sections).toHaveLength(2);
    expect(result.dropped).toBe(2);
    expect(result.sections[0].uid).toMatch(/^auto-/);
    expect(result.sections[1].uid).toBe('u1');
    expect(result).toMatchObject({ title: 'From file', description: 'D', note: 'N' });
    expect(result).not.toHaveProperty('direction');
    expect(importLanding(file({ sections: [section({ component: 'XSection' })] }, { direction: 'rtl' })).direction).toBe('rtl');
  });

  it('keeps a member named __proto__ as plain data', () => {
    const text = '{"content":{"sections":[{"uid":"a","object":{"component":"XSection","data":{"__proto__":{"polluted":true}}}}]}}';
    const { sections } = importLanding(text);
    const { data } = sections[0].object;
    expect(Object.getPrototypeOf(data)).toBe(Object.prototype);
    expect(data.polluted).toBeUndefined();
    expect(JSON.stringify(data)).toBe('{"__proto__":{"polluted":true}}');
  });

  it.each([
    [1, 'home.landing', 0, 'Loaded 1 section from home.landing. Save to keep them.'],
    [3, 'p.landing', 0, 'Loaded 3 sections from p.landing. Save to keep them.'],
    [2, 'p.landing', 1, "Loaded 2 sections from p.landing. Save to keep them. 1 section in the builder's old format was left out."],
    [2, 'p.landing', 4, "Loaded 2 sections from p.landing. Save to keep them. 4 sections in the builder's old format were left out."],
  ])('notes %i sections from %s with %i left out', (count, name, dropped, note) => {
    expect(landingLoadedNote(count, name, dropped)).toBe(note);
  });
});

describe('exportLanding', () => {
  it('writes the draft as JSON indented by four with the platform origin', () => {
    const draft = {
      settings: { title: 'Summer sale', description: 'D', direction: '', note: 'N' },
      content: { sections: [{ uid: 'a', object: { component: 'XSection' } }], style: { font_size: 16 } },
    };
    const { fileName, text } = exportLanding(draft, { image: 'cover.jpg', service: 'https://www.quorvane.com' });
    expect(fileName).toBe('Summer sale.landing');
    expect(text.split('\n')[1]).toBe('    "content": {');
    expect(JSON.parse(text)).toEqual({
      content: draft.content,
      title: 'Summer sale', description: 'D', image: 'cover.jpg', direction: 'auto', note: 'N', service: 'https://www.quorvane.com',
    });
    expect(importLanding(text)).toMatchObject({ ok: true, sections: draft.content.sections, dropped: 0, title: 'Summer sale' });
  });

  it.each([
    ['A/B: "C"*?<D>|E', 'A B C D E.landing'],
    ['  spaced   out  ', 'spaced out.landing'],
    ['', 'page.landing'],
    ['///', 'page.landing'],
    [null, 'page.landing'],
  ])('names the file for title %j', (title, name) => {
    expect(landingFileName(title)).toBe(name);
  });
});
