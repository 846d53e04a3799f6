import { describe, expect, it } from 'vitest';
import { activeClasses, slidesPerView, swiperOptions } from '../../src/page-render/rich/swiperOptions.js';

describe('slides per view', () => {
  const data = { slidesPerView: 1, slidesPerViewSm: 2, slidesPerViewMd: 0, slidesPerViewLg: '4' };
  it.each([
    ['xs', 1], ['sm', 2], ['md', 2], ['lg', 4], ['xxl', 4],
  ])('on %s shows %d', (screen, expected) => {
    expect(slidesPerView(data, screen)).toBe(expected);
  });

  it('falls back to one for missing or non-positive values', () => {
    expect(slidesPerView({ slidesPerView: -2 }, 'lg')).toBe(1);
  });
});

describe('slider options', () => {
  const elements = { pagination: 'P', next: 'N', prev: 'R' };

  it('uses the defaults for empty settings', () => {
    expect(swiperOptions({}, { screen: 'lg' })).toMatchObject({
      effect: 'slide', slidesPerView: 1, slidesPerGroup: 1, spaceBetween: 0, initialSlide: 0,
      autoHeight: true, centeredSlides: false, direction: 'horizontal', loop: false, allowTouchMove: true,
      cubeEffect: { shadow: true, shadowOffset: 20, shadowScale: 0.94 },
    });
  });

  it('turns feature groups on only when enabled, never autoplay while editing', () => {
    const data = {
      effect: 'cube', slidesPerView: 3, slidesPerGroup: 'auto', direction: 'vertical',
      pagination: { enabled: true, type: 'fraction' }, navigation: { enabled: false },
      autoplay: { enabled: true, delay: 900 }, keyboard: { enabled: true },
    };
    const preview = swiperOptions(data, { elements });
    expect(preview).toMatchObject({
      effect: 'cube', slidesPerGroup: 'auto', centeredSlides: true, direction: 'vertical',
      pagination: { type: 'fraction', el: 'P', clickable: true }, autoplay: { delay: 900 }, keyboard: { enabled: true },
    });
    expect(preview.navigation).toBeUndefined();
    const editing = swiperOptions(data, { editing: true, elements });
    expect(editing.autoplay).toBeUndefined();
    expect(editing.allowTouchMove).toBe(false);
  });

  it.each([
    ['an unknown effect', { effect: 'spin' }, 'effect', 'slide'],
    ['autoHeight only off when false', { autoHeight: 0 }, 'autoHeight', true],
    ['centred slides off when asked', { slidesPerView: 3, centeredSlides: false }, 'centeredSlides', false],
    ['navigation elements', { navigation: { enabled: true } }, 'navigation', { nextEl: 'N', prevEl: 'R' }],
  ])('%s', (_, data, key, expected) => {
    expect(swiperOptions(data, { elements })[key]).toEqual(expected);
  });

  it('reads the active classes as a list or a text', () => {
    expect(activeClasses({ active: ['zoomIn', ' ', 'x'] })).toEqual(['zoomIn', 'x']);
    expect(activeClasses({ active: 'a  b' })).toEqual(['a', 'b']);
    expect(activeClasses({})).toEqual([]);
  });
});
