// What the inspector lets the merchant edit per element, and the plain-text
// editing of rich-text fields. A field names the `data` key it edits; `part`
// names a member of the object stored under that key (the form's success
// message), read and written through fieldValue / fieldUpdate.
import { plainText } from '../../htmlText.js';

const field = (key, label, kind, part) => Object.freeze(part ? { key, part, label, kind } : { key, label, kind });

const FIELDS = Object.freeze({
  XText: [field('value', 'Text', 'richtext')],
  XButton: [field('content', 'Label', 'text'), field('href', 'Link', 'url'), field('color', 'Colour', 'color'), field('glow', 'Glow', 'flag')],
  XUploader: [field('src', 'Image', 'image'), field('alt', 'Alt text', 'text'), field('link', 'Link', 'url')],
  XMarquee: [field('html', 'Text', 'richtext'), field('duration', 'Duration in seconds', 'number'), field('reverse', 'Reverse', 'flag')],
  XCode: [field('code', 'Code', 'code')],
  XArticle: [field('body', 'Article', 'richtext')],
  XProduct: [field('id', 'Product', 'product')],
  XProductOverview: [field('id', 'Product', 'product')],
  XLottie: [field('src', 'Animation address', 'url')],
  XInputText: [field('label', 'Label', 'text'), field('placeholder', 'Placeholder', 'text'), field('hint', 'Hint', 'text')],
  XForm: [field('success', 'Title', 'text', 'title'), field('success', 'Message', 'text', 'message'), field('action', 'Submit address', 'url')],
  XEmbedPage: [field('page_id', 'Embedded page', 'page')],
});

export function editableFields(component) {
  return FIELDS[component] ?? [];
}

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

export function fieldValue(data, entry) {
  const value = isObject(data) ? data[entry.key] : undefined;
  if (!entry.part) return value;
  return isObject(value) ? value[entry.part] : undefined;
}

// The [key, value] pair to hand to setElementField for a new field value.
export function fieldUpdate(data, entry, value) {
  if (!entry.part) return [entry.key, value];
  const current = isObject(data) && isObject(data[entry.key]) ? data[entry.key] : {};
  return [entry.key, { ...current, [entry.part]: value }];
}

export const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

// The colour picker only takes "#" and six hex digits.
export function isPickerColor(value) {
  return typeof value === 'string' && HEX_COLOR.test(value);
}

export const IMAGE_UPLOAD_FAILED = 'The image could not be uploaded. Try again.';

const escapeHtml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const WRAPPER = /^\s*<([a-zA-Z][a-zA-Z0-9-]*)(\s[^>]*)?>[\s\S]*<\/\1\s*>\s*$/;
const UNWRAPPABLE = ['br', 'img'];

// Typed plain text as the field's HTML: escaped, line breaks as <br>, and
// back inside the field's wrapping tag (with its attributes) when it had one.
export function plainToRichText(text, existingHtml = '') {
  const body = escapeHtml(String(text ?? '')).replace(/\r\n|\r|\n/g, '<br>');
  const match = WRAPPER.exec(typeof existingHtml === 'string' ? existingHtml : '');
  if (!match || UNWRAPPABLE.includes(match[1].toLowerCase())) return body;
  return `<${match[1]}${match[2] ?? ''}>${body}</${match[1]}>`;
}

// The text a merchant edits for a rich-text field: line breaks kept.
export function richTextToPlain(html) {
  return String(html ?? '')
    .split(/<br\s*\/?>/i)
    .map((line) => plainText(line))
    .join('\n');
}
