import { describe, expect, it } from 'vitest';
import { compile } from '@vue/compiler-dom';
import * as Vue from 'vue';
import {
  CODE_ERRORS, codeMode, givenProperties, leadingTemplate, parseVueCode, plainCopy, prepareVueComponent,
  runComponentScript,
} from '../../src/page-render/code/customCode.js';
import { errorText } from '../../src/page-render/code/templateErrors.js';

const prepare = (code) => prepareVueComponent(code, { compileTemplate: (t) => compile(t), framework: Vue });

describe('custom code mode', () => {
  it.each([
    ['<b>hi</b>', undefined, 'html'],
    ['<template><b>hi</b></template>', undefined, 'vue'],
    ['<!----vue----><b>hi</b>', 'other', 'vue'],
    ['<template><b>hi</b></template>', 'html', 'html'],
    ['<b>hi</b>', 'vue', 'vue'],
    [undefined, undefined, 'html'],
  ])('%j with mode %j is %s', (code, mode, expected) => {
    expect(codeMode(code, mode)).toBe(expected);
  });
});

describe('template extraction', () => {
  it.each([
    ['nested templates are counted', '<template><div><template v-if="a">x</template>y</div></template>tail', '<div><template v-if="a">x</template>y</div>'],
    ['leading comments may precede it', '<!-- note -->\n  <!-- more --><template><p>a</p></template>', '<p>a</p>'],
    ['an unclosed template runs to the end', '<template><p>a</p>', '<p>a</p>'],
    ['markup before it means no leading template', '<p>x</p><template><p>a</p></template>', null],
    ['a self-closing inner template is not an opening', '<template><template v-slot:a /><i>b</i></template>', '<template v-slot:a /><i>b</i>'],
  ])('%s', (_, markup, expected) => {
    expect(leadingTemplate(markup)).toBe(expected);
  });

  it('wraps bare markup in a div and refuses code without any', () => {
    expect(parseVueCode('<!----vue---->  <p>{{ a }}</p> ').template).toBe('<div><p>{{ a }}</p></div>');
    expect(() => parseVueCode('<!----vue----><script>const config = {}</script><style>p{}</style>')).toThrow(CODE_ERRORS.noTemplate);
  });
});

describe('script and style blocks', () => {
  it('joins every script block, rewrites the first export default, and collects styles', () => {
    const parsed = parseVueCode([
      '<template><p>x</p></template>',
      '<SCRIPT type="text/javascript">export default { data: () => ({ a: 1 }) }</SCRIPT>',
      '<script>const other = "export default";</script>',
      '<style scoped>p { color: red }</style><style>b{}</style>',
    ].join('\n'));
    expect(parsed.script).toBe('const config =  { data: () => ({ a: 1 }) }\nconst other = "export default";');
    expect(parsed.styles).toBe('p { color: red }\nb{}');
    expect(parsed.template).toBe('<p>x</p>');
  });

  it.each([
    ['<script setup>const a = 1</script><template><p/></template>'],
    ['<script lang="ts" setup="">const a = 1</script><template><p/></template>'],
  ])('refuses %s', (code) => {
    expect(() => parseVueCode(code)).toThrow(CODE_ERRORS.scriptSetup);
  });

  it.each([
    ['import { ref } from "vue"'],
    ['const a = 1;\n  import x from "y"'],
    ["import 'side-effect'"],
    ['import * as all from "x"'],
  ])('refuses the import line in %j', (script) => {
    expect(() => runComponentScript(script, Vue)).toThrow(CODE_ERRORS.restrictedImport);
  });

  it('lets a word that merely contains "import" through', () => {
    expect(runComponentScript('const important = 2; const config = { important }', Vue)).toEqual({ important: 2 });
  });

  it('gives the framework and an identity defineComponent, and {} without a config', () => {
    const config = runComponentScript('const config = defineComponent({ has: typeof Vue.ref })', Vue);
    expect(config).toEqual({ has: 'function' });
    expect(runComponentScript('const x = 1', Vue)).toEqual({});
    expect(runComponentScript('const config = 5', Vue)).toEqual({});
  });
});

describe('preparing a component', () => {
  it('compiles the template before any script runs', () => {
    globalThis.__customCodeRan = false;
    expect(() => prepare('<template><div><p></div></template><script>globalThis.__customCodeRan = true</script>')).toThrow();
    expect(globalThis.__customCodeRan).toBe(false);
  });

  it('evaluates property defaults and structure from functions, expression texts and objects', () => {
    const prepared = prepare(`<template><p>{{ properties.title }}</p></template>
<script>export default {
  props: { properties: { default: () => ({ title: 'Hi' }), structure: "() => ({ title: 'text' })" } },
  mounted() {},
  render() {},
  data: () => ({}),
}</script>`);
    expect(prepared.defaults).toEqual({ title: 'Hi' });
    expect(prepared.structure).toEqual({ title: 'text' });
    expect(prepared.mounted).toBeTypeOf('function');
    expect(Object.keys(prepared.options)).toEqual(['props', 'data']);
  });

  it('keeps only plain objects as defaults or structure', () => {
    const prepared = prepare(`<template><p/></template><script>const config = { props: { properties: { default: "[1, 2]", structure: "'a text'" } } }</script>`);
    expect(prepared.defaults).toBeNull();
    expect(prepared.structure).toBeNull();
  });

  it('prefers given properties unless they are empty', () => {
    expect(givenProperties({ a: 1 }, { b: 2 })).toEqual({ a: 1 });
    expect(givenProperties({}, { b: 2 })).toEqual({ b: 2 });
    expect(givenProperties([], null)).toBeUndefined();
  });

  it('copies reports to plain data and gives null for what JSON cannot hold', () => {
    const cyclic = {};
    cyclic.self = cyclic;
    expect(plainCopy({ at: new Date(0), f: () => 1 })).toEqual({ at: '1970-01-01T00:00:00.000Z' });
    expect(plainCopy(cyclic)).toBeNull();
    expect(plainCopy(undefined)).toBeNull();
  });
});

describe('template error texts', () => {
  it('gives the sentence and place for a compiler error that carries only its reference', () => {
    const error = Object.assign(new SyntaxError('https://vuejs.org/error-reference/#compiler-24'), {
      code: 24, loc: { start: { line: 2, column: 7 } },
    });
    expect(errorText(error)).toBe('Element is missing end tag. (line 2, column 7)');
  });

  it('keeps every other message as it is', () => {
    expect(errorText(new Error('boom'))).toBe('boom');
    expect(errorText(Object.assign(new Error('Already readable'), { code: 24 }))).toBe('Already readable');
    expect(errorText('plain')).toBe('plain');
  });
});
