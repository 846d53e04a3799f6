import { describe, expect, it } from 'vitest';
import {
  documentCss,
  isSectionHidden,
  normalizeContent,
  plateVariables,
  responsiveValue,
  screenClass,
  typographyVariables,
} from '../../src/page-render/content.js';

describe('content normalisation', () => {
  it('gives sections without a uid distinct generated uids and drops non-objects', () => {
    const content = normalizeContent({
      sections: [{ object: { component: 'XSection' } }, { uid: '' }, 'junk', null, ['x'], { uid: 'keep', label: 'Hero', name: 'hero' }],
    });
    const [first, second, kept] = content.sections;
    expect(content.sections).toHaveLength(3);
    expect(first.uid).toMatch(/^auto_[0-9a-z]+$/);
    expect(second.uid).toMatch(/^auto_/);
    expect(first.uid).not.toBe(second.uid);
    expect(first.label).toBe('Section');
    expect(second.object).toBeNull();
    expect(kept).toEqual({ uid: 'keep', label: 'Hero', name: 'hero', object: null });
  });

  it('drops elements whose component is not a text, with their children', () => {
    const { sections } = normalizeContent({
      sections: [{
        uid: 's',
        object: {
          component: 'XSection',
          children: [
            { component: 42, children: [{ component: 'XText' }] },
            { component: 'XRow', children: [{ component: 'XColumn', classes: ['a', 3, 'b'] }, 'x'] },
            null,
          ],
        },
      }],
    });
    const root = sections[0].object;
    expect(root.children.map((c) => c.component)).toEqual(['XRow']);
    expect(root.children[0].children).toHaveLength(1);
    expect(root.children[0].children[0]).toEqual({
      component: 'XColumn', id: null, data: {}, children: [], style: {}, classes: ['a', 'b'],
      background: {}, props: {}, label: null,
    });
  });

  it('treats a missing root element as none', () => {
    const { sections } = normalizeContent({ sections: [{ uid: 'a', object: { component: 7 } }] });
    expect(sections[0].object).toBeNull();
  });

  it.each([
    ['-1em', '2em'],
    ['0', '2em'],
    ['', '2em'],
    [3, '2em'],
    ['3rem', '3rem'],
  ])('h1_size %j gives %s', (stored, size) => {
    expect(normalizeContent({ style: { h1_size: stored } }).style.h1_size).toBe(size);
  });

  it('fills style defaults and drops an unusable paragraph size', () => {
    const { style, title } = normalizeContent({ style: { p_size: '-2px', h6_size: '1em' } });
    expect(title).toBe('');
    expect(style).toMatchObject({
      font_size: 16, fonts: [], bg_color: '', bg_gradient: [], bg_size: 'cover',
      h2_size: '1.5em', h3_size: '1.17em', h4_size: '1em', h5_size: '0.83em', h6_size: '1em',
    });
    expect('p_size' in style).toBe(false);
    expect(normalizeContent({ style: { p_size: '18px' } }).style.p_size).toBe('18px');
    expect(normalizeContent(null).sections).toEqual([]);
  });
});

describe('screen classes and hide flags', () => {
  it.each([
    [0, 'xs'], [599, 'xs'], [600, 'sm'], [959, 'sm'], [960, 'md'], [1279, 'md'],
    [1280, 'lg'], [1920, 'xl'], [2559, 'xl'], [2560, 'xxl'],
  ])('width %i is %s', (width, name) => {
    expect(screenClass(width)).toBe(name);
  });

  const section = (hide) => ({ uid: 's', object: { component: 'XSection', data: { hide } } });
  it.each([
    [{ md: true }, 959, false],
    [{ md: true }, 960, true],
    [{ md: true }, 1280, false],
    [{ sm: true }, 500, true],
    [{ sm: true }, 700, true],
    [{ lg: true }, 1300, true],
    [{ xl: true }, 3000, true],
    [{ md: 'true' }, 1000, false],
    [{ guest: true, user: true }, 1000, false],
  ])('hide %j at %i pixels: %s', (hide, width, hidden) => {
    expect(isSectionHidden(section(hide), screenClass(width))).toBe(hidden);
  });

  it('never hides a section without a root element', () => {
    expect(isSectionHidden({ uid: 'x', object: null }, 'md')).toBe(false);
  });
});

describe('typography variables', () => {
  const style = { font_size: 14, font_size_md: 18, font_size_lg: 'auto', h1_size: '3em', h1_size_sm: '0', h1_size_xl: '4em', font: 'Lora' };

  it.each([
    ['font_size', 'xs', 14],
    ['font_size', 'sm', 14],
    ['font_size', 'md', 18],
    ['font_size', 'lg', 18],
    ['font_size', 'xxl', 18],
    ['h1_size', 'sm', '3em'],
    ['h1_size', 'xl', '4em'],
    ['h1_size', 'xxl', '4em'],
    ['p_size', 'lg', undefined],
  ])('%s on %s', (key, screen, value) => {
    expect(responsiveValue(style, key, screen)).toBe(value);
  });

  it('writes the variables with units and defaults', () => {
    const vars = typographyVariables(style, 'md');
    expect(vars).toMatchObject({ '--base-font-size': '18px', '--h1-font-size': '3em', '--h2-font-size': '1.5em', fontFamily: 'Lora', '--font': 'Lora' });
    expect('--p-font-size' in vars).toBe(false);
    expect(typographyVariables({ font_size: '1.1rem', p_size: '15px' }, 'xs')).toMatchObject({ '--base-font-size': '1.1rem', '--p-font-size': '15px' });
    expect(typographyVariables({}, 'xs')['--base-font-size']).toBe('16px');
  });

  it('fills the plate variables with their defaults', () => {
    const vars = plateVariables({ plate_light_3: '#abcdef', bg_color: '#111' });
    expect(vars['--plate-light-1']).toBe('#70557e');
    expect(vars['--plate-dark-12']).toBe('#5D4037');
    expect(vars['--plate-light-3']).toBe('#abcdef');
    expect(vars['--background']).toBe('#111');
    expect(plateVariables({})['--bg-color']).toBe('#fff');
  });
});

describe('document css', () => {
  it('joins raw css and class rules with values', () => {
    expect(documentCss({
      raw: '.a{color:red}',
      classes: [{ selector: '.b', value: 'color: blue;' }, { selector: '.c', value: '' }, null],
    })).toBe('.a{color:red}\n.b\n{\ncolor: blue;\n}\n');
    expect(documentCss(null)).toBe('');
  });
});
