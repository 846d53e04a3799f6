// Whether an article body survives the rich-text editor. The editor keeps
// only the markup its schema knows and silently drops the rest, so before an
// article is opened in it the body is run through the editor once and the
// two are compared here. The comparison works on plain trees
// ({ tag, attrs, children } elements and { text } nodes) so it can be
// checked without a browser; `parseHtml` builds such a tree with the
// browser's inert parser.

// Wrappers the editor may add or drop without changing what the article
// says: the parser's own document elements and a table's implicit body.
const STRUCTURAL = new Set(['html', 'head', 'body', 'tbody']);

// Tags the editor writes in another spelling of the same meaning.
const SYNONYMS = { b: 'strong', i: 'em', strike: 's', del: 's' };

// Elements that break the text flow: their boundary counts as a space when
// the texts are compared, however the whitespace around them was written.
const BLOCKS = new Set([
  'address', 'article', 'aside', 'blockquote', 'br', 'dd', 'details', 'div', 'dl', 'dt', 'figcaption',
  'figure', 'footer', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'iframe', 'img', 'li', 'main',
  'nav', 'ol', 'p', 'pre', 'section', 'table', 'td', 'th', 'tr', 'ul', 'video', 'audio', 'embed', 'object',
]);

// Attribute values that mean the same as leaving the attribute out.
const DEFAULTS = { colspan: '1', rowspan: '1' };

// HTML whitespace (not the no-break space, which the editor keeps).
const SPACES = /[ \t\n\r\f]+/g;

export const element = (tag, attrs = {}, children = []) => ({ tag, attrs, children });
export const text = (value) => ({ text: value });

function normalStyle(value) {
  return value
    .split(';')
    .map((part) => {
      const colon = part.indexOf(':');
      if (colon < 0) return '';
      return `${part.slice(0, colon).trim().toLowerCase()}:${part.slice(colon + 1).trim().replace(SPACES, ' ')}`;
    })
    .filter((part) => part.length > 1)
    .sort()
    .join(';');
}

function normalAttrs(tag, attrs) {
  const out = [];
  for (const [rawName, rawValue] of Object.entries(attrs ?? {})) {
    const name = rawName.toLowerCase();
    let value = String(rawValue ?? '');
    if (name === 'style') value = normalStyle(value);
    else if (name === 'class') value = value.split(SPACES).filter(Boolean).sort().join(' ');
    if ((name === 'style' || name === 'class') && value === '') continue;
    if (DEFAULTS[name] === value) continue;
    if (tag === 'ol' && name === 'start' && value === '1') continue;
    out.push([name, value]);
  }
  return out.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

function elementKey(node) {
  const tag = SYNONYMS[node.tag] ?? node.tag;
  const attrs = normalAttrs(tag, node.attrs);
  return { key: tag + attrs.map(([n, v]) => ` ${n}="${v}"`).join(''), tag, attrNames: attrs.map(([n]) => n) };
}

// Each element counts together with the element it sits in, so markup moved
// elsewhere (an image taken out of its centred paragraph) is a loss too. A
// plain paragraph is not such a context: the editor wraps the loose content
// of list items, cells, quotes and the top level in paragraphs of its own.
function collect(node, keys, context) {
  if (!node || node.text !== undefined) return;
  let inner = context;
  if (!STRUCTURAL.has(node.tag)) {
    const described = elementKey(node);
    const key = `${described.key} in ${context}`;
    const entry = keys.get(key);
    if (entry) entry.count += 1;
    else keys.set(key, { ...described, key, count: 1 });
    if (described.key !== 'p') inner = described.key;
  }
  for (const child of node.children ?? []) collect(child, keys, inner);
}

// The element signatures of a tree with how often each occurs.
export function elementSignatures(tree) {
  const keys = new Map();
  collect(tree, keys, '');
  return keys;
}

function flow(node, parts) {
  if (!node) return;
  if (node.text !== undefined) {
    parts.push(node.text);
    return;
  }
  const block = BLOCKS.has(node.tag);
  if (block) parts.push(' ');
  for (const child of node.children ?? []) flow(child, parts);
  if (block) parts.push(' ');
}

// The text a reader sees, with runs of whitespace and block boundaries
// folded to one space.
export function readableText(tree) {
  const parts = [];
  flow(tree, parts);
  return parts.join('').replace(SPACES, ' ').trim();
}

// What the editor's version of a body would lose against the original:
// every element (tag and attributes) that occurs fewer times in the editor's
// version, and whether the readable text changed. Elements the editor adds
// (a paragraph inside a list item, say) are no loss.
export function findLoss(original, edited) {
  const before = elementSignatures(original);
  const after = elementSignatures(edited);
  const lost = [];
  for (const entry of before.values()) {
    const kept = after.get(entry.key)?.count ?? 0;
    if (kept < entry.count) lost.push({ key: entry.key, tag: entry.tag, attrNames: entry.attrNames, count: entry.count - kept });
  }
  const textChanged = readableText(original) !== readableText(edited);
  return { lossless: lost.length === 0 && !textChanged, lost, textChanged };
}

// One sentence for the merchant: which markup the editor cannot hold.
export function describeLoss(loss) {
  if (loss.lossless) return '';
  const names = [];
  // A plain paragraph is counted lost when what held it was; naming it
  // beside its container says nothing more.
  const named = loss.lost.filter((entry) => entry.tag !== 'p' || entry.attrNames.length > 0);
  for (const entry of named.length > 0 ? named : loss.lost) {
    const what = entry.attrNames.length > 0 ? `<${entry.tag}> with ${entry.attrNames.join(', ')}` : `<${entry.tag}>`;
    if (!names.includes(what)) names.push(what);
  }
  const shown = names.slice(0, 4).join('; ');
  const more = names.length > 4 ? ` and ${names.length - 4} more` : '';
  const parts = [];
  if (names.length > 0) parts.push(`it would drop ${shown}${more}`);
  if (loss.textChanged) parts.push('it would change the text');
  return `The rich-text editor cannot hold this article's markup: ${parts.join(', and ')}. It is opened as HTML source instead, so saving keeps everything.`;
}

// A browser DOM node as a plain tree.
export function treeFromDom(node) {
  if (node.nodeType === 3) return text(node.nodeValue ?? '');
  if (node.nodeType !== 1) return null;
  const attrs = {};
  for (const attr of node.attributes) attrs[attr.name] = attr.value;
  const children = [];
  for (const child of node.childNodes) {
    const converted = treeFromDom(child);
    if (converted) children.push(converted);
  }
  return element(node.localName, attrs, children);
}

// Parses with the browser's inert parser: nothing in the text runs or loads.
export function parseHtml(html, DomParser = globalThis.DOMParser) {
  const doc = new DomParser().parseFromString(`<!doctype html><body>${html ?? ''}</body>`, 'text/html');
  return treeFromDom(doc.body);
}
