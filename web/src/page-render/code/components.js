// Small components that document code (custom code and listing frames) may
// use by name, matching the storefront's own helpers.
import { computed, h, onBeforeUnmount, onMounted, ref } from 'vue';
import { useRenderContext } from '../context.js';
import { countDownParts, formatPrice, ratingStars, variantAxes } from './format.js';

export const UPrice = {
  name: 'UPrice',
  props: {
    amount: { type: [Number, String], default: undefined },
    currency: { type: [String, Object], default: undefined },
    notShowZero: { type: Boolean, default: false },
  },
  setup(props) {
    const ctx = useRenderContext();
    const text = computed(() =>
      formatPrice(props.amount, props.currency, { fallbackCurrency: ctx.shop?.currency, notShowZero: props.notShowZero }));
    return () => (text.value ? h('span', { class: 'u-price' }, text.value) : null);
  },
};

function countDown(name, className) {
  return {
    name,
    props: { end: { type: [String, Number, Date], default: undefined } },
    setup(props) {
      const now = ref(Date.now());
      let timer = null;
      onMounted(() => {
        timer = setInterval(() => {
          now.value = Date.now();
        }, 1000);
      });
      onBeforeUnmount(() => clearInterval(timer));
      return () => {
        const parts = countDownParts(props.end, now.value);
        const cells = [];
        if (parts.days) cells.push(h('span', { class: 'days' }, `${parts.days}d`), ' ');
        cells.push(
          h('span', { class: 'hours' }, parts.hours), ':',
          h('span', { class: 'minutes' }, parts.minutes), ':',
          h('span', { class: 'seconds' }, parts.seconds),
        );
        return h('span', { class: className }, cells);
      };
    },
  };
}

export const UCountDown = countDown('UCountDown', 'u-count-down');
export const XCountDown = countDown('XCountDown', 'x-count-down');

// Content that fades in the first time it scrolls into view.
export const UFadeScroll = {
  name: 'UFadeScroll',
  setup(_, { slots }) {
    const root = ref(null);
    const shown = ref(typeof IntersectionObserver === 'undefined');
    let observer = null;
    onMounted(() => {
      if (shown.value || !root.value) return;
      observer = new IntersectionObserver((entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          shown.value = true;
          observer.disconnect();
        }
      });
      observer.observe(root.value);
    });
    onBeforeUnmount(() => observer?.disconnect());
    return () => h('div', {
      ref: root,
      class: 'u-fade-scroll',
      style: { opacity: shown.value ? 1 : 0, transition: 'opacity 0.6s ease' },
    }, slots.default?.());
  },
};

export const XRating = {
  name: 'XRating',
  props: { value: { type: [Number, String], default: 0 } },
  setup(props) {
    return () => {
      const { rating, stars } = ratingStars(props.value);
      if (rating === 0) return null;
      return h('span', { class: 'x-rating', role: 'img', 'aria-label': `${rating} of 5` }, stars.map((fill, index) =>
        h('span', { key: index, class: 'x-rating-star', style: { '--fill': `${Math.round(fill * 100)}%` } }, '★')));
    };
  },
};

export const XVariants = {
  name: 'XVariants',
  props: { variants: { type: Array, default: () => [] }, small: { type: Boolean, default: false } },
  setup(props) {
    const axes = computed(() => variantAxes(props.variants));
    return () => (axes.value.length
      ? h('div', { class: ['x-variants', { '-small': props.small }] }, axes.value.map((axis) =>
        h('span', { key: axis.code, class: 'v-chip x-variants-chip', title: axis.code }, axis.text)))
      : null);
  },
};

export const DOCUMENT_COMPONENTS = Object.freeze({ UPrice, UCountDown, UFadeScroll, XVariants, XCountDown, XRating });
