// Colour and background rules shared by every element and the page itself.
import { readNumber, readObject, readText, removePlaceholders } from './data.js';

const PALETTE = Object.freeze({
  red: '#f44336',
  pink: '#e91e63',
  purple: '#9c27b0',
  'deep-purple': '#673ab7',
  indigo: '#3f51b5',
  blue: '#2196f3',
  'light-blue': '#03a9f4',
  cyan: '#00bcd4',
  teal: '#009688',
  green: '#4caf50',
  'light-green': '#8bc34a',
  lime: '#cddc39',
  yellow: '#ffeb3b',
  amber: '#ffc107',
  orange: '#ff9800',
  'deep-orange': '#ff5722',
  brown: '#795548',
  grey: '#9e9e9e',
  'blue-grey': '#607d8b',
  black: '#000000',
  white: '#ffffff',
  primary: '#1976d2',
  secondary: '#424242',
  accent: '#82b1ff',
  success: '#4caf50',
  error: '#b00020',
  warning: '#fb8c00',
  info: '#2196f3',
  transparent: 'transparent',
});

// A colour text: CSS colour forms pass unchanged, palette names (with an
// optional "-lighten-2" style variant, which the palette does not model) are
// looked up, and other names are left for the browser to interpret.
export function colorValue(text) {
  const value = readText(text).trim();
  if (!value) return undefined;
  if (/^(#|rgb|hsl|var\(|color)/i.test(value)) return value;
  const name = value.replace(/-(lighten|darken|accent)-\d$/, '');
  return Object.hasOwn(PALETTE, name) ? PALETTE[name] : value;
}

function hexChannels(hex) {
  const digits = hex.slice(1);
  if (!/^[0-9a-f]+$/i.test(digits)) return null;
  if (digits.length === 3 || digits.length === 4) {
    return [0, 1, 2].map((i) => parseInt(digits[i] + digits[i], 16));
  }
  if (digits.length === 6 || digits.length === 8) {
    return [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16));
  }
  return null;
}

function luminance([r, g, b]) {
  const linear = (channel) => {
    const c = channel / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The text colour that reads on a surface of the given colour.
export function contrastText(color) {
  const name = readText(color).trim();
  if (!name || name === 'transparent') return 'inherit';
  if (name.includes('-light-')) return '#000';
  if (name.includes('-dark-')) return '#fff';
  const value = colorValue(name);
  if (value === 'transparent') return 'inherit';
  const channels = value && value.startsWith('#') ? hexChannels(value) : null;
  if (!channels) return '#fff';
  return luminance(channels) > 0.18 ? '#000' : '#fff';
}

function camelCase(name) {
  if (name.startsWith('--')) return name;
  return name.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());
}

// CSS declaration text ("a-b: c; d: e") as a style object ({aB: 'c', d: 'e'}).
export function cssDeclarations(text) {
  const style = {};
  for (const declaration of readText(text).split(';')) {
    const colon = declaration.indexOf(':');
    if (colon < 0) continue;
    const name = declaration.slice(0, colon).trim().toLowerCase();
    const value = declaration.slice(colon + 1).trim();
    if (name && value) style[camelCase(name)] = value;
  }
  return style;
}

const VIDEO_TYPES = Object.freeze({
  mp4: 'video/mp4',
  m4v: 'video/mp4',
  webm: 'video/webm',
  ogv: 'video/ogg',
  mov: 'video/quicktime',
});

export function videoType(address) {
  const path = readText(address).split(/[?#]/)[0];
  const dot = path.lastIndexOf('.');
  const extension = dot >= 0 ? path.slice(dot + 1).toLowerCase() : '';
  return Object.hasOwn(VIDEO_TYPES, extension) ? VIDEO_TYPES[extension] : 'video/mp4';
}

// Quoted so that an address holding a quote or a backslash stays one url().
export function cssUrl(address) {
  return `url('${String(address).replace(/[\\'\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `)}')`;
}

const BACKDROP_UNITS = Object.freeze({
  blur: 'px',
  brightness: '',
  invert: '',
  saturate: '',
  sepia: '',
  contrast: '',
  grayscale: '',
  'hue-rotate': 'deg',
  opacity: '',
});

function backdropFilter(backdrop, resolveImage) {
  const parts = [];
  for (const [key, raw] of Object.entries(readObject(backdrop))) {
    const value = readText(raw).trim();
    if (!value) continue;
    if (key === 'url') {
      const address = resolveImage(value);
      if (address) parts.push(cssUrl(address));
    } else if (Object.hasOwn(BACKDROP_UNITS, key)) {
      parts.push(`${key}(${value}${BACKDROP_UNITS[key]})`);
    }
  }
  return parts.join(' ');
}

// The style object of an element's (or the page's) background settings.
// `resolveImage` turns a media reference into an address or null.
export function backgroundStyle(background, resolveImage = () => null, { keepPlaceholders = false } = {}) {
  const bg = readObject(background);
  const custom = readText(bg.bg_custom).trim();
  if (custom.includes('background')) return cssDeclarations(custom);

  const style = {};
  const layers = [];
  const sizes = [];
  const imageRef = keepPlaceholders ? readText(bg.bg_image) : removePlaceholders(bg.bg_image);
  const image = imageRef.trim() ? resolveImage(imageRef) : null;
  if (image) {
    layers.push(cssUrl(image));
    sizes.push(readText(bg.bg_size).trim() || 'auto');
  }
  if (custom) layers.push(custom);
  const colours = Array.isArray(bg.bg_gradient)
    ? bg.bg_gradient.map(colorValue).filter(Boolean)
    : [];
  const gradient = colours.length >= 2;
  if (gradient) {
    const angle = readNumber(bg.bg_rotation) || 45;
    layers.push(`linear-gradient(${angle}deg, ${colours.join(', ')})`);
  }
  if (custom || gradient) sizes.unshift('cover');
  if (layers.length) style.backgroundImage = layers.join(', ');
  if (sizes.length) style.backgroundSize = sizes.join(', ');

  const color = colorValue(bg.bg_color);
  if (color) {
    style.backgroundColor = color;
    style['--background'] = color;
  }
  const repeat = readText(bg.bg_repeat).trim();
  if (repeat) style.backgroundRepeat = repeat;
  const position = readText(bg.bg_position).trim();
  if (position) style.backgroundPosition = position;
  const filter = backdropFilter(bg.bg_backdrop, resolveImage);
  if (filter) style.backdropFilter = filter;
  return style;
}
