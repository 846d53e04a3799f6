// Class names of the flex settings rows and button rows share.
import { readObject, readText } from '../data.js';

const ALIGN_ITEMS = ['start', 'center', 'end', 'stretch', 'baseline'];
const ALIGN_CONTENT = ['start', 'center', 'end', 'stretch', 'space-between', 'space-around'];
const JUSTIFY = ['start', 'center', 'end', 'space-between', 'space-around', 'space-evenly', 'stretch'];

export function flexClasses(data, { align = 'center', justify = 'space-around' } = {}) {
  const alignValue = readText(data.align) || align;
  let justifyValue = readText(data.justify) || justify;
  if (data.no_wrap === true && justifyValue === 'center') justifyValue = 'start';
  const list = [];
  if (ALIGN_ITEMS.includes(alignValue)) list.push(`align-${alignValue}`);
  if (ALIGN_CONTENT.includes(alignValue)) list.push(`align-content-${alignValue}`);
  if (JUSTIFY.includes(justifyValue)) list.push(`justify-${justifyValue}`);
  return list;
}

const GRID_INFIXES = [
  ['mobile', ''],
  ['tablet', 'sm'],
  ['desktop', 'md'],
  ['widescreen', 'lg'],
  ['ultrawide', 'xl'],
];

export function gridClasses(grid) {
  const source = grid && typeof grid === 'object' ? grid : {};
  const list = [];
  for (const [key, infix] of GRID_INFIXES) {
    const width = Number(source[key]);
    if (Number.isInteger(width) && width >= 1 && width <= 12) {
      list.push(infix ? `v-col-${infix}-${width}` : `v-col-${width}`);
    }
  }
  return list;
}

// The address of an element's background video, empty when it has none.
export function backgroundVideoOf(object) {
  return readText(readObject(object.background).bg_video);
}

// The visible text of rich text, to tell a blank title from a real one.
export function isBlankHtml(html) {
  return readText(html).replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ').trim() === '';
}

// Document text may not choose tags that run code or change the page.
const TEXT_TAGS = ['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'span', 'div', 'b', 'i', 'small', 'strong', 'em', 'blockquote'];

// The tag of a text element: its own when allowed, else its parent's
// default for it (a title inside a card), else a paragraph.
export function textTag(data, defaultTag) {
  const own = readText(data.tag).toLowerCase();
  if (TEXT_TAGS.includes(own)) return own;
  return TEXT_TAGS.includes(defaultTag) ? defaultTag : 'p';
}
