// The plain layout elements: a container, a row and a column draw one block
// around their children and keep no state of their own. A long page holds
// several of them per section, so they are functional components that read
// their binding once per draw (readElement) instead of holding the seven
// refs and computeds of a stateful element each. They call XChildren as a
// function, so no instance sits between them and their children.
import { h } from 'vue';
import { elementProps, readElement } from '../binding.js';
import { readFlag, readObject } from '../data.js';
import { backgroundVideoOf, flexClasses, gridClasses } from './layout.js';
import BackgroundVideo from './BackgroundVideo.vue';
import XChildren from './XChildren.js';

function block(props, ownClasses, background = []) {
  const { markers, classes, style } = readElement(props);
  return h('div', { class: [ownClasses, classes], style, ...markers }, [...background, ...XChildren(props)]);
}

function backgroundVideo(object) {
  const video = backgroundVideoOf(object);
  return video ? [h(BackgroundVideo, { src: video })] : [];
}

export function XContainer(props) {
  const data = readObject(props.object.data);
  return block(props, ['v-container x--container', { 'v-container--fluid': readFlag(data.fluid) }]);
}

export function XRow(props) {
  const data = readObject(props.object.data);
  return block(props, ['v-row x--row', flexClasses(data), { '-no-wrap': data.no_wrap === true, '-reverse': data.reverse === true }]);
}

export function XColumn(props) {
  const data = readObject(props.object.data);
  return block(props, ['v-col x--column', gridClasses(data.grid)], backgroundVideo(props.object));
}

for (const element of [XContainer, XRow, XColumn]) element.props = elementProps;
