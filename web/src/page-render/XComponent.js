// Draws any element by its component name; unknown names get a placeholder
// that can still be picked and removed.
//
// elementVNode is the draw itself, a plain function: a parent drawing its
// children calls it for each, so a page of thousands of elements holds one
// component instance per element, not one more per element for a wrapper
// that only forwards. XComponent is the same as a component, for templates.
import { h } from 'vue';
import { elementComponent } from './elements/table.js';
import { readObject } from './data.js';
import XUnknown from './elements/XUnknown.vue';

export function elementVNode({ object, path = [], defaultTag = '', key }) {
  const component = elementComponent(object.component);
  const own = component ? { ...readObject(object.props) } : {};
  delete own.object;
  delete own.path;
  if (component && object.component === 'XText' && defaultTag) own.defaultTag = defaultTag;
  if (key !== undefined) own.key = key;
  return h(component || XUnknown, { ...own, object, path });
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
