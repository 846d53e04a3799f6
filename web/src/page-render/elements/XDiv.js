// A plain block around its children. It keeps no state and a slider holds
// one per slide, so it is a functional component like the other layout
// elements; its children stay one fragment, as its template drew them.
import { Fragment, h } from 'vue';
import { elementProps, readElement } from '../binding.js';
import XChildren from './XChildren.js';

export default function XDiv(props) {
  const { markers, classes, style } = readElement(props);
  return h('div', { class: ['x--div', classes], style, ...markers }, [h(Fragment, null, XChildren(props))]);
}

XDiv.props = elementProps;
