// Reduced stand-ins for the storefront's component library, so that document
// code written for the live shop draws here with the same class names. They
// keep the look and simple behaviour only; overlays (tooltips, menus,
// dialogs) draw nothing and transitions draw their content as it is.
import { h, ref } from 'vue';
import { useRenderContext } from '../context.js';
import { colorValue, contrastText } from '../style.js';
import { readNumber, readText } from '../data.js';
import { routeAddress } from './routes.js';

const size = (value) => {
  const number = readNumber(value);
  if (number !== undefined) return `${number}px`;
  const text = readText(value).trim();
  return text || undefined;
};

const slot = (slots, name = 'default', props = {}) => slots[name]?.(props);

// A block with fixed classes and optional extra classes from its properties.
function block(name, tag, className, { props = {}, classes = () => [], style = () => ({}) } = {}) {
  return {
    name,
    props,
    setup(p, { slots }) {
      return () => h(tag, { class: [className, ...classes(p)], style: style(p) }, slot(slots));
    },
  };
}

const nothing = (name) => ({ name, setup: () => () => null });
const passThrough = (name) => ({ name, setup: (_, { slots }) => () => slot(slots) });

function surface(color) {
  const value = colorValue(color);
  return value ? { backgroundColor: value, color: contrastText(color) } : {};
}

function linkTarget(ctx, p) {
  if (p.href) return p.href;
  if (p.to) return routeAddress(p.to, ctx.shop?.storefrontUrl);
  return '';
}

// "mdi-cart-outline" draws the ligature "cart_outline"; the icon font names
// its glyphs with underscores.
export function iconLigature(name) {
  return readText(name).trim().replace(/^mdi-/, '').replace(/-/g, '_');
}

const VBtn = {
  name: 'VBtn',
  props: {
    href: String, to: [String, Object], color: String, variant: String, size: String,
    block: Boolean, rounded: [Boolean, String], icon: [Boolean, String], disabled: Boolean, text: String,
  },
  setup(p, { slots }) {
    const ctx = useRenderContext();
    return () => {
      const href = linkTarget(ctx, p);
      const variant = p.variant || 'elevated';
      const filled = variant === 'elevated' || variant === 'flat';
      const style = filled ? surface(p.color) : { color: colorValue(p.color) };
      const content = typeof p.icon === 'string'
        ? h(VIcon, null, () => p.icon)
        : (slot(slots) ?? p.text);
      return h(href ? 'a' : 'button', {
        class: ['v-btn', `v-btn--variant-${variant}`, `v-btn--size-${p.size || 'default'}`,
          { 'v-btn--block': p.block, 'v-btn--icon': Boolean(p.icon), 'v-btn--disabled': p.disabled, 'v-btn--rounded': p.rounded }],
        href: href || undefined,
        type: href ? undefined : 'button',
        disabled: href ? undefined : p.disabled,
        style,
      }, h('span', { class: 'v-btn__content' }, content));
    };
  },
};

const VIcon = {
  name: 'VIcon',
  props: { icon: String, size: [String, Number], color: String },
  setup(p, { slots }) {
    return () => {
      const text = p.icon ?? (slot(slots) ?? []).map((node) => (typeof node.children === 'string' ? node.children : '')).join('');
      return h('i', {
        class: 'v-icon material-icons notranslate',
        'aria-hidden': 'true',
        style: { fontSize: size(p.size), color: colorValue(p.color) },
      }, iconLigature(text));
    };
  },
};

const VImg = {
  name: 'VImg',
  props: { src: String, alt: String, aspectRatio: [String, Number], cover: Boolean, height: [String, Number], width: [String, Number] },
  setup(p, { slots }) {
    const ctx = useRenderContext();
    return () => {
      const address = ctx.media.resolve(p.src);
      const ratio = readNumber(p.aspectRatio);
      return h('div', {
        class: ['v-img', { '-empty': !address }],
        style: { height: size(p.height), width: size(p.width), aspectRatio: ratio > 0 ? String(ratio) : undefined },
      }, [
        address ? h('img', { src: address, alt: p.alt ?? '', loading: 'lazy', style: { objectFit: p.cover ? 'cover' : 'contain', width: '100%', height: '100%' } }) : null,
        slot(slots),
      ]);
    };
  },
};

