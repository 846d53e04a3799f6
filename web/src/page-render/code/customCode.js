// Reading a section's own code ("custom code" elements). A document carries
// either plain HTML (scripts included) or a small single-file component
// written as text. The text steps live here, free of the DOM and of the
// framework, so each refusal can be checked on its own.
import { isPlainObject } from '../data.js';

export const VUE_MARKER = '<!----vue---->';

export const CODE_ERRORS = Object.freeze({
  scriptSetup:
    '`<script setup>` is not supported in a custom component. Write `export default { … }` or `const config = { … }` instead.',
  noTemplate: 'The component has no <template>, or its markup could not be read.',
  restrictedImport: "Restricted import found in the code. You can not use 'import' in the custom code.",
});

export function codeMode(code, mode) {
  if (mode === 'vue' || mode === 'html') return mode;
  const text = typeof code === 'string' ? code : '';
  return text.includes(VUE_MARKER) || text.includes('<template>') ? 'vue' : 'html';
}

const SCRIPT_BLOCK = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
const STYLE_BLOCK = /<style\b[^>]*>([\s\S]*?)<\/style\s*>/gi;
const SETUP_ATTRIBUTE = /(^|\s)setup(\s|=|\/|$)/i;
const LEADING_COMMENTS = /^(?:\s+|<!--[\s\S]*?-->)*/;
const TEMPLATE_TAG = /<(\/?)template(?=[\s>/])[^>]*>/gi;
const IMPORT_LINE = /^[ \t]*import(?:[\s{*'"]|$)/m;

// The content of a leading <template> element: only comments and white space
// may stand before it, and nested template elements are counted so that the
// outer one's end is found. An unclosed one runs to the end of the text.
export function leadingTemplate(markup) {
  const skipped = markup.match(LEADING_COMMENTS)[0].length;
  const rest = markup.slice(skipped);
  TEMPLATE_TAG.lastIndex = 0;
  const opening = TEMPLATE_TAG.exec(rest);
  if (!opening || opening.index !== 0 || opening[1] === '/') return null;
  const start = opening[0].length;
  let depth = 1;
  for (let tag = TEMPLATE_TAG.exec(rest); tag; tag = TEMPLATE_TAG.exec(rest)) {
    if (tag[1] === '/') depth -= 1;
    else if (!tag[0].endsWith('/>')) depth += 1;
    if (depth === 0) return rest.slice(start, tag.index);
  }
  return rest.slice(start);
}

// Splits component text into its script, styles and template. Throws an
// Error with the user-facing text when the code cannot be used.
export function parseVueCode(code) {
  let text = (typeof code === 'string' ? code : '').split(VUE_MARKER).join('');

  const scripts = [];
  let setup = false;
  text = text.replace(SCRIPT_BLOCK, (_, attributes, body) => {
    if (SETUP_ATTRIBUTE.test(attributes)) setup = true;
    scripts.push(body);
    return '';
  });
  if (setup) throw new Error(CODE_ERRORS.scriptSetup);
  const script = scripts.join('\n').replace('export default', 'const config = ');

  const styles = [];
  text = text.replace(STYLE_BLOCK, (_, body) => {
    styles.push(body);
    return '';
  });

  let template = leadingTemplate(text);
  if (template === null) {
    const markup = text.trim();
    template = markup ? `<div>${markup}</div>` : '';
  }
  if (!template.trim()) throw new Error(CODE_ERRORS.noTemplate);
  return { script, styles: styles.join('\n'), template };
}

export function checkImports(script) {
  if (IMPORT_LINE.test(script)) throw new Error(CODE_ERRORS.restrictedImport);
}

// Runs the script as a function body. `config` is whatever the script
// declared under that name (the rewritten "export default" included).
export function runComponentScript(script, framework) {
  checkImports(script);
  const body = `${script}\n;return typeof config === 'undefined' ? undefined : config;`;
  // eslint-disable-next-line no-new-func
  const config = new Function('Vue', 'defineComponent', body)(framework, (options) => options);
  return isPlainObject(config) ? config : {};
}

// A property description's `default` or `structure`: a function is called,
// a text is read as an expression (and called when it names a function), an
// object is used as it is. Only plain objects are kept.
export function evaluateDescription(value) {
  let result = value;
  if (typeof result === 'string') {
    // eslint-disable-next-line no-new-func
    result = new Function(`return (${result});`)();
  }
  if (typeof result === 'function') result = result();
  return isPlainObject(result) ? result : null;
}

export function propertyDescriptions(config) {
  const props = isPlainObject(config.props) ? config.props : {};
  const entry = isPlainObject(props.properties) ? props.properties : {};
  return {
    defaults: evaluateDescription(entry.default),
    structure: evaluateDescription(entry.structure),
  };
}

// A JSON round trip: the host receives plain data or nothing.
export function plainCopy(value) {
  if (value == null) return null;
  try {
    return JSON.parse(JSON.stringify(value));
  } catch {
    return null;
  }
}

// Everything the custom element needs to mount the component, or an Error.
// `compileTemplate` throws on a syntax error, so a broken template fails
// before any of the document's script runs.
export function prepareVueComponent(code, { compileTemplate, framework }) {
  const { script, styles, template } = parseVueCode(code);
  compileTemplate(template);
  const config = runComponentScript(script, framework);
  const { defaults, structure } = propertyDescriptions(config);
  const { mounted, template: _template, render: _render, ...options } = config;
  return { options, mounted, template, styles, defaults, structure };
}

export function givenProperties(properties, defaults) {
  if (isPlainObject(properties) && Object.keys(properties).length > 0) return properties;
  return defaults ?? undefined;
}
