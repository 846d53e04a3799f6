// Vue condenses template whitespace: a text node of spaces alone at the
// start or end of an element is dropped. Written as
// `…<template v-if="x"> {{ y }}</template>`, the space meant to part two
// texts never reaches the screen ("saved.Quorvane", "25EUR"). Every template
// of the page is read as written and each such space is named, so none can
// come back unnoticed; the fix is to keep the space inside the text itself.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { createSSRApp } from 'vue';
import { renderToString } from 'vue/server-renderer';
import { parse as parseSfc } from 'vue/compiler-sfc';
import { NodeTypes, parse } from '@vue/compiler-dom';

const SRC = join(import.meta.dirname, '..', '..', 'src');

function vueFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return vueFiles(path);
    return name.endsWith('.vue') ? [path] : [];
  });
}

// The spaces of `template` that condensing drops although they stand on
// the same line as an element's first or last content: "file:line <tag>".
// The parser leaves such spaces out of the element's children, so they are
// found between the element's inner edges and its first and last child.
export function droppedSpaces(file, template) {
  const found = [];
  const visit = (node) => {
    const children = node.children ?? [];
    const closing = `</${node.tag}>`;
    if (node.type === NodeTypes.ELEMENT && children.length > 0 && node.loc.source.endsWith(closing)) {
      const attributesEnd = Math.max(node.loc.start.offset + node.tag.length + 1, ...node.props.map((prop) => prop.loc.end.offset));
      const innerStart = template.indexOf('>', attributesEnd) + 1;
      const innerEnd = node.loc.end.offset - closing.length;
      const lead = template.slice(innerStart, children[0].loc.start.offset);
      const trail = template.slice(children.at(-1).loc.end.offset, innerEnd);
      if (/^[ \t]+$/.test(lead)) found.push(`${file}:${children[0].loc.start.line} <${node.tag}>`);
      if (/^[ \t]+$/.test(trail)) found.push(`${file}:${children.at(-1).loc.end.line} <${node.tag}>`);
    }
    children.forEach(visit);
  };
  visit(parse(template));
  return found;
}

describe('template whitespace', () => {
  it('finds a space dropped at the start or the end of an element', () => {
    const cases = [
      ['<p>a<template v-if="x"> {{ y }}</template></p>', ['t:1 <template>']],
      ['<p>{{ a }}<template v-if="x">{{ y }} </template></p>', ['t:1 <template>']],
      ['<p>a<span v-if="x"> {{ y }}</span></p>', ['t:1 <span>']],
      ['<p>a<template v-if="x">{{ " " }}{{ y }}</template></p>', []],
      ['<p>a<template v-if="x"> b {{ y }}</template></p>', []],
      ['<p>\n  {{ y }}\n</p>', []],
    ];
    for (const [template, expected] of cases) expect(droppedSpaces('t', template)).toEqual(expected);
  });

  it('shows the space kept inside the text, and loses the one written before it', async () => {
    const render = (template) => renderToString(createSSRApp({ template, data: () => ({ on: true, a: 'saved.', b: 'Reached.' }) }));
    expect(await render(`<p>{{ a }}<template v-if="on"> {{ b }}</template></p>`)).toBe('<p>saved.<!--[-->Reached.<!--]--></p>');
    expect(await render(`<p>{{ a }}<template v-if="on">{{ ' ' }}{{ b }}</template></p>`)).toBe('<p>saved.<!--[--> Reached.<!--]--></p>');
  });

  it('drops no space written in any template of the page', () => {
    const found = vueFiles(SRC).flatMap((path) => {
      const { descriptor } = parseSfc(readFileSync(path, 'utf8'), { filename: path });
      if (!descriptor.template) return [];
      const offset = descriptor.template.loc.start.line - 1;
      return droppedSpaces(relative(SRC, path), descriptor.template.content).map((entry) =>
        entry.replace(/:(\d+) /, (_, line) => `:${Number(line) + offset} `),
      );
    });
    expect(found).toEqual([]);
  });
});
