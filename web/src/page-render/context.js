// The renderer context: everything an element may read about the page being
// drawn (mode, shop, host data, selection, screen) and the two ways out of the
// frame (post a message, navigate). The renderer entry creates it before the
// app so document helpers can share it; PageRenderApp fills it from loads.
import { inject, markRaw, reactive } from 'vue';
import { createMediaResolver, PUBLIC_WEB_ORIGIN } from './media.js';

export const RENDER_CONTEXT = Symbol('quorvane-render-context');

export function useRenderContext() {
  const ctx = inject(RENDER_CONTEXT, null);
  if (!ctx) throw new Error('The page renderer context is not provided.');
  return ctx;
}

export function defaultShop() {
  return { name: '', storefrontUrl: PUBLIC_WEB_ORIGIN, currency: 'USD' };
}

export function createRenderContext(screen = { name: 'xs', width: 0, height: 0 }) {
  return reactive({
    mode: 'preview',
    shop: defaultShop(),
    media: markRaw(createMediaResolver()),
    products: markRaw([]),
    categories: markRaw([]),
    articles: markRaw([]),
    embedded: markRaw({}),
    selection: null,
    screen,
    direction: 'auto',
    // Replaced by PageRenderApp once it knows where messages may go.
    post: () => {},
    navigate: () => {},
  });
}
