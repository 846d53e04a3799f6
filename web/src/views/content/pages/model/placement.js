// The elements the inspector offers to add, and where each may go: an
// element is offered only under a parent component that can hold it, so the
// tree stays one the renderer and the storefront both lay out.
import { newUid } from './uid.js';

const LAYOUT = ['XSection', 'XContainer', 'XRow', 'XColumn', 'XDiv', 'XDive', 'XScroller'];
const SECTION_CONTAINER_COLUMN = ['XSection', 'XContainer', 'XColumn'];
const WRAPPERS = ['XSection', 'XContainer', 'XColumn', 'XDiv', 'XDive'];

const element = (component, data = {}, children = [], extra = {}) => ({ component, data, children, style: {}, classes: [], ...extra });

const button = (content = 'Learn more') => element('XButton', { content, href: '', size: 'large', variant: 'elevated', rounded: 'xl' });
const image = (label) => element('XUploader', { src: '', alt: '' }, [], label ? { label } : {});

const entry = (id, title, component, parents, make) => Object.freeze({ id, title, component, parents: Object.freeze(parents), make });

export const ELEMENT_LIBRARY = Object.freeze([
  entry('text', 'Text', 'XText', LAYOUT, () => element('XText', { tag: 'p', value: '<p>Write something here.</p>' })),
  entry('heading', 'Heading', 'XText', LAYOUT, () => element('XText', { tag: 'h2', value: 'A clear heading' })),
  entry('button', 'Button', 'XButton', LAYOUT, () => button()),
  entry('buttons', 'Buttons row', 'XButtons', LAYOUT, () => element('XButtons', { align: 'center', justify: 'center' }, [button('Shop now'), button('Read more')])),
  entry('image', 'Image', 'XUploader', LAYOUT, () => image()),
  entry('block', 'Block', 'XDiv', LAYOUT, () => element('XDiv')),
  entry('html', 'HTML code', 'XCode', LAYOUT, () => element('XCode', { mode: 'html', code: '<div class="pa-4 text-center">Custom HTML</div>' })),
  entry('vue', 'Vue component', 'XCode', LAYOUT, () =>
    element('XCode', { mode: 'vue', code: '<template>\n  <div class="pa-4 text-center">{{ message }}</div>\n</template>\n<script>\nexport default {\n  data: () => ({ message: "Custom component" }),\n};\n</script>' })),
  entry('marquee', 'Marquee', 'XMarquee', LAYOUT, () => element('XMarquee', { html: '<b>Free shipping on every order</b>', duration: 20, repeat: 10 })),
  entry('article', 'Article', 'XArticle', LAYOUT, () => element('XArticle', { body: '<h2>Our story</h2><p>Tell visitors who you are.</p>' })),
  entry('product', 'Product card', 'XProduct', LAYOUT, () => element('XProduct', { id: '' })),
  entry('search', 'Search box', 'XSearch', LAYOUT, () => element('XSearch')),
  entry('form', 'Form', 'XForm', LAYOUT, () =>
    element('XForm', { success: { title: 'Success', message: 'Thank you for your submission.' } }, [element('XInputText', { name: 'email', label: 'Email', placeholder: 'you@example.com' })])),
  entry('lottie', 'Lottie animation', 'XLottie', LAYOUT, () => element('XLottie', { src: '' })),
  entry('container', 'Container', 'XContainer', ['XSection', 'XColumn', 'XDiv', 'XDive'], () => element('XContainer')),
  entry('row', 'Row', 'XRow', ['XSection', 'XContainer', 'XColumn', 'XDiv', 'XDive'], () => element('XRow', { align: 'center', justify: 'center' })),
  entry('column', 'Column', 'XColumn', ['XRow', 'XScroller'], () => element('XColumn', { grid: { mobile: 12, tablet: 6 } })),
  entry('image-text', 'Image and text column', 'XColumnImageText', ['XRow', 'XSwiper', 'XScroller'], () =>
    element('XColumnImageText', { grid: { mobile: 12, tablet: 6 }, layout: 'x-layout-normal' }, [
      image('image'),
      element('XText', { tag: 'h3', value: 'Title' }, [], { label: 'title' }),
      element('XText', { value: '<p>A few words about it.</p>' }, [], { label: 'content' }),
    ])),
  entry('scroller', 'Scroller', 'XScroller', WRAPPERS, () => element('XScroller')),
  entry('slider', 'Slide show', 'XSwiper', SECTION_CONTAINER_COLUMN, () =>
    element('XSwiper', { effect: 'slide', loop: true, pagination: { enabled: true } }, [element('XDiv', {}, [image()])])),
  entry('products', 'Products listing', 'XProducts', SECTION_CONTAINER_COLUMN, () => element('XProducts', { filter: { count: 12, categories_count: 4 } })),
  entry('product-overview', 'Product overview', 'XProductOverview', SECTION_CONTAINER_COLUMN, () => element('XProductOverview', { id: '' })),
  entry('gallery', 'Expandable gallery', 'XGalleryExpandable', SECTION_CONTAINER_COLUMN, () =>
    element('XGalleryExpandable', {}, [element('XGalleryExpandableItem', {}, [image('image')])])),
  entry('embed', 'Embedded page', 'XEmbedPage', SECTION_CONTAINER_COLUMN, () => element('XEmbedPage', { page_id: '' })),
  entry('slide', 'Slide', 'XDiv', ['XSwiper'], () => element('XDiv', {}, [image()])),
  entry('feeder-products', 'Custom products listing', 'XFeederProducts', ['XRow'], () =>
    element('XFeederProducts', {
      filter: { count: 4, categories_count: 0, products_only: true },
      frame_product: { code: '<div class="pa-2 text-center"><img src="{product.icon}" alt="" width="160"><h4>{product.title}</h4><p>{product.price}</p></div>' },
    })),
  entry('feeder-blogs', 'Blog cards', 'XFeederBlogs', ['XRow'], () => element('XFeederBlogs', { filter: { limit: 4 }, grid: { mobile: 12, tablet: 6, desktop: 3 } })),
  entry('input', 'Text input', 'XInputText', ['XForm'], () => element('XInputText', { name: `field_${newUid('f').slice(-4)}`, label: 'Label', placeholder: '' })),
  entry('gallery-item', 'Gallery item', 'XGalleryExpandableItem', ['XGalleryExpandable'], () =>
    element('XGalleryExpandableItem', {}, [image('image'), element('XText', { tag: 'h3', value: 'Title' }, [], { label: 'title' })])),
]);

// The library entries that may be added under an element of `parentComponent`.
export function allowedElements(parentComponent) {
  return ELEMENT_LIBRARY.filter((item) => item.parents.includes(parentComponent));
}
