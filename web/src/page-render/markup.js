// Stored element texts are drawn as HTML, but most of them are plain words.
// Handing those to the HTML parser is the dearest part of drawing a text
// element (a page of a few hundred sections sets well over a thousand of
// them), while setting them as text builds the same single text node.
//
// Only text the parser would read exactly as written may take the short
// way: no tag or comment ('<'), no character reference ('&'), and none of
// the characters the parser rewrites (a carriage return becomes a line
// feed, a NUL is dropped).
const PARSED = /[<&\r\0]/;

export function isPlainText(text) {
  return !PARSED.test(text);
}

export function setMarkup(element, value) {
  const text = value == null ? '' : String(value);
  if (isPlainText(text)) element.textContent = text;
  else element.innerHTML = text;
}

// v-markup="html": what v-html draws, set only when the value changed (as
// v-html does, so text edited in place is not overwritten by an equal value).
export const vMarkup = {
  beforeMount(element, { value }) {
    setMarkup(element, value);
  },
  updated(element, { value, oldValue }) {
    if (value !== oldValue) setMarkup(element, value);
  },
};
