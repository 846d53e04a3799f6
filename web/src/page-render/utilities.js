// The utility stylesheet: storefront-compatible grid, spacing and helper
// classes, generated from rules at start-up rather than shipped as a file.
// A rule is [prefix, suffix, declarations]; its class is "prefix-suffix" and,
// per breakpoint, "prefix-<breakpoint>-suffix" inside a min-width query.
import { colorValue, contrastText } from './style.js';

export const BREAKPOINTS = Object.freeze([
  ['sm', 600],
  ['md', 960],
  ['lg', 1280],
  ['xl', 1920],
  ['xxl', 2560],
]);

const SIDES = [
  ['a', (v) => `{p}:${v}`],
  ['t', (v) => `{p}-top:${v}`],
  ['b', (v) => `{p}-bottom:${v}`],
  ['s', (v) => `{p}-inline-start:${v}`],
  ['e', (v) => `{p}-inline-end:${v}`],
  ['x', (v) => `{p}-left:${v};{p}-right:${v}`],
  ['y', (v) => `{p}-top:${v};{p}-bottom:${v}`],
];

function twelfth(n) {
  return `${((n / 12) * 100).toFixed(4)}%`;
}

function spacingRules() {
  const rules = [];
  for (const [letter, property] of [['m', 'margin'], ['p', 'padding']]) {
    for (const [side, declare] of SIDES) {
      const decl = (value) => `${declare(value).replaceAll('{p}', property)} !important`.replace(/;/g, ' !important;');
      for (let step = 0; step <= 16; step += 1) rules.push([`${letter}${side}`, String(step), decl(`${step * 4}px`)]);
      if (letter === 'm') {
        for (let step = 1; step <= 16; step += 1) rules.push([`${letter}${side}`, `n${step}`, decl(`-${step * 4}px`)]);
        rules.push([`${letter}${side}`, 'auto', decl('auto')]);
      }
    }
  }
  return rules;
}

function gridRules() {
  const rules = [
    ['v-col', '', 'flex-basis:0;flex-grow:1;max-width:100%'],
    ['v-col', 'auto', 'flex:0 0 auto;width:auto;max-width:100%'],
  ];
  for (let n = 1; n <= 12; n += 1) rules.push(['v-col', String(n), `flex:0 0 ${twelfth(n)};max-width:${twelfth(n)}`]);
  for (let n = 0; n <= 11; n += 1) rules.push(['offset', String(n), `margin-inline-start:${n === 0 ? '0' : twelfth(n)}`]);
  return rules;
}

const DISPLAY = ['none', 'block', 'flex', 'inline', 'inline-block', 'inline-flex', 'grid'];
const TEXT_ALIGN = ['start', 'end', 'center', 'left', 'right', 'justify'];
const FLEX_PLACES = { start: 'flex-start', end: 'flex-end', center: 'center', baseline: 'baseline', stretch: 'stretch' };
const CONTENT_PLACES = {
  start: 'flex-start', end: 'flex-end', center: 'center', stretch: 'stretch',
  'space-between': 'space-between', 'space-around': 'space-around',
};
const JUSTIFY_PLACES = {
  start: 'flex-start', end: 'flex-end', center: 'center', 'space-between': 'space-between',
  'space-around': 'space-around', 'space-evenly': 'space-evenly', stretch: 'stretch',
};

function layoutRules() {
  const rules = [];
  const important = (text) => text.split(';').map((d) => `${d} !important`).join(';');
  for (const value of DISPLAY) rules.push(['d', value, important(`display:${value}`)]);
  for (const value of TEXT_ALIGN) rules.push(['text', value, important(`text-align:${value}`)]);
  for (const [name, value] of Object.entries(FLEX_PLACES)) {
    rules.push(['align', name, important(`align-items:${value}`)]);
    rules.push(['align-self', name, important(`align-self:${value}`)]);
  }
  for (const [name, value] of Object.entries(CONTENT_PLACES)) rules.push(['align-content', name, important(`align-content:${value}`)]);
  for (const [name, value] of Object.entries(JUSTIFY_PLACES)) rules.push(['justify', name, important(`justify-content:${value}`)]);
  for (const value of ['row', 'column', 'row-reverse', 'column-reverse']) rules.push(['flex', value, important(`flex-direction:${value}`)]);
  for (const value of ['wrap', 'nowrap', 'wrap-reverse']) rules.push(['flex', value, important(`flex-wrap:${value}`)]);
  rules.push(['flex', 'fill', important('flex:1 1 auto')]);
  for (const n of [0, 1]) {
    rules.push(['flex', `grow-${n}`, important(`flex-grow:${n}`)]);
    rules.push(['flex', `shrink-${n}`, important(`flex-shrink:${n}`)]);
  }
  for (const value of ['static', 'relative', 'absolute', 'fixed', 'sticky']) rules.push(['position', value, important(`position:${value}`)]);
  for (const value of ['hidden', 'auto', 'visible', 'scroll']) {
    rules.push(['overflow', value, important(`overflow:${value}`)]);
    rules.push(['overflow-x', value, important(`overflow-x:${value}`)]);
    rules.push(['overflow-y', value, important(`overflow-y:${value}`)]);
  }
  for (const value of ['25', '50', '75', '100']) {
    rules.push(['w', value, important(`width:${value}%`)]);
    rules.push(['h', value, important(`height:${value}%`)]);
  }
  rules.push(['w', 'auto', important('width:auto')], ['h', 'auto', important('height:auto')]);
  rules.push(['fill', 'height', important('height:100%')]);
  for (const value of ['left', 'right', 'none']) rules.push(['float', value, important(`float:${value}`)]);
  return rules;
}

