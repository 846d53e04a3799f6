// What document code (custom code, listing frames) finds in the renderer:
// helper components, the storefront's component names, template helpers and
// the window globals the live shop offers. Everything answers from the
// renderer context, never from the network.
import 'material-icons/iconfont/filled.css';
import './helpers.css';
import { DOCUMENT_COMPONENTS } from './components.js';
import { COMPAT_COMPONENTS } from './compat.js';
import { createStorefront } from './storefront.js';
import { shopImagePath } from './images.js';
import { CURRENT_ROUTE, routeAddress } from './routes.js';
import { vuetifyState } from './vuetify.js';

function createRouter(ctx) {
  // Resolves like the storefront router's push, so `.then`/`.catch` chains work.
  const go = (to) => {
    ctx.navigate(routeAddress(to, ctx.shop.storefrontUrl));
    return Promise.resolve();
  };
  return {
    push: go,
    replace: go,
    resolve: (to) => ({ href: routeAddress(to, ctx.shop.storefrontUrl), route: to }),
    go: () => {},
    back: () => {},
    forward: () => {},
    currentRoute: { value: CURRENT_ROUTE },
  };
}

function createShop(ctx) {
  return {
    get name() { return ctx.shop.name; },
    get title() { return ctx.shop.name; },
    get url() { return ctx.shop.storefrontUrl; },
    get currency() { return ctx.shop.currency; },
    get currencies() { return [ctx.shop.currency]; },
  };
}

export function installDocumentHelpers(app, ctx) {
  for (const [name, component] of Object.entries({ ...DOCUMENT_COMPONENTS, ...COMPAT_COMPONENTS })) {
    app.component(name, component);
  }

  const imagePath = (path, size) => shopImagePath(path, size, ctx.media);
  const router = createRouter(ctx);
  const shop = createShop(ctx);
  const globals = app.config.globalProperties;
  // A getter, so templates re-read the screen (a reactive context) on resize.
  Object.defineProperty(globals, '$vuetify', {
    configurable: true,
    get: () => vuetifyState({ screen: ctx.screen, direction: ctx.direction }),
  });
  Object.assign(globals, {
    $shop: shop,
    $router: router,
    $route: CURRENT_ROUTE,
    $t: (text) => text,
    $tc: (text) => text,
    $te: () => false,
    $n: (value) => String(value),
    $d: (value) => String(value),
    getShopImagePath: imagePath,
    GetShopImagePath: imagePath,
    getProductLink: (product) => routeAddress(
      { name: 'ProductPage', params: { product_id: product && typeof product === 'object' ? product.id : product } },
      ctx.shop.storefrontUrl,
    ),
  });

  window.$storefront = createStorefront(() => ctx);
  window.CDN = Object.freeze({ GET_SHOP_IMAGE_PATH: imagePath });
}
