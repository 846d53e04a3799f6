// A button, a link when it has an address (a plain block in edit mode, so a
// click picks it instead of following it). It keeps no state, and a long
// page holds one per section or more, so it is a functional component.
import { h, withDirectives } from 'vue';
import { elementProps, readElement } from '../binding.js';
import { vMarkup } from '../markup.js';
import { readText, removePlaceholders } from '../data.js';
import { buttonLook } from './button.js';

export default function XButton(props) {
  const { ctx, data, markers, classes, style } = readElement(props);
  const look = buttonLook(data);
  const href = removePlaceholders(data.href).trim();
  let tag = 'button';
  if (href) tag = ctx.mode === 'edit' ? 'div' : 'a';
  const own = {
    id: readText(data.id) || props.object.id || undefined,
    href: tag === 'a' ? href : undefined,
    class: [look.classes, classes],
    style: [look.style, style],
    ...markers,
  };
  const content = withDirectives(h('span', { class: 'v-btn__content' }), [[vMarkup, removePlaceholders(data.content)]]);
  return h(tag, own, [content]);
}

XButton.props = elementProps;