const VCard = {
  name: 'VCard',
  props: { color: String, flat: Boolean, elevation: [String, Number], href: String, to: [String, Object], rounded: [Boolean, String] },
  setup(p, { slots }) {
    const ctx = useRenderContext();
    return () => {
      const href = linkTarget(ctx, p);
      const elevation = p.flat ? 0 : Math.min(24, Math.max(0, Math.round(readNumber(p.elevation) ?? 1)));
      return h(href ? 'a' : 'div', {
        class: ['v-card', `elevation-${elevation}`, { 'v-card--flat': p.flat, 'rounded-lg': p.rounded === true }],
        href: href || undefined,
        style: surface(p.color),
      }, slot(slots));
    };
  },
};

const VSheet = block('VSheet', 'div', 'v-sheet', {
  props: { color: String, height: [String, Number], width: [String, Number] },
  style: (p) => ({ ...surface(p.color), height: size(p.height), width: size(p.width) }),
});

const VRow = block('VRow', 'div', 'v-row', {
  props: { dense: Boolean, noGutters: Boolean, align: String, justify: String },
  classes: (p) => [{ 'v-row--dense': p.dense, 'v-row--no-gutters': p.noGutters },
    p.align ? `align-${p.align}` : null, p.justify ? `justify-${p.justify}` : null],
});

const COLUMN_INFIXES = [['cols', ''], ['sm', 'sm-'], ['md', 'md-'], ['lg', 'lg-'], ['xl', 'xl-'], ['xxl', 'xxl-']];
const VCol = block('VCol', 'div', 'v-col', {
  props: { cols: [String, Number], sm: [String, Number], md: [String, Number], lg: [String, Number], xl: [String, Number], xxl: [String, Number], offset: [String, Number] },
  classes: (p) => [
    ...COLUMN_INFIXES.filter(([key]) => p[key] != null && p[key] !== '').map(([key, infix]) => `v-col-${infix}${p[key]}`),
    p.offset != null ? `offset-${p.offset}` : null,
  ],
});

const VContainer = block('VContainer', 'div', 'v-container', {
  props: { fluid: Boolean },
  classes: (p) => [{ 'v-container--fluid': p.fluid }],
});

const VChip = block('VChip', 'span', 'v-chip', {
  props: { color: String, size: String, variant: String },
  classes: (p) => [`v-chip--size-${p.size || 'default'}`, `v-chip--variant-${p.variant || 'tonal'}`],
  style: (p) => surface(p.color),
});

const VAvatar = {
  name: 'VAvatar',
  props: { size: [String, Number], color: String, image: String, rounded: [Boolean, String] },
  setup(p, { slots }) {
    const ctx = useRenderContext();
    return () => {
      const side = size(p.size ?? 40);
      const image = p.image ? ctx.media.resolve(p.image) : null;
      return h('div', { class: 'v-avatar', style: { ...surface(p.color), width: side, height: side } },
        [image ? h('img', { src: image, alt: '' }) : null, slot(slots)]);
    };
  },
};

const VBadge = {
  name: 'VBadge',
  props: { content: [String, Number], color: String, dot: Boolean },
  setup(p, { slots }) {
    return () => h('span', { class: 'v-badge' }, [
      slot(slots),
      h('span', { class: ['v-badge__badge', { 'v-badge--dot': p.dot }], style: surface(p.color || 'error') }, p.dot ? null : readText(p.content)),
    ]);
  },
};

const VProgressLinear = {
  name: 'VProgressLinear',
  props: { modelValue: [String, Number], color: String, height: [String, Number], indeterminate: Boolean },
  setup(p) {
    return () => {
      const value = Math.min(100, Math.max(0, readNumber(p.modelValue) ?? 0));
      return h('div', { class: ['v-progress-linear', { 'v-progress-linear--indeterminate': p.indeterminate }], role: 'progressbar', style: { height: size(p.height ?? 4) } },
        h('div', { class: 'v-progress-linear__bar', style: { width: p.indeterminate ? '100%' : `${value}%`, backgroundColor: colorValue(p.color || 'primary') } }));
    };
  },
};

