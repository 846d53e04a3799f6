// Slider settings as stored by the builder, turned into the slider library's
// options for the current screen and mode.
import { isPlainObject, readNumber, readText } from '../data.js';

export const SLIDER_EFFECTS = Object.freeze(['slide', 'fade', 'cube', 'flip', 'coverflow', 'cards', 'creative']);

const positive = (value) => {
  const number = readNumber(value);
  return number !== undefined && number > 0 ? number : undefined;
};

const SCREEN_ORDER = ['xs', 'sm', 'md', 'lg', 'xl', 'xxl'];

export function slidesPerView(data, screen) {
  const rank = SCREEN_ORDER.indexOf(screen);
  const candidates = [];
  if (rank >= 3) candidates.push(data.slidesPerViewLg);
  if (rank >= 2) candidates.push(data.slidesPerViewMd);
  if (rank >= 1) candidates.push(data.slidesPerViewSm);
  candidates.push(data.slidesPerView);
  for (const value of candidates) {
    const number = positive(value);
    if (number !== undefined) return number;
  }
  return 1;
}

// A feature group (pagination, navigation, ...) is on only when stored as an
// object with `enabled` true; its other entries are passed to the library.
function enabledGroup(value) {
  if (!isPlainObject(value) || value.enabled !== true) return null;
  const { enabled: _enabled, ...rest } = value;
  return rest;
}

// `elements` holds the pagination and navigation nodes of the slider.
export function swiperOptions(data, { screen = 'lg', editing = false, elements = {} } = {}) {
  const effect = SLIDER_EFFECTS.includes(data.effect) ? data.effect : 'slide';
  const perView = slidesPerView(data, screen);
  const group = data.slidesPerGroup === 'auto' ? 'auto' : (positive(data.slidesPerGroup) ?? 1);
  const options = {
    effect,
    slidesPerView: perView,
    slidesPerGroup: group,
    spaceBetween: readNumber(data.spaceBetween) ?? 0,
    initialSlide: readNumber(data.initialSlide) ?? 0,
    autoHeight: data.autoHeight !== false,
    centeredSlides: data.centeredSlides !== false && perView > 1,
    direction: data.direction === 'vertical' ? 'vertical' : 'horizontal',
    grabCursor: data.grabCursor === true,
    loop: data.loop === true,
    allowTouchMove: !editing,
    slideToClickedSlide: true,
    cubeEffect: { shadow: true, slideShadows: true, shadowOffset: 20, shadowScale: 0.94 },
  };
  if (isPlainObject(data.grid)) options.grid = { ...data.grid };
  const pagination = enabledGroup(data.pagination);
  if (pagination) options.pagination = { clickable: true, ...pagination, el: elements.pagination };
  const navigation = enabledGroup(data.navigation);
  if (navigation) options.navigation = { ...navigation, nextEl: elements.next, prevEl: elements.prev };
  const autoplay = editing ? null : enabledGroup(data.autoplay);
  if (autoplay) options.autoplay = autoplay;
  const keyboard = enabledGroup(data.keyboard);
  if (keyboard) options.keyboard = { ...keyboard, enabled: true };
  return options;
}

export function activeClasses(data) {
  const active = data.active;
  const list = Array.isArray(active) ? active : readText(active).split(/\s+/);
  return list.filter((name) => typeof name === 'string' && name.trim()).map((name) => name.trim());
}
