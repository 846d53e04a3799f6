// The children of an element, each at its own index below the parent's path.
// A parent drawn by a render function calls it as a function and gets the
// children's vnodes; a template uses it as a (functional) component.
import { elementVNode } from '../XComponent.js';

export default function XChildren(props) {
  const { object, path = [], skip = [] } = props;
  const children = Array.isArray(object.children) ? object.children : [];
  const drawn = [];
  children.forEach((child, index) => {
    if (!skip.includes(index)) drawn.push(elementVNode({ key: index, object: child, path: [...path, index] }));
  });
  return drawn;
}

XChildren.props = {
  object: { type: Object, required: true },
  path: { type: Array, default: () => [] },
  // Indexes to leave out (children a parent draws in its own place).
  skip: { type: Array, default: () => [] },
};