const VProgressCircular = {
  name: 'VProgressCircular',
  props: { modelValue: [String, Number], size: [String, Number], width: [String, Number], color: String, indeterminate: Boolean },
  setup(p, { slots }) {
    return () => {
      const value = Math.min(100, Math.max(0, readNumber(p.modelValue) ?? (p.indeterminate ? 25 : 0)));
      const side = readNumber(p.size) ?? 32;
      const stroke = readNumber(p.width) ?? 4;
      const radius = 20 - stroke / 2;
      const length = 2 * Math.PI * radius;
      return h('div', { class: ['v-progress-circular', { 'v-progress-circular--indeterminate': p.indeterminate }], role: 'progressbar', style: { width: `${side}px`, height: `${side}px`, color: colorValue(p.color || 'primary') } }, [
        h('svg', { viewBox: '0 0 40 40', width: side, height: side }, h('circle', {
          cx: 20, cy: 20, r: radius, fill: 'none', stroke: 'currentColor', 'stroke-width': stroke,
          'stroke-dasharray': length, 'stroke-dashoffset': length * (1 - value / 100), transform: 'rotate(-90 20 20)',
        })),
        slot(slots),
      ]);
    };
  },
};

const VListItem = {
  name: 'VListItem',
  props: { title: String, subtitle: String, href: String, to: [String, Object] },
  setup(p, { slots }) {
    const ctx = useRenderContext();
    return () => {
      const href = linkTarget(ctx, p);
      return h(href ? 'a' : 'div', { class: 'v-list-item', href: href || undefined }, [
        p.title ? h('div', { class: 'v-list-item-title' }, p.title) : null,
        p.subtitle ? h('div', { class: 'v-list-item-subtitle' }, p.subtitle) : null,
        slot(slots),
      ]);
    };
  },
};

// Fields are drawn but hold only their own local value: documents cannot
// submit anything from the renderer.
function field(name, className, make) {
  return {
    name,
    props: { label: String, modelValue: [String, Number, Boolean], placeholder: String, type: String, hint: String },
    setup(p) {
      const value = ref(p.modelValue ?? '');
      return () => h('label', { class: ['v-input', className] }, make(p, value));
    },
  };
}

const VTextField = field('VTextField', 'v-text-field', (p, value) => [
  p.label ? h('span', { class: 'v-label' }, p.label) : null,
  h('input', { type: p.type || 'text', value: value.value, placeholder: p.placeholder, onInput: (e) => { value.value = e.target.value; } }),
]);
const VTextarea = field('VTextarea', 'v-textarea', (p, value) => [
  p.label ? h('span', { class: 'v-label' }, p.label) : null,
  h('textarea', { value: value.value, placeholder: p.placeholder, onInput: (e) => { value.value = e.target.value; } }),
]);
const VCheckbox = field('VCheckbox', 'v-checkbox', (p, value) => [
  h('input', { type: 'checkbox', checked: value.value === true, onChange: (e) => { value.value = e.target.checked; } }),
  p.label ? h('span', { class: 'v-label' }, p.label) : null,
]);
const VSwitch = field('VSwitch', 'v-switch', (p, value) => [
  h('input', { type: 'checkbox', role: 'switch', checked: value.value === true, onChange: (e) => { value.value = e.target.checked; } }),
  p.label ? h('span', { class: 'v-label' }, p.label) : null,
]);

const VRating = {
  name: 'VRating',
  props: { modelValue: [String, Number], length: [String, Number], color: String },
  setup(p) {
    return () => {
      const length = Math.max(1, Math.floor(readNumber(p.length) ?? 5));
      const value = readNumber(p.modelValue) ?? 0;
      return h('span', { class: 'v-rating', role: 'img', 'aria-label': `${value} of ${length}`, style: { color: colorValue(p.color || 'amber') } },
        Array.from({ length }, (_, i) => h('span', { key: i, class: 'v-rating__item' }, i < Math.round(value) ? '★' : '☆')));
    };
  },
};