const TYPOGRAPHY = {
  h1: '6rem;font-weight:300;line-height:1;letter-spacing:-.015625em',
  h2: '3.75rem;font-weight:300;line-height:1;letter-spacing:-.0083333333em',
  h3: '3rem;font-weight:400;line-height:1.05',
  h4: '2.125rem;font-weight:400;line-height:1.175;letter-spacing:.0073529412em',
  h5: '1.5rem;font-weight:400;line-height:1.333',
  h6: '1.25rem;font-weight:500;line-height:1.6;letter-spacing:.0125em',
  'subtitle-1': '1rem;font-weight:400;line-height:1.75;letter-spacing:.009375em',
  'subtitle-2': '.875rem;font-weight:500;line-height:1.6;letter-spacing:.0071428571em',
  'body-1': '1rem;font-weight:400;line-height:1.5;letter-spacing:.03125em',
  'body-2': '.875rem;font-weight:400;line-height:1.425;letter-spacing:.0178571429em',
  caption: '.75rem;font-weight:400;line-height:1.667;letter-spacing:.0333333333em',
  overline: '.75rem;font-weight:500;line-height:2.667;letter-spacing:.1666666667em;text-transform:uppercase',
  button: '.875rem;font-weight:500;line-height:2.6;letter-spacing:.0892857143em;text-transform:uppercase',
};

const WEIGHTS = { thin: 100, light: 300, regular: 400, medium: 500, bold: 700, black: 900 };

const NAMED_COLOURS = [
  'red', 'pink', 'purple', 'deep-purple', 'indigo', 'blue', 'light-blue', 'cyan', 'teal', 'green',
  'light-green', 'lime', 'yellow', 'amber', 'orange', 'deep-orange', 'brown', 'grey', 'blue-grey',
  'black', 'white', 'primary', 'secondary', 'accent', 'success', 'error', 'warning', 'info', 'transparent',
];

// The standard Material elevation shadows: umbra, penumbra and ambient.
const UMBRA = [
  '0 0 0 0', '0 2px 1px -1px', '0 3px 1px -2px', '0 3px 3px -2px', '0 2px 4px -1px', '0 3px 5px -1px',
  '0 3px 5px -1px', '0 4px 5px -2px', '0 5px 5px -3px', '0 5px 6px -3px', '0 6px 6px -3px', '0 6px 7px -4px',
  '0 7px 8px -4px', '0 7px 8px -4px', '0 7px 9px -4px', '0 8px 9px -5px', '0 8px 10px -5px', '0 8px 11px -5px',
  '0 9px 11px -5px', '0 9px 12px -6px', '0 10px 13px -6px', '0 10px 13px -6px', '0 10px 14px -6px',
  '0 11px 14px -7px', '0 11px 15px -7px',
];
const PENUMBRA = [
  '0 0 0 0', '0 1px 1px 0', '0 2px 2px 0', '0 3px 4px 0', '0 4px 5px 0', '0 5px 8px 0', '0 6px 10px 0',
  '0 7px 10px 1px', '0 8px 10px 1px', '0 9px 12px 1px', '0 10px 14px 1px', '0 11px 15px 1px', '0 12px 17px 2px',
  '0 13px 19px 2px', '0 14px 21px 2px', '0 15px 22px 2px', '0 16px 24px 2px', '0 17px 26px 2px',
  '0 18px 28px 2px', '0 19px 29px 2px', '0 20px 31px 3px', '0 21px 33px 3px', '0 22px 35px 3px',
  '0 23px 36px 3px', '0 24px 38px 3px',
];
const AMBIENT = [
  '0 0 0 0', '0 1px 3px 0', '0 1px 5px 0', '0 1px 8px 0', '0 1px 10px 0', '0 1px 14px 0', '0 1px 18px 0',
  '0 2px 16px 1px', '0 3px 14px 2px', '0 3px 16px 2px', '0 4px 18px 3px', '0 4px 20px 3px', '0 5px 22px 4px',
  '0 5px 24px 4px', '0 5px 26px 4px', '0 6px 28px 5px', '0 6px 30px 5px', '0 6px 32px 5px', '0 7px 34px 6px',
  '0 7px 36px 6px', '0 8px 38px 7px', '0 8px 40px 7px', '0 8px 42px 7px', '0 9px 44px 8px', '0 9px 46px 8px',
];

