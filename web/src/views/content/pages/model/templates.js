// The section library of the Add tab: ready-made sections, each a small tree
// of the renderer's elements the merchant then edits. `make()` builds a fresh
// section (new uid) every time, so two insertions never share objects.
import { newUid } from './uid.js';

export const TEMPLATE_GROUPS = Object.freeze(['Hero', 'Text', 'Image & Text', 'Gallery', 'Products', 'Basic', 'Form', 'Blogs']);

const el = (component, data = {}, children = [], extra = {}) => ({ component, data, children, style: {}, classes: [], ...extra });
const text = (value, tag = 'p', extra = {}) => el('XText', { tag, value }, [], extra);
const heading = (value, tag = 'h2', extra = {}) => text(value, tag, extra);
const button = (content, href = '') => el('XButton', { content, href, size: 'x-large', variant: 'elevated', rounded: 'xl', color: '#000000' });
const image = (alt = '', extra = {}) => el('XUploader', { src: '', alt }, [], extra);
const column = (children, grid = { mobile: 12, tablet: 6 }) => el('XColumn', { grid }, children);
const row = (children, data = {}) => el('XRow', { align: 'center', justify: 'center', ...data }, children);
const container = (children) => el('XContainer', {}, children);
const section = (children, background = {}) => el('XSection', {}, children, { background });
const card = (title, body, grid = { mobile: 12, tablet: 6, desktop: 4 }) =>
  el('XColumnImageText', { grid, layout: 'x-layout-normal' }, [
    image(title, { label: 'image' }),
    heading(title, 'h3', { label: 'title' }),
    text(`<p>${body}</p>`, 'p', { label: 'content' }),
  ]);
const times = (count, make) => Array.from({ length: count }, (_, i) => make(i + 1));

const FRAME_PRODUCT = '<div class="pa-2 text-center"><img src="{product.icon}" alt="{product.title}" width="180">'
  + '<h4>{product.title}</h4><p>{product.price}</p><a href="{url}">View</a></div>';
const VUE_SAMPLE = '<template>\n  <div class="pa-6 text-center">\n    <h3>{{ title }}</h3>\n    <button type="button" @click="count++">Clicked {{ count }} times</button>\n  </div>\n</template>\n'
  + '<script>\nexport default {\n  data: () => ({ title: "A custom component", count: 0 }),\n};\n</script>';

const template = (id, group, title, tags, build) =>
  Object.freeze({
    id, group, title, tags: Object.freeze(tags),
    make: () => ({ uid: newUid(), name: id, label: title, object: build() }),
  });

