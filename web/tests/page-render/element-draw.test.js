import { describe, expect, it } from 'vitest';
import { createRenderer, defineComponent, h, provide } from 'vue';
import { createRenderContext, RENDER_CONTEXT } from '../../src/page-render/context.js';
import { registerElement } from '../../src/page-render/elements/table.js';
import { XColumn, XContainer, XRow } from '../../src/page-render/elements/layoutElements.js';
import XText from '../../src/page-render/elements/text.js';
import XButton from '../../src/page-render/elements/XButton.js';
import XUploader from '../../src/page-render/elements/XUploader.js';
import { elementVNode } from '../../src/page-render/XComponent.js';

// A state-less element that reads what Vue hands a function beside its props.
function XAttrsReader(props, { attrs }) {
  return h('span', { 'data-seen': Object.keys(attrs).join(',') }, String(props.object.component));
}
XAttrsReader.props = { object: { type: Object, required: true }, path: { type: Array, default: () => [] } };

const ELEMENTS = { XContainer, XRow, XColumn, XText, XButton, XUploader, XAttrsReader };
for (const [name, component] of Object.entries(ELEMENTS)) registerElement(name, component);

// A renderer into plain objects, so a drawn tree can be compared whole:
// tags, attributes in the order they were set, texts and markup.
function treeRenderer() {
  const detach = (node) => {
    if (node.parent) node.parent.children.splice(node.parent.children.indexOf(node), 1);
    node.parent = null;
  };
  return createRenderer({
    createElement: (tag) => ({ tag, props: {}, children: [], parent: null }),
    createText: (text) => ({ text, parent: null }),
    createComment: (comment) => ({ comment, parent: null }),
    setText: (node, text) => { node.text = text; },
    setElementText: (node, text) => { node.children = [{ text, parent: node }]; },
    insert: (node, parent, anchor) => {
      detach(node);
      const at = anchor ? parent.children.indexOf(anchor) : -1;
      parent.children.splice(at < 0 ? parent.children.length : at, 0, node);
      node.parent = parent;
    },
    remove: detach,
    parentNode: (node) => node.parent,
    nextSibling: (node) => (node.parent ? node.parent.children[node.parent.children.indexOf(node) + 1] || null : null),
    patchProp: (node, name, before, after) => { node.props[name] = after; },
  });
}

function plain(node) {
  if (!node.tag) return node.comment !== undefined ? { comment: node.comment } : { text: node.text };
  const out = { tag: node.tag, props: node.props, children: node.children.map(plain) };
  for (const own of ['textContent', 'innerHTML']) if (own in node) out[own] = node[own];
  return out;
}

// Draws `draw()` inside a section-like parent holding the renderer context.
function drawn(draw, { mode = 'preview', onError } = {}) {
  const ctx = createRenderContext();
  ctx.mode = mode;
  const Host = defineComponent({
    setup() {
      provide(RENDER_CONTEXT, ctx);
      return () => h('main', draw());
    },
  });
  const app = treeRenderer().createApp(Host);
  if (onError) app.config.errorHandler = onError;
  const root = { tag: 'root', props: {}, children: [], parent: null };
  app.mount(root);
  return plain(root.children[0]);
}

// What Vue itself draws for the element: its component with the stored
// props, the way every element was drawn before some were drawn in place.
function asComponent(object, path, defaultTag = '') {
  const own = { ...(object.props || {}) };
  if (object.component === 'XText' && defaultTag) own.defaultTag = defaultTag;
  return h(ELEMENTS[object.component], { ...own, object, path });
}

const base = { data: {}, children: [], style: {}, classes: [], background: {} };
const element = (component, data, extra = {}) => ({ ...base, component, data, ...extra });

describe('an element without state drawn in place', () => {
  it.each([
    ['a plain text', element('XText', { value: 'Hello' })],
    ['a text with markup and a tag from its parent', element('XText', { value: 'a <em>b</em>' }), 'h3'],
    ['stored props laid on the root', element('XText', { value: 'x' }, {
      props: { title: 'a title', class: ['from-props', { on: true }], style: { color: 'red' }, 'data-x': 1 },
      classes: ['own'], style: { color: 'blue', threshold: 0.5 },
    })],
    ['a stored prop naming a declared one, hyphenated', element('XText', { value: 'x' }, { props: { 'default-tag': 'h5' } })],
    ['stored props Vue keeps to itself', element('XButton', { content: 'Go', href: '/x' }, { props: { key: 'k', ref: 'r', object: 1, path: 2, 'aria-label': 'go' } })],
    ['an image with a link, a foreground and a background', element('XUploader', { src: 'data:image/png;base64,AA', link: '/y', setting: { round: true, fg: { bg_color: 'red' } } }, { background: { bg_color: 'red' } })],
    ['an element reading its attributes', element('XAttrsReader', {}, { props: { title: 't', 'data-x': 1 } })],
    ['a column in a row in a container', element('XContainer', { fluid: true }, {
      children: [element('XRow', { no_wrap: true }, { children: [element('XColumn', { grid: { mobile: 6 } }, { children: [element('XText', { value: 'in' })] })] })],
    })],
  ])('%s is drawn as its component would draw it', (_, object, defaultTag = '') => {
    // A text in edit mode is its editor, a component drawn the same both ways.
    const modes = JSON.stringify(object).includes('"XText"') ? ['preview'] : ['preview', 'edit'];
    for (const mode of modes) {
      const inPlace = drawn(() => [elementVNode({ object, path: [2], defaultTag, key: 0 })], { mode });
      expect(inPlace).toEqual(drawn(() => [asComponent(object, [2], defaultTag)], { mode }));
    }
  });

  it('a failing draw leaves an empty place, is reported, and its siblings are drawn', () => {
    const errors = [];
    const broken = element('XButton', { content: 'x' });
    Object.defineProperty(broken, 'data', { get() { throw new Error('broken data'); } });
    const tree = drawn(() => [
      elementVNode({ object: broken, path: [0], key: 0 }),
      elementVNode({ object: element('XText', { value: 'after' }), path: [1], key: 1 }),
    ], { onError: (error) => errors.push(error.message) });
    expect(errors).toEqual(['broken data']);
    expect(tree.children.map((child) => child.tag || 'comment')).toEqual(['comment', 'p']);
  });
});