export function elevationShadow(level) {
  const n = Math.max(0, Math.min(24, Math.round(Number(level) || 0)));
  return `${UMBRA[n]} rgba(0,0,0,.2), ${PENUMBRA[n]} rgba(0,0,0,.14), ${AMBIENT[n]} rgba(0,0,0,.12)`;
}

// Rules without breakpoint variants.
function fixedRules() {
  const lines = [
    '.v-container{width:100%;padding:16px;margin-right:auto;margin-left:auto}',
    '.v-container--fluid{max-width:100%!important}',
    '.v-row{display:flex;flex-wrap:wrap;flex:1 1 auto;margin:-12px}',
    '.v-row--no-gutters{margin:0}',
    '.v-row--no-gutters>.v-col,.v-row--no-gutters>[class*="v-col-"]{padding:0}',
    '.v-col,[class*="v-col-"]{width:100%;padding:12px}',
  ];
  for (const [name, value] of Object.entries(TYPOGRAPHY)) lines.push(`.text-${name}{font-size:${value}}`);
  for (const [name, value] of Object.entries(WEIGHTS)) lines.push(`.font-weight-${name}{font-weight:${value}!important}`);
  lines.push('.font-italic{font-style:italic!important}');
  for (const value of ['uppercase', 'lowercase', 'capitalize', 'none']) lines.push(`.text-${value}{text-transform:${value}!important}`);
  for (const value of ['none', 'underline', 'line-through', 'overline']) lines.push(`.text-decoration-${value}{text-decoration:${value}!important}`);
  for (const [name, value] of [['1', '1'], ['sm', '1.25'], ['md', '1.5'], ['lg', '1.75'], ['xl', '2']]) lines.push(`.line-height-${name}{line-height:${value}!important}`);
  lines.push('.text-truncate{white-space:nowrap;overflow:hidden;text-overflow:ellipsis}', '.text-no-wrap{white-space:nowrap!important}');
  for (const name of NAMED_COLOURS) {
    const colour = colorValue(name);
    lines.push(`.text-${name}{color:${colour}!important}`);
    lines.push(`.bg-${name}{background-color:${colour}!important;color:${contrastText(name)}!important}`);
  }
  for (const [name, value] of [['0', '0'], ['sm', '2px'], ['', '4px'], ['lg', '8px'], ['xl', '24px'], ['pill', '9999px'], ['circle', '50%'], ['shaped', '24px 0']]) {
    lines.push(`.rounded${name ? `-${name}` : ''}{border-radius:${value}!important}`);
  }
  lines.push('.border{border:thin solid rgba(0,0,0,.12)!important}', '.border-0{border:0!important}');
  for (const side of ['top', 'bottom', 'left', 'right']) lines.push(`.border-${side}{border-${side}:thin solid rgba(0,0,0,.12)!important}`);
  for (let n = 0; n <= 24; n += 1) lines.push(`.elevation-${n}{box-shadow:${elevationShadow(n)}!important}`);
  for (let n = 1; n <= 12; n += 1) {
    lines.push(`.plate-light-${n}{background-color:var(--plate-light-${n})!important;color:#000!important}`);
    lines.push(`.plate-dark-${n}{background-color:var(--plate-dark-${n})!important;color:#fff!important}`);
  }
  for (let n = 10; n <= 100; n += 10) lines.push(`.h-${n}vh{height:${n}vh!important}`, `.min-h-${n}vh{min-height:${n}vh!important}`);
  const hovers = {
    scale: 'transform:scale(1.05)',
    grayscale: 'filter:grayscale(1)',
    opacity: 'opacity:.7',
    lift: 'transform:translateY(-6px)',
    radius: 'border-radius:24px',
    shadow: `box-shadow:${elevationShadow(12)}`,
    sepia: 'filter:sepia(1)',
    invert: 'filter:invert(1)',
  };
  for (const [name, effect] of Object.entries(hovers)) {
    lines.push(`.hover-${name}{transition:all .45s ease}`, `.hover-${name}:hover{${effect}}`);
  }
  return lines;
}

function className(prefix, suffix, breakpoint) {
  const parts = [prefix];
  if (breakpoint) parts.push(breakpoint);
  if (suffix) parts.push(suffix);
  return parts.join('-');
}

function ruleText([prefix, suffix, declarations], breakpoint) {
  return `.${className(prefix, suffix, breakpoint)}{${declarations}}`;
}

export function utilityStylesheet() {
  const responsive = [...gridRules(), ...layoutRules(), ...spacingRules()];
  const out = [...fixedRules(), ...responsive.map((rule) => ruleText(rule, null))];
  const containerWidths = { md: 900, lg: 1200, xl: 1800, xxl: 2400 };
  for (const [name, width] of BREAKPOINTS) {
    const body = responsive.map((rule) => ruleText(rule, name));
    if (containerWidths[name]) body.unshift(`.v-container{max-width:${containerWidths[name]}px}`);
    out.push(`@media (min-width:${width}px){\n${body.join('\n')}\n}`);
  }
  return out.join('\n');
}