export const SECTION_TEMPLATES = Object.freeze([
  template('hero-horizontal', 'Hero', 'Horizontal Hero', ['hero', 'banner', 'image', 'call to action'], () =>
    section([container([row([
      column([heading('Make your first impression count', 'h1'), text('<p>Say what the shop offers in one sentence.</p>'), button('Shop now', '/')]),
      column([image('Hero image')]),
    ])])])),
  template('hero-lottie', 'Hero', 'Animate Hero - Lottie Files', ['hero', 'animation', 'lottie'], () =>
    section([container([row([
      column([heading('Bring the page to life', 'h1'), text('<p>An animation beside your headline.</p>'), button('Discover')]),
      column([el('XLottie', { src: '' })]),
    ])])])),
  template('hero-search', 'Hero', 'Search Hero', ['hero', 'search', 'products'], () =>
    section([container([heading('Find what you need', 'h1'), text('<p>Search every product and category.</p>'), el('XSearch')])], { bg_color: '#f5f5f5' })),
  template('hero-vertical', 'Hero', 'Vertical Hero', ['hero', 'banner', 'centered'], () =>
    section([container([image('Hero image'), heading('A headline in the middle', 'h1'), text('<p>A short line below it.</p>'), button('Get started')])])),

  template('text-two-columns', 'Text', 'Two columns', ['text', 'columns'], () =>
    section([container([row(times(2, (n) => column([heading(`Heading ${n}`, 'h3'), text('<p>Write a paragraph here.</p>')])))])])),
  template('text-three-columns', 'Text', 'Three columns', ['text', 'columns'], () =>
    section([container([row(times(3, (n) => column([heading(`Heading ${n}`, 'h3'), text('<p>Write a paragraph here.</p>')], { mobile: 12, tablet: 4 })))])])),
  template('text-marquee', 'Text', 'Infinite Marquee', ['text', 'marquee', 'announcement'], () =>
    section([el('XMarquee', { html: '<b>Free shipping on orders over 50</b>', duration: 20, repeat: 10, space: 120 })])),
  template('text-numbers', 'Text', 'Numbers', ['text', 'numbers', 'statistics'], () =>
    section([container([row([['1,200+', 'Orders shipped'], ['98%', 'Happy customers'], ['24 h', 'Dispatch time']].map(([value, caption]) =>
      column([heading(value, 'h2'), text(`<p>${caption}</p>`)], { mobile: 12, tablet: 4 })))])])),
  template('text-article', 'Text', 'Article', ['text', 'article', 'story'], () =>
    section([container([el('XArticle', { body: '<h2>Our story</h2><p>Tell visitors who you are and why you started.</p>' })])])),

  template('image-text-cards', 'Image & Text', 'Image & Text Cards', ['image', 'text', 'cards'], () =>
    section([container([row(times(3, (n) => card(`Card ${n}`, 'A short description.')))])])),
  template('image-text-features', 'Image & Text', 'Features', ['features', 'icons', 'benefits'], () =>
    section([container([heading('Why shop with us'), row(['Fast delivery', 'Easy returns', 'Secure payment', 'Friendly support'].map((title) =>
      card(title, 'One line about it.', { mobile: 12, tablet: 6, desktop: 3 })))])])),
  template('image-text-intro', 'Image & Text', 'Intro Image', ['image', 'intro', 'text'], () =>
    section([container([row([column([image('Intro image')]), column([heading('Meet the maker'), text('<p>Introduce yourself beside a photo.</p>')])])])])),
  template('image-text-sandwich', 'Image & Text', 'Text, Image, Text', ['text', 'image', 'columns'], () =>
    section([container([row([
      column([heading('Before', 'h3'), text('<p>Text on the left.</p>')], { mobile: 12, tablet: 4 }),
      column([image('Centre image')], { mobile: 12, tablet: 4 }),
      column([heading('After', 'h3'), text('<p>Text on the right.</p>')], { mobile: 12, tablet: 4 }),
    ])])])),
  template('image-text-two-column', 'Image & Text', 'Two column', ['image', 'text', 'columns'], () =>
    section([container([row(times(2, (n) => card(`Column ${n}`, 'Image with a caption.', { mobile: 12, tablet: 6 })))])])),
  template('image-text-three-column', 'Image & Text', 'Three column', ['image', 'text', 'columns'], () =>
    section([container([row(times(3, (n) => card(`Column ${n}`, 'Image with a caption.', { mobile: 12, tablet: 4 })))])])),

  template('gallery-brands', 'Gallery', 'Brands Gallery', ['gallery', 'brands', 'logos'], () =>
    section([container([heading('Brands we carry'), row(times(6, (n) => column([image(`Brand ${n}`)], { mobile: 6, tablet: 2 })))])])),
  template('gallery-expandable', 'Gallery', 'Expandable Gallery', ['gallery', 'images', 'expand'], () =>
    section([el('XGalleryExpandable', {}, times(4, (n) => el('XGalleryExpandableItem', {}, [image(`Picture ${n}`, { label: 'image' }), heading(`Picture ${n}`, 'h3', { label: 'title' })])))])),
  template('gallery-scroll', 'Gallery', 'Scroll View', ['gallery', 'scroll', 'carousel'], () =>
    section([el('XScroller', {}, times(6, (n) => column([image(`Item ${n}`), text(`<p>Item ${n}</p>`)], { mobile: 8, tablet: 3 })))])),
  template('gallery-slides', 'Gallery', 'Slide Show', ['gallery', 'slider', 'slides'], () =>
    section([el('XSwiper', { effect: 'slide', loop: true, autoHeight: true, pagination: { enabled: true }, navigation: { enabled: true } },
      times(3, (n) => el('XDiv', {}, [image(`Slide ${n}`)])))])),

  template('products-list', 'Products', 'Products & categories list', ['products', 'categories', 'catalog'], () =>
    section([container([heading('Shop the collection'), el('XProducts', { filter: { count: 12, categories_count: 4, sort: 'title' } })])])),
  template('products-product', 'Products', 'Product', ['product', 'overview', 'buy'], () =>
    section([container([el('XProductOverview', { id: '' })])])),
  template('products-custom', 'Products', 'Custom products listing', ['products', 'listing', 'frames', 'custom'], () =>
    section([container([row([el('XFeederProducts', { filter: { count: 4, categories_count: 0, products_only: true }, frame_product: { code: FRAME_PRODUCT } })])])])),

  template('basic-html', 'Basic', 'Raw Html', ['html', 'code', 'custom'], () =>
    section([el('XCode', { mode: 'html', code: '<div class="pa-6 text-center">Your own HTML goes here.</div>' })])),
  template('basic-vue', 'Basic', 'Vue Component', ['vue', 'component', 'code', 'custom'], () =>
    section([el('XCode', { mode: 'vue', code: VUE_SAMPLE })])),
  template('basic-embed', 'Basic', 'Embed Page', ['embed', 'page', 'reuse'], () =>
    section([el('XEmbedPage', { page_id: '' })])),

  template('form-newsletter', 'Form', 'Newsletter', ['form', 'newsletter', 'email', 'subscribe'], () =>
    section([container([heading('Join the newsletter'), text('<p>News and offers, once a month.</p>'),
      el('XForm', { success: { title: 'Subscribed', message: 'Thank you for joining.' } }, [
        el('XInputText', { name: 'email', label: 'Email', placeholder: 'you@example.com', variant: 'outlined' }),
      ])])])),

  template('blogs-list', 'Blogs', 'Blogs list', ['blog', 'articles', 'news'], () =>
    section([container([heading('From the blog'), row([el('XFeederBlogs', { filter: { limit: 4, sortDesc: true }, grid: { mobile: 12, tablet: 6, desktop: 3 } })])])])),
]);

const BY_ID = new Map(SECTION_TEMPLATES.map((entry) => [entry.id, entry]));

// The title of the template a section was made from, by its stored name.
export function templateLabel(name) {
  return (typeof name === 'string' && BY_ID.get(name)?.title) || null;
}

export const SHOWN_TAGS = 4;

export function shownTags(entry) {
  return (Array.isArray(entry?.tags) ? entry.tags : []).slice(0, SHOWN_TAGS);
}

// Library entries (templates or saved sections: {title, tags}) whose title
// or one of whose tags holds every word of the query, case-insensitively.
export function searchLibrary(entries, query) {
  const list = Array.isArray(entries) ? entries : [];
  const words = String(query ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return list;
  return list.filter((entry) => {
    const haystack = [entry?.title, ...(Array.isArray(entry?.tags) ? entry.tags : [])]
      .filter((t) => typeof t === 'string')
      .map((t) => t.toLowerCase());
    return words.every((word) => haystack.some((t) => t.includes(word)));
  });
}
