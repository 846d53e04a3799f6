import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

// Shop documents bring Vue templates, so the renderer page carries the
// template compiler; the main interface must not, since its policy forbids
// the code a compiler would make and it never compiles at run time. The
// real build is made again (with its manifest) into a folder of its own and
// every chunk is checked by the modules it was built from.
const root = fileURLToPath(new URL('../..', import.meta.url));

// Modules that hold a template compiler: the compiler packages and the full
// builds of Vue that bundle one.
const COMPILER_MODULE = /[\\/]@vue[\\/]compiler-(core|dom|sfc|ssr)[\\/]|[\\/]vue[\\/]dist[\\/]vue\.(esm-bundler|esm-browser|cjs|global)(\.prod)?\.js$/;

let outDir;
let manifest;
const modulesOf = new Map(); // chunk file -> module ids

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'qv-build-manifest-'));
  const result = await build({
    root,
    configFile: join(root, 'vite.config.js'),
    logLevel: 'silent',
    build: { outDir, emptyOutDir: true, manifest: true },
  });
  for (const output of [result].flat()) {
    for (const chunk of output.output) {
      if (chunk.type === 'chunk') modulesOf.set(chunk.fileName, chunk.moduleIds ?? Object.keys(chunk.modules));
    }
  }
  manifest = JSON.parse(readFileSync(join(outDir, '.vite', 'manifest.json'), 'utf8'));
}, 300_000);

afterAll(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

// Every manifest entry an entry page reaches through static and dynamic
// imports, the page's own entry included.
function reachable(entryKey) {
  const seen = new Set();
  const visit = (key) => {
    if (seen.has(key) || !manifest[key]) return;
    seen.add(key);
    for (const next of [...(manifest[key].imports ?? []), ...(manifest[key].dynamicImports ?? [])]) visit(next);
  };
  visit(entryKey);
  return [...seen].map((key) => manifest[key]);
}

function compilerModulesIn(entryKey) {
  return reachable(entryKey).flatMap((entry) =>
    (modulesOf.get(entry.file) ?? []).filter((id) => COMPILER_MODULE.test(id)).map((id) => `${entry.file}: ${id}`),
  );
}

describe('the template compiler in the built pages', () => {
  it('is in no chunk the main interface reaches', () => {
    const chunks = reachable('index.html');
    // The graph is real: the interface's lazy views are among its chunks.
    expect(chunks.length).toBeGreaterThan(1);
    expect(chunks.every((entry) => modulesOf.has(entry.file))).toBe(true);
    expect(compilerModulesIn('index.html')).toEqual([]);
  });

  it('is bundled with the renderer page', () => {
    expect(manifest['page-render.html']?.isEntry).toBe(true);
    expect(compilerModulesIn('page-render.html').some((line) => /@vue[\\/]compiler-dom/.test(line))).toBe(true);
  });
});
