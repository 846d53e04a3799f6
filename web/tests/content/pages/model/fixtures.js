// Small builder documents shared by the model tests.
export function deepFreeze(value) {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const item of Object.values(value)) deepFreeze(item);
  }
  return value;
}

const text = (value, extra = {}) => ({ component: 'XText', data: { value }, children: [], ...extra });

// Three sections: a hero with a nested row, a text section, and a section
// whose root element is missing.
export function sampleContent() {
  return {
    sections: [
      {
        uid: 's-hero',
        name: 'hero-horizontal',
        label: 'Hero',
        object: {
          component: 'XSection',
          data: {},
          children: [
            {
              component: 'XRow',
              uid: 'nested-row',
              children: [
                { component: 'XColumn', children: [text('<h1>Welcome &amp; hello</h1>'), { component: 'XButton', data: { content: 'Go' } }] },
                { component: 'XColumn', children: [{ component: 'XUploader', data: { src: 'a.png' } }] },
              ],
            },
          ],
        },
      },
      { uid: 's-text', label: '', object: { component: 'XSection', children: [text('<p>Second</p>')] } },
      { uid: 's-legacy', label: 'Old one' },
    ],
    style: { font_size: 16 },
  };
}

// A ready page document as the local mirror answers it.
export function pageDocument(overrides = {}) {
  return {
    id: '501',
    name: 'summer-sale',
    title: 'Summer sale',
    description: 'Big savings',
    isPublished: false,
    direction: 'auto',
    color: '#7a5bd0',
    imageReference: 'pages/501/cover.jpg',
    background: null,
    content: JSON.stringify(sampleContent()),
    html: null,
    css: { classes: [{ selector: '.promo', value: 'color: red;' }], raw: '' },
    seo: { title: 'Sale' },
    embeddedPageIds: [],
    clusterId: null,
    visits: 3,
    note: null,
    createdAt: null,
    updatedAt: null,
    images: [],
    videos: [],
    ...overrides,
  };
}
