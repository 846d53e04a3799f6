import { describe, expect, it } from 'vitest';
import { countDownParts, ratingStars, variantAxes } from '../../src/page-render/code/format.js';
import { iconLigature } from '../../src/page-render/code/compat.js';
import { vuetifyState } from '../../src/page-render/code/vuetify.js';

describe('count-down parts', () => {
  const now = Date.UTC(2025, 0, 1);
  it.each([
    ['days shown when above zero', now + ((2 * 24 + 3) * 3600 + 4 * 60 + 5) * 1000, { days: '2', hours: '03', minutes: '04', seconds: '05' }],
    ['no days below one day', now + 59 * 1000, { days: null, hours: '00', minutes: '00', seconds: '59' }],
    ['a past end is zero', now - 1000, { days: null, hours: '00', minutes: '00', seconds: '00' }],
    ['a date text', '2025-01-01T01:00:00Z', { days: null, hours: '01', minutes: '00', seconds: '00' }],
    ['an unreadable end is zero', 'soon', { days: null, hours: '00', minutes: '00', seconds: '00' }],
  ])('%s', (_, end, expected) => {
    expect(countDownParts(end, now)).toEqual(expected);
  });
});

describe('rating and variants', () => {
  it.each([
    [3.5, 3.5, [1, 1, 1, 0.5, 0]],
    [9, 5, [1, 1, 1, 1, 1]],
    [-1, 0, [0, 0, 0, 0, 0]],
    ['x', 0, [0, 0, 0, 0, 0]],
  ])('rating %j is %d stars', (value, rating, stars) => {
    expect(ratingStars(value)).toEqual({ rating, stars });
  });

  it('groups variant options by axis with distinct values', () => {
    const axes = variantAxes([
      { options: [{ code: 'color', value: 'Red' }, { code: 'pack', value: '6' }] },
      { options: [{ code: 'color', value: 'Blue' }, { code: 'pack', value: '6' }] },
      { color: 'Green', variant_type: 'Big' },
      'junk',
    ]);
    expect(axes.map((a) => [a.code, a.text])).toEqual([['color', 'Red · Blue · Green'], ['pack', '6'], ['type', 'Big']]);
  });
});

describe('document code helpers', () => {
  it.each([
    ['mdi-cart-outline', 'cart_outline'],
    ['  home ', 'home'],
    ['account-circle', 'account_circle'],
  ])('icon %j draws %j', (name, ligature) => {
    expect(iconLigature(name)).toBe(ligature);
  });

  it('answers display breakpoints for the screen and the direction', () => {
    const md = vuetifyState({ screen: { name: 'md', width: 1000, height: 700 }, direction: 'rtl' });
    expect(md.display).toMatchObject({ md: true, mdAndUp: true, lgAndUp: false, smAndDown: false, mobile: true, mobileBreakpoint: 'lg', width: 1000 });
    expect(md.locale.current).toBe('en');
    expect(md.rtl).toBe(true);
    expect(vuetifyState({ screen: { name: 'lg' } }).display.mobile).toBe(false);
    expect(md.theme.current.colors.error).toBe('#ff5252');
  });
});
