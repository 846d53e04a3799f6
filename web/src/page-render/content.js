// The document model: stored builder content is loosely typed, so it is
// normalised once before drawing, and the page-level rules (hide flags,
// typography and plate variables, the document's own CSS) are computed here
// as plain functions.
import { isPlainObject, readFlag, readObject, readText } from './data.js';
import { backgroundStyle, cssDeclarations } from './style.js';

let autoCounter = 0;

// Sections stored without a uid still need a stable, distinct key to be
// drawn and picked; the time part keeps them distinct across reloads too.
export function newAutoUid(now = Date.now()) {
  autoCounter += 1;
  return `auto_${now.toString(36)}${autoCounter.toString(36)}`;
}

function listOf(value) {
  return Array.isArray(value) ? value : [];
}

export function normalizeElement(value) {
  if (!isPlainObject(value) || typeof value.component !== 'string') return null;
  return {
    component: value.component,
    id: typeof value.id === 'string' ? value.id : null,
    data: readObject(value.data),
    children: listOf(value.children).map(normalizeElement).filter(Boolean),
    style: readObject(value.style),
    classes: listOf(value.classes).filter((name) => typeof name === 'string'),
    background: readObject(value.background),
    props: readObject(value.props),
    label: typeof value.label === 'string' ? value.label : null,
  };
}

function normalizeSection(value) {
  const section = {
    uid: typeof value.uid === 'string' && value.uid !== '' ? value.uid : newAutoUid(),
    label: typeof value.label === 'string' ? value.label : 'Section',
    object: normalizeElement(value.object),
  };
  if (typeof value.name === 'string') section.name = value.name;
  return section;
}

const HEADING_SIZES = Object.freeze({
  h1_size: '2em',
  h2_size: '1.5em',
  h3_size: '1.17em',
  h4_size: '1em',
  h5_size: '0.83em',
  h6_size: '0.67em',
});

// Negative or zero sizes make headings vanish on the storefront's editor
// too, so they are treated as unset.
function usableSize(value) {
  return typeof value === 'string' && value.trim() !== '' && !value.includes('-') && value.trim() !== '0';
}

export function normalizeStyle(value) {
  const style = { ...readObject(value) };
  if (style.font_size === undefined || style.font_size === null) style.font_size = 16;
  if (!Array.isArray(style.fonts)) style.fonts = [];
  if (style.bg_color === undefined || style.bg_color === null) style.bg_color = '';
  if (!Array.isArray(style.bg_gradient)) style.bg_gradient = [];
  if (!style.bg_size) style.bg_size = 'cover';
  for (const [key, fallback] of Object.entries(HEADING_SIZES)) {
    if (!usableSize(style[key])) style[key] = fallback;
  }
  if ('p_size' in style && !usableSize(style.p_size)) delete style.p_size;
  return style;
}

export function normalizeContent(content) {
  const source = readObject(content);
  return {
    title: readText(source.title),
    sections: listOf(source.sections).filter(isPlainObject).map(normalizeSection),
    style: normalizeStyle(source.style),
  };
}

export const SCREEN_CLASSES = Object.freeze(['xs', 'sm', 'md', 'lg', 'xl', 'xxl']);
const SCREEN_STARTS = [
  ['xxl', 2560],
  ['xl', 1920],
  ['lg', 1280],
  ['md', 960],
  ['sm', 600],
];

export function screenClass(width) {
  for (const [name, start] of SCREEN_STARTS) if (width >= start) return name;
  return 'xs';
}

// A section's root element may hide it on some screen classes.
export function isSectionHidden(section, screen) {
  const hide = readObject(section && section.object ? section.object.data : null).hide;
  const flags = readObject(hide);
  if (readFlag(flags.sm) && (screen === 'xs' || screen === 'sm')) return true;
  if (readFlag(flags.md) && screen === 'md') return true;
  if (readFlag(flags.lg) && screen === 'lg') return true;
  if (readFlag(flags.xl) && (screen === 'xl' || screen === 'xxl')) return true;
  return false;
}

function isSet(value) {
  if (value === null || value === undefined || value === 0) return false;
  if (typeof value === 'string') {
    const text = value.trim();
    return text !== '' && text !== 'auto' && text !== 'unset' && text !== '0';
  }
  return true;
}

const SUFFIXES = ['_sm', '_md', '_lg', '_xl', '_xxl'];

// The value of a style key for a screen class: the nearest set value at or
// below that class, then the key itself.
export function responsiveValue(style, key, screen) {
  const source = readObject(style);
  const level = SCREEN_CLASSES.indexOf(screen);
  for (let i = Math.min(level, SUFFIXES.length) - 1; i >= 0; i -= 1) {
    const value = source[key + SUFFIXES[i]];
    if (isSet(value)) return value;
  }
  return isSet(source[key]) ? source[key] : undefined;
}

function withUnit(value) {
  return typeof value === 'number' || /^\d+(\.\d+)?$/.test(String(value).trim()) ? `${value}px` : String(value);
}

export function typographyVariables(style, screen) {
  const vars = {};
  const base = responsiveValue(style, 'font_size', screen);
  vars['--base-font-size'] = base === undefined ? '16px' : withUnit(base);
  for (const [key, fallback] of Object.entries(HEADING_SIZES)) {
    const value = responsiveValue(style, key, screen);
    vars[`--${key[0]}${key[1]}-font-size`] = value === undefined ? fallback : String(value);
  }
  const paragraph = responsiveValue(style, 'p_size', screen);
  if (paragraph !== undefined) vars['--p-font-size'] = String(paragraph);
  const font = responsiveValue(style, 'font', screen);
  if (font !== undefined) {
    vars.fontFamily = String(font);
    vars['--font'] = String(font);
  }
  return vars;
}

const PLATES = [
  ['#70557e', '#3a2c41'],
  ['#e91e63', '#d32f2f'],
  ['#333333', '#212121'],
  ['#afb42b', '#388e3c'],
  ['#0288d1', '#303f9f'],
  ['#ffffff', '#eeeeee'],
  ['#7b1fa2', '#512da8'],
  ['#0097a7', '#00796b'],
  ['#0288d1', '#0097a7'],
  ['#ffa000', '#ff5722'],
  ['#455a64', '#374d57'],
  ['#795548', '#5D4037'],
];

export function plateVariables(style) {
  const source = readObject(style);
  const vars = {};
  PLATES.forEach(([light, dark], index) => {
    const n = index + 1;
    vars[`--plate-light-${n}`] = readText(source[`plate_light_${n}`]).trim() || light;
    vars[`--plate-dark-${n}`] = readText(source[`plate_dark_${n}`]).trim() || dark;
  });
  const background = readText(source.bg_color).trim() || '#fff';
  vars['--bg-color'] = background;
  vars['--background'] = background;
  return vars;
}

export function pageStyle(content, documentBackground, screen, resolveImage) {
  return {
    ...backgroundStyle(content.style, resolveImage),
    ...typographyVariables(content.style, screen),
    ...plateVariables(content.style),
    ...cssDeclarations(documentBackground),
  };
}

// The document's own stylesheet: raw CSS, then one rule per class entry.
export function documentCss(css) {
  const source = readObject(css);
  let text = readText(source.raw);
  for (const entry of listOf(source.classes)) {
    if (!isPlainObject(entry)) continue;
    const value = readText(entry.value);
    if (!value) continue;
    text += `\n${readText(entry.selector)}\n{\n${value}\n}\n`;
  }
  return text;
}
