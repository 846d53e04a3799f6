// A text element. In preview nothing on the page can be edited, and a long
// page holds over a thousand texts, so there the text is drawn by a
// functional component holding no state; in edit mode it is the editor
// (XTextEditor), with in-place editing and its state. Both draw the same
// element: its tag, classes, style, markers and markup.
import { h, withDirectives } from 'vue';
import { currentRenderContext, elementProps, readElement } from '../binding.js';
import { vMarkup } from '../markup.js';
import { removePlaceholders } from '../data.js';
import { textTag } from './layout.js';
import XTextEditor from './XTextEditor.vue';

export default function XText(props) {
  if (currentRenderContext().mode === 'edit') {
    return h(XTextEditor, { object: props.object, path: props.path, defaultTag: props.defaultTag });
  }
  const { data, markers, classes, style } = readElement(props);
  const text = h(textTag(data, props.defaultTag), { class: ['x--text', classes], style, ...markers });
  return withDirectives(text, [[vMarkup, removePlaceholders(data.value)]]);
}

XText.props = { ...elementProps, defaultTag: { type: String, default: '' } };
