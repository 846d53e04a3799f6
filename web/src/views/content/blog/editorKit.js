// The rich-text editor's schema and the round trip through it. Imported only
// on demand (the editor is large and most screens never need it).
import { Editor } from '@tiptap/vue-3';
import StarterKit from '@tiptap/starter-kit';
import Image from '@tiptap/extension-image';
import TextAlign from '@tiptap/extension-text-align';
import { Table, TableCell, TableHeader, TableRow } from '@tiptap/extension-table';
import { findLoss, parseHtml } from './htmlRoundTrip.js';

export { Editor };

// Links keep exactly the target and rel they were written with: no default
// is added to links the merchant did not touch, and nothing turns into a
// link while typing.
export function articleExtensions() {
  return [
    StarterKit.configure({
      link: { openOnClick: false, autolink: false, HTMLAttributes: { target: null, rel: null, class: null } },
      // An article ending in a table or rule would otherwise gain an empty
      // paragraph.
      trailingNode: false,
    }),
    // Images stay inside their paragraph, as article markup usually has
    // them; a block image would be moved out of a centred paragraph.
    Image.configure({ inline: true, allowBase64: false }),
    TextAlign.configure({ types: ['heading', 'paragraph'] }),
    Table.configure({ resizable: false }),
    TableRow,
    TableHeader,
    TableCell,
  ];
}

// The editor's own additions to a table (column group, minimum width, a
// span of 1) say nothing about the article, so they are not sent.
export function cleanEditorHtml(html, DomParser = globalThis.DOMParser) {
  const doc = new DomParser().parseFromString(`<!doctype html><body>${html}</body>`, 'text/html');
  for (const group of doc.body.querySelectorAll('table > colgroup')) group.remove();
  for (const table of doc.body.querySelectorAll('table[style]')) {
    if (/^\s*min-width:\s*[\d.]+px;?\s*$/.test(table.getAttribute('style'))) table.removeAttribute('style');
  }
  for (const cell of doc.body.querySelectorAll('td, th')) {
    for (const name of ['colspan', 'rowspan']) if (cell.getAttribute(name) === '1') cell.removeAttribute(name);
  }
  return doc.body.innerHTML;
}

// Runs a body through the editor without showing it: the editor's version
// and what it would lose against the original.
export function roundTrip(html) {
  const editor = new Editor({ extensions: articleExtensions(), content: html ?? '' });
  try {
    const output = cleanEditorHtml(editor.getHTML());
    return { output, loss: findLoss(parseHtml(html ?? ''), parseHtml(output)) };
  } finally {
    editor.destroy();
  }
}
