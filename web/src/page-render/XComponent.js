// Draws any element by its component name; unknown names get a placeholder
// that can still be picked and removed.
//
// elementVNode is the draw itself, a plain function: a parent drawing its
// children calls it for each, so a page of thousands of elements holds one
// component instance per element, not one more per element for a wrapper
// that only forwards. XComponent is the same as a component, for templates.
//
// An element that keeps no state (a functional component) is drawn in
// place: its function is called here and its vnode goes straight into the
// parent's tree, so it costs no component instance at all. Vue would also
// give it no state, but would still make an instance for it, sort its
// props out of the stored ones again for every instance (it caches that
// only for object components), and run it under an effect of its own. What
// it reads is then tracked by the instance drawing the parent, the nearest
// stateful one (a section's children redraw together on a pick, which is
// the same handful of elements). Everything the element gets is what Vue
// would give it: its declared props (names camelised, defaults filled in),
// the other stored props laid on its root as attributes, and a failing
// draw is reported the same way and leaves an empty place.
import { camelize, cloneVNode, Comment, createVNode, ErrorCodes, getCurrentInstance, h, handleError, normalizeClass, normalizeStyle } from 'vue';
import { elementComponent } from './elements/table.js';
import { readObject } from './data.js';
import XUnknown from './elements/XUnknown.vue';

// Props Vue never hands to a component.
const RESERVED = new Set([
  '', 'key', 'ref', 'ref_for', 'ref_key', 'onVnodeBeforeMount', 'onVnodeMounted', 'onVnodeBeforeUpdate',
  'onVnodeUpdated', 'onVnodeBeforeUnmount', 'onVnodeUnmounted',
]);

// Only props declared as objects, none of them a flag: a flag prop has
// casting rules of its own, and no state-less element has one.
function hasPlainProps(declared) {
  return Object.values(declared).every((option) => {
    if (!option || typeof option !== 'object' || option.skipFactory) return false;
    const types = Array.isArray(option.type) ? option.type : [option.type];
    return !types.includes(Boolean);
  });
}

const inPlace = new WeakMap();
function isDrawnInPlace(component) {
  // One that reads a second argument (attrs, slots, emit) is left to Vue.
  if (typeof component !== 'function' || component.length > 1) return false;
  if (!inPlace.has(component)) {
    const declared = component.props;
    inPlace.set(component, Boolean(declared) && !Array.isArray(declared) && component.inheritAttrs !== false && hasPlainProps(declared));
  }
  return inPlace.get(component);
}

// The declared props that have a default, per component.
const defaults = new WeakMap();
function defaultsOf(component) {
  if (!defaults.has(component)) {
    defaults.set(component, Object.entries(component.props).filter(([, option]) => Object.hasOwn(option, 'default')));
  }
  return defaults.get(component);
}

function resolvedProps(component, given) {
  const declared = component.props;
  const props = {};
  const attrs = {};
  for (const name of Object.keys(given)) {
    if (RESERVED.has(name)) continue;
    const camel = camelize(name);
    if (Object.hasOwn(declared, camel)) props[camel] = given[name];
    else attrs[name] = given[name];
  }
  for (const [name, option] of defaultsOf(component)) {
    if (props[name] !== undefined) continue;
    props[name] = typeof option.default === 'function' && option.type !== Function ? option.default(props) : option.default;
  }
  // As on a component's vnode, where these attributes came from.
  if (attrs.class && typeof attrs.class !== 'string') attrs.class = normalizeClass(attrs.class);
  if (attrs.style && typeof attrs.style === 'object') attrs.style = normalizeStyle(attrs.style);
  return { props, attrs };
}

// Vue's shape flags of an element (1) and of a component (2 and 4): the
// roots stored props fall through onto.
const ELEMENT_OR_COMPONENT = 1 | 2 | 4;

function drawInPlace(component, given) {
  const { key } = given;
  const { props, attrs } = resolvedProps(component, given);
  let root;
  try {
    root = component(props);
  } catch (error) {
    const parent = getCurrentInstance();
    // Reported as from the element's own (state-less) instance: its
    // ancestors' error hooks and the app's handler hear it, as they would.
    handleError(error, { parent, proxy: null, vnode: null, appContext: parent.appContext }, ErrorCodes.RENDER_FUNCTION);
    root = createVNode(Comment);
  }
  if (root && typeof root === 'object' && !Array.isArray(root) && root.__v_isVNode) {
    if (root.el) root = cloneVNode(root);
    if (root.shapeFlag & ELEMENT_OR_COMPONENT && Object.keys(attrs).length) root = cloneVNode(root, attrs, false, true);
    if (key !== undefined) root.key = key;
    return root;
  }
  return h(component, given);
}

export function elementVNode({ object, path = [], defaultTag = '', key }) {
  const component = elementComponent(object.component);
  const own = component ? { ...readObject(object.props) } : {};
  delete own.object;
  delete own.path;
  if (component && object.component === 'XText' && defaultTag) own.defaultTag = defaultTag;
  if (key !== undefined) own.key = key;
  const given = { ...own, object, path };
  return component && isDrawnInPlace(component) ? drawInPlace(component, given) : h(component || XUnknown, given);
}

export default function XComponent(props) {
  return elementVNode(props);
}

XComponent.props = {
  object: { type: Object, required: true },
  path: { type: Array, default: () => [] },
  // The tag a text child uses when it names none (a title inside a card).
  defaultTag: { type: String, default: '' },
};
