// The look of a button from its settings: size, variant, radius, elevation
// and colour, as classes and a style object.
import { readFlag, readNumber, readText } from '../data.js';
import { colorValue, contrastText } from '../style.js';

const SIZES = ['x-small', 'small', 'default', 'large', 'x-large'];
const VARIANTS = ['flat', 'text', 'elevated', 'tonal', 'outlined', 'plain'];
const RADII = {
  0: '0', true: '4px', xs: '2px', sm: '2px', md: '4px', lg: '8px', xl: '24px',
  pill: '9999px', circle: '50%', shaped: '24px 0',
};

export function buttonLook(data) {
  const classes = ['v-btn', 'x--button'];
  const style = {};
  const size = readText(data.size).trim() || 'x-large';
  if (SIZES.includes(size)) {
    classes.push(`v-btn--size-${size}`);
  } else {
    style.height = /^\d+(\.\d+)?$/.test(size) ? `${size}px` : size;
  }
  const glow = data.variant === 'glow' || readFlag(data.glow);
  const variant = VARIANTS.includes(data.variant) ? data.variant : 'elevated';
  classes.push(`v-btn--variant-${variant}`);
  if (glow) classes.push('v-btn--glow');
  const rounded = data.rounded === true ? 'true' : readText(data.rounded);
  if (Object.hasOwn(RADII, rounded)) style.borderRadius = RADII[rounded];
  const elevation = readNumber(data.elevation);
  if (elevation !== undefined && Number.isInteger(elevation) && elevation >= 0 && elevation <= 24) {
    classes.push(`elevation-${elevation}`);
  }
  const color = colorValue(data.color);
  if (color) {
    if (variant === 'elevated' || variant === 'flat') {
      style.backgroundColor = color;
      style.color = contrastText(readText(data.color).trim());
    } else {
      style.color = color;
    }
  }
  return { classes, style };
}
