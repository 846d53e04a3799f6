import { describe, expect, it } from 'vitest';
import {
  buildPatch, dirtyParts, newUid, pageToDraft, readStoredContent, rebase, sectionSummaries,
} from '../../../../src/views/content/pages/model/draft.js';
import { deepFreeze, pageDocument, sampleContent } from './fixtures.js';

describe('readStoredContent', () => {
  it.each([
    ['JSON text', JSON.stringify({ sections: [{ uid: 'a' }] }), 1, []],
    ['an object', { sections: [{ uid: 'a' }, { uid: 'b' }], style: { x: 1 } }, 2, []],
    ['missing', null, 0, []],
    ['text that is not JSON', '{"sections":', 0, ['The stored document is text that is not JSON.']],
    ['a list', '[1]', 0, ['The stored document is not an object.']],
    ['sections that are not a list', { sections: { a: 1 } }, 0, ["The document's sections are not a list."]],
    ['sections holding other values', { sections: [{ uid: 'a' }, 'x', null] }, 1, ['A section that is not an object was skipped.']],
  ])('reads %s', (_, raw, count, issues) => {
    const result = readStoredContent(raw);
    expect(result.content.sections).toHaveLength(count);
    expect(result.content.style).toEqual(expect.any(Object));
    expect(result.issues).toEqual(issues);
  });

  it('keeps other members of the stored document', () => {
    expect(readStoredContent({ sections: [], title: 'T' }).content).toEqual({ sections: [], style: {}, title: 'T' });
  });
});

describe('pageToDraft and dirtyParts', () => {
  it('splits the page into its four parts', () => {
    const draft = pageToDraft(deepFreeze(pageDocument({ direction: 'sideways', clusterId: '9' })));
    expect(draft.settings).toEqual({
      title: 'Summer sale', name: 'summer-sale', description: 'Big savings', direction: 'auto', color: '#7a5bd0',
      note: '', published: false, clusterId: '9', background: '', prompt: '',
    });
    expect(draft.content.sections).toHaveLength(3);
    expect(draft.css).toEqual({ classes: [{ selector: '.promo', value: 'color: red;' }], raw: '' });
    expect(draft.seo).toEqual({ title: 'Sale' });
  });

  it('names the changed parts in header order', () => {
    const saved = pageToDraft(pageDocument());
    expect(dirtyParts(saved, structuredClone(saved))).toEqual([]);
    const draft = structuredClone(saved);
    draft.seo.title = 'x';
    draft.settings.title = 'New';
    draft.content.sections.pop();
    draft.css.raw = 'a{}';
    expect(dirtyParts(saved, draft)).toEqual(['content', 'settings', 'CSS', 'SEO']);
  });
});

describe('buildPatch', () => {
  it('holds only what changed, an emptied colour as null', () => {
    const saved = deepFreeze(pageToDraft(pageDocument()));
    const draft = structuredClone(saved);
    draft.settings.color = '';
    draft.settings.clusterId = '12';
    draft.css.raw = 'body{}';
    expect(buildPatch(saved, draft)).toEqual({ color: null, cluster_id: '12', css: { classes: saved.css.classes, raw: 'body{}' } });
    expect(buildPatch(saved, structuredClone(saved))).toEqual({});
  });
});

describe('rebase', () => {
  it('puts the merchant changes on top of a newer saved copy', () => {
    const oldSaved = deepFreeze(pageToDraft(pageDocument()));
    const newSaved = deepFreeze(pageToDraft(pageDocument({ title: 'Renamed elsewhere', description: 'Changed elsewhere', seo: { title: 'Remote' } })));
    const draft = structuredClone(oldSaved);
    draft.settings.description = 'Mine';
    draft.content = { sections: [], style: {} };
    const next = rebase(oldSaved, newSaved, draft);
    expect(next.settings.title).toBe('Renamed elsewhere');
    expect(next.settings.description).toBe('Mine');
    expect(next.content).toEqual({ sections: [], style: {} });
    expect(next.seo).toEqual({ title: 'Remote' });
    expect(dirtyParts(newSaved, next)).toEqual(['content', 'settings']);
  });
});

describe('sectionSummaries', () => {
  it('summarises each section for the section list', () => {
    const content = sampleContent();
    content.sections[1].object.children[0].data.value = `<style>p{}</style><script>alert(1)</script><p>Caf&#233; &lt;b&gt; ${'long '.repeat(40)}</p>`;
    content.sections[1].object.data = { hide: { sm: true, md: true, lg: true, xl: true } };
    content.sections.push({ name: 'blogs-list', object: { component: 'XSection' } }, { object: { component: 'XSection' } });
    const [hero, second, legacy, fromTemplate, bare] = sectionSummaries(content);
    expect(hero).toMatchObject({ index: 0, uid: 's-hero', label: 'Hero', excerpt: 'Welcome & hello', elements: 7, editable: 3, hidden: false });
    expect(second.label).toBe('Section');
    expect(second.hidden).toBe(true);
    expect(second.excerpt.startsWith('Café <b> long')).toBe(true);
    expect([...second.excerpt]).toHaveLength(140);
    expect(legacy).toMatchObject({ label: 'Old one', elements: 0, excerpt: '' });
    expect(fromTemplate.label).toBe('Blogs list');
    expect(bare).toMatchObject({ uid: 'section-4', label: 'Section' });
  });
});

describe('newUid', () => {
  it('is the prefix, the time in base 36 and eight random characters', () => {
    expect(newUid('auto', 36 ** 3)).toMatch(/^auto-1000-[0-9a-z]{8}$/);
    expect(newUid()).toMatch(/^qv-/);
  });
});
