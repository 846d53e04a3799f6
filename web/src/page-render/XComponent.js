// Draws any element by its component name; unknown names get a placeholder
// that can still be picked and removed.
//
// A functional component: a page holds thousands of elements, and a
// wrapper instance (with its own props, effects and update job) per element
// would cost more than the element it forwards to.
import { h } from 'vue';
import { elementComponent } from './elements/table.js';
import { readObject } from './data.js';
import XUnknown from './elements/XUnknown.vue';

export default function XComponent(props) {
  const { object, path = [], defaultTag = '' } = props;
  const component = elementComponent(object.component);
  if (!component) return h(XUnknown, { object, path });
  const own = { ...readObject(object.props) };
  delete own.object;
  delete own.path;
  if (object.component === 'XText' && defaultTag) own.defaultTag = defaultTag;
  return h(component, { ...own, object, path });
}

XComponent.props = {
  object: { type: Object, required: true },
  path: { type: Array, default: () => [] },
  // The tag a text child uses when it names none (a title inside a card).
  defaultTag: { type: String, default: '' },
};
