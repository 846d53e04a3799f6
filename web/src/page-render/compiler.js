// The runtime template compiler for document code (custom components and
// listing frames). Only the renderer entry imports this, so the main
// interface never ships the compiler.
import * as VueRuntime from 'vue';
import { registerRuntimeCompiler } from 'vue';
import { compile } from '@vue/compiler-dom';

const cache = new Map();

export function compileTemplate(template, options = {}) {
  let source = template;
  if (typeof source !== 'string') {
    if (!source || typeof source.innerHTML !== 'string') return () => null;
    source = source.innerHTML;
  } else if (source.startsWith('#')) {
    const element = typeof document === 'undefined' ? null : document.querySelector(source);
    source = element ? element.innerHTML : '';
  }
  const key = `${source}\u0000${JSON.stringify(options)}`;
  const cached = cache.get(key);
  if (cached) return cached;
  const { code } = compile(source, {
    hoistStatic: true,
    ...options,
    onError(error) {
      throw error;
    },
  });
  const render = new Function('Vue', code)(VueRuntime);
  // Compiled in "function" mode, the render reads the instance through a
  // `with` block, which needs the runtime-compiled proxy handlers.
  render._rc = true;
  cache.set(key, render);
  return render;
}

export function installCompiler() {
  registerRuntimeCompiler(compileTemplate);
}
