import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reactive } from 'vue';
import { installDocumentHelpers } from '../../src/page-render/code/index.js';
import { createMediaResolver } from '../../src/page-render/media.js';

// The helpers are installed once at start-up, before any load: everything
// they answer must come from the context as it is at call time.
describe('document helpers', () => {
  let app;
  let ctx;
  let globals;

  beforeEach(() => {
    vi.stubGlobal('window', {});
    app = { component: vi.fn(), config: { globalProperties: {} } };
    ctx = reactive({
      shop: { name: '', storefrontUrl: 'https://www.example.test', currency: 'USD' },
      media: createMediaResolver('https://files.one.test'),
      products: [],
      categories: [],
      articles: [],
      screen: { name: 'xs', width: 400, height: 800 },
      direction: 'auto',
      navigate: vi.fn(),
    });
    installDocumentHelpers(app, ctx);
    globals = app.config.globalProperties;
  });

  afterEach(() => vi.unstubAllGlobals());

  it('registers the helper and compatibility components by their names', () => {
    const names = app.component.mock.calls.map(([name]) => name);
    expect(names).toEqual(expect.arrayContaining(['UPrice', 'UCountDown', 'UFadeScroll', 'XVariants', 'XCountDown', 'XRating', 'VBtn', 'VIcon', 'VCarouselItem', 'VDialog']));
  });

  it('follows the shop, media and screen of the latest load', async () => {
    ctx.shop = { name: 'Ava', storefrontUrl: 'https://ava.example.shop/', currency: 'EUR' };
    ctx.media = createMediaResolver('https://files.two.test');
    ctx.products = [{ id: '5', title: 'Cup', price: 1 }];
    ctx.screen = { name: 'xl', width: 2000, height: 900 };

    expect(window.CDN.GET_SHOP_IMAGE_PATH('a_b.jpg', 64)).toBe('https://files.two.test/app/a/b.jpg-64.png');
    expect(globals.getShopImagePath('a_b.jpg')).toBe('https://files.two.test/app/a/b.jpg');
    expect(globals.$shop).toMatchObject({ name: 'Ava', title: 'Ava', url: 'https://ava.example.shop/', currency: 'EUR', currencies: ['EUR'] });
    expect(window.$storefront.name).toBe('Ava');
    await expect(window.$storefront.products.get('5')).resolves.toEqual({ product: ctx.products[0] });
    expect(globals.$vuetify.display).toMatchObject({ xl: true, mobile: false, width: 2000 });
    expect(globals.getProductLink({ id: '5' })).toBe('https://ava.example.shop/product/5');
  });

  it('navigates through the renderer for push and replace, and resolves without navigating', async () => {
    await globals.$router.push({ name: 'ShopPage' });
    globals.$router.replace('/deals');
    globals.$router.back();
    expect(ctx.navigate.mock.calls).toEqual([['https://www.example.test/shop'], ['https://www.example.test/deals']]);
    expect(globals.$router.resolve({ name: 'BasketPage' }).href).toBe('https://www.example.test/basket');
    expect(globals.$route).toMatchObject({ path: '/', name: 'PageRender' });
  });

  it('answers the translation and number helpers with their input', () => {
    expect([globals.$t('Hi'), globals.$tc('Hi', 2), globals.$te('Hi'), globals.$n(3), globals.$d(4)]).toEqual(['Hi', 'Hi', false, '3', '4']);
  });
});