const VResponsive = {
  name: 'VResponsive',
  props: { aspectRatio: [String, Number] },
  setup(p, { slots }) {
    return () => {
      const ratio = readNumber(p.aspectRatio);
      return h('div', { class: 'v-responsive', style: { aspectRatio: ratio > 0 ? String(ratio) : undefined } }, slot(slots));
    };
  },
};

const VHover = {
  name: 'VHover',
  setup(_, { slots }) {
    const hovering = ref(false);
    return () => slot(slots, 'default', {
      isHovering: hovering.value,
      props: { onMouseenter: () => { hovering.value = true; }, onMouseleave: () => { hovering.value = false; } },
    });
  },
};

const VCarousel = block('VCarousel', 'div', 'v-carousel', {
  props: { height: [String, Number] },
  style: (p) => ({ height: size(p.height ?? 500), display: 'flex', overflowX: 'auto', scrollSnapType: 'x mandatory' }),
});

const VCarouselItem = {
  name: 'VCarouselItem',
  props: { src: String, cover: Boolean },
  setup(p, { slots }) {
    const ctx = useRenderContext();
    return () => {
      const address = p.src ? ctx.media.resolve(p.src) : null;
      return h('div', { class: 'v-carousel-item', style: { flex: '0 0 100%', scrollSnapAlign: 'start', position: 'relative' } }, [
        address ? h('img', { src: address, alt: '', style: { width: '100%', height: '100%', objectFit: p.cover ? 'cover' : 'contain' } }) : null,
        slot(slots),
      ]);
    };
  },
};

const TRANSITIONS = [
  'VFadeTransition', 'VScaleTransition', 'VExpandTransition', 'VExpandXTransition',
  'VSlideXTransition', 'VSlideXReverseTransition', 'VSlideYTransition', 'VSlideYReverseTransition',
  'VScrollXTransition', 'VScrollXReverseTransition', 'VScrollYTransition', 'VScrollYReverseTransition',
  'VDialogTransition', 'VDialogBottomTransition', 'VDialogTopTransition', 'VFabTransition',
];

export const COMPAT_COMPONENTS = Object.freeze({
  VBtn,
  VIcon,
  VImg,
  VCard,
  VSheet,
  VCardTitle: block('VCardTitle', 'div', 'v-card-title'),
  VCardSubtitle: block('VCardSubtitle', 'div', 'v-card-subtitle'),
  VCardText: block('VCardText', 'div', 'v-card-text'),
  VCardActions: block('VCardActions', 'div', 'v-card-actions'),
  VCardItem: block('VCardItem', 'div', 'v-card-item'),
  VRow,
  VCol,
  VContainer,
  VSpacer: block('VSpacer', 'div', 'v-spacer', { style: () => ({ flexGrow: 1 }) }),
  VDivider: { name: 'VDivider', setup: () => () => h('hr', { class: 'v-divider' }) },
  VChip,
  VChipGroup: block('VChipGroup', 'div', 'v-chip-group'),
  VAvatar,
  VBadge,
  VProgressLinear,
  VProgressCircular,
  VList: block('VList', 'div', 'v-list'),
  VListItem,
  VListItemTitle: block('VListItemTitle', 'div', 'v-list-item-title'),
  VListItemSubtitle: block('VListItemSubtitle', 'div', 'v-list-item-subtitle'),
  VListSubheader: block('VListSubheader', 'div', 'v-list-subheader'),
  VTextField,
  VTextarea,
  VCheckbox,
  VSwitch,
  VRating,
  VResponsive,
  VLazy: passThrough('VLazy'),
  VHover,
  VCarousel,
  VCarouselItem,
  VTooltip: nothing('VTooltip'),
  VMenu: nothing('VMenu'),
  VDialog: nothing('VDialog'),
  ...Object.fromEntries(TRANSITIONS.map((name) => [name, passThrough(name)])),
});
