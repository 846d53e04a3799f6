// The children of an element, each at its own index below the parent's path.
// Functional, like XComponent: it only hands each child on.
import { h } from 'vue';
import XComponent from '../XComponent.js';

export default function XChildren(props) {
  const { object, path = [], skip = [] } = props;
  const children = Array.isArray(object.children) ? object.children : [];
  const drawn = [];
  children.forEach((child, index) => {
    if (!skip.includes(index)) drawn.push(h(XComponent, { key: index, object: child, path: [...path, index] }));
  });
  return drawn;
}

XChildren.props = {
  object: { type: Object, required: true },
  path: { type: Array, default: () => [] },
  // Indexes to leave out (children a parent draws in its own place).
  skip: { type: Array, default: () => [] },
};
