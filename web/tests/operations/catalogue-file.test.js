import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import catalogue from 'virtual:operations-catalogue';
import {
  CatalogueError, DEFAULT_CATALOGUE_FILE, buildCatalogue, checkRetryPolicies, parseCatalogue,
  default as operationsCatalogue,
} from '../../build/operations-catalogue.js';

const GOOD = [
  '# comment line',
  '[main]',
  '',
  'customers.club.set POST /shops/{shop_id}/clubs backoffice:shop:write  # reference',
  '  key club',
  '  fields id level',
  '  * level OneOf BRONZE SILVER',
  '  - percent Integer 0 100',
  '  - description Paragraph 16384',
  '  - tags TextList 16 32',
  'product.price.edit PUT /shops/{shop_id}/products/{product_id}/edit/price/[variant_id] backoffice:product:write',
  '  * price Number',
  '[customer inbox]',
  'customers.comment.list GET /shops/{shop_id:LargeId}/comments articles',
  '  fields id success',
].join('\n');

describe('parsing the operation table', () => {
  it('reads entries, placeholders, bounds and tables', () => {
    const { operations } = parseCatalogue(GOOD);
    expect(operations.map((op) => [op.name, op.table, op.method])).toEqual([
      ['customers.club.set', 'main', 'POST'],
      ['product.price.edit', 'main', 'PUT'],
      ['customers.comment.list', 'customer inbox', 'GET'],
    ]);
    const [club, price, comments] = operations;
    expect(club).toMatchObject({
      scope: 'backoffice:shop:write', responseKey: 'club', resultFields: ['id', 'level'],
      params: [
        { name: 'level', kind: 'OneOf', required: true, allowed: ['BRONZE', 'SILVER'] },
        { name: 'percent', kind: 'Integer', required: false, min: 0, max: 100 },
        { name: 'description', kind: 'Paragraph', required: false, maxChars: 16384 },
        { name: 'tags', kind: 'TextList', required: false, maxItems: 16, maxChars: 32 },
      ],
    });
    expect(price.path).toEqual([
      { kind: 'literal', text: 'shops' },
      { kind: 'placeholder', name: 'shop_id', valueKind: 'RecordId' },
      { kind: 'literal', text: 'products' },
      { kind: 'placeholder', name: 'product_id', valueKind: 'RecordId' },
      { kind: 'literal', text: 'edit' },
      { kind: 'literal', text: 'price' },
      { kind: 'optional', name: 'variant_id', valueKind: 'RecordId' },
    ]);
    expect(price).toMatchObject({ responseKey: null, resultFields: null });
    expect(comments.path[1]).toEqual({ kind: 'placeholder', name: 'shop_id', valueKind: 'LargeId' });
    expect(comments.pathTemplate).toBe('/shops/{shop_id}/comments');
  });

  const entry = 'a.b POST /shops/{shop_id}/x scope';
  it.each([
    ['an entry before any section', [entry], 1, 'entry before the first section'],
    ['an unknown section', ['[main]', '[archive]'], 2, 'unknown or out-of-order section'],
    ['sections out of order', ['[main]', '[customer profiles]'], 2, 'unknown or out-of-order section'],
    ['an unclosed section', ['[main'], 1, 'bad section'],
    ['a detail before any entry', ['[main]', '  key x'], 2, 'detail line before any entry'],
    ['an entry with a missing scope', ['[main]', 'a.b POST /shops/{shop_id}/x'], 2, 'an entry has name, method, path and scope'],
    ['an unknown method', ['[main]', 'a.b PATCH /shops/x scope'], 2, 'unknown method'],
    ['a relative path', ['[main]', 'a.b POST shops/x scope'], 2, 'path must start with /'],
    ['an empty segment', ['[main]', 'a.b POST /shops//x scope'], 2, 'empty path segment'],
    ['an unknown value kind', ['[main]', 'a.b POST /shops/{shop_id:Shop} scope'], 2, 'unknown value kind'],
    ['an unclosed placeholder', ['[main]', 'a.b POST /shops/{shop_id scope'], 2, 'bad placeholder'],
    ['a literal with odd characters', ['[main]', 'a.b POST /shops/x?y scope'], 2, 'literal segment outside the plain characters'],
    ['a # glued to a word', ['[main]', `${entry}#note`], 2, 'stray #'],
    ['an unknown parameter kind', ['[main]', entry, '  * name Texts 10'], 3, 'unknown parameter kind'],
    ['a text without its bound', ['[main]', entry, '  * name Text'], 3, 'wrong number of bounds for the kind'],
    ['a boolean with a bound', ['[main]', entry, '  - on Boolean 1'], 3, 'wrong number of bounds for the kind'],
    ['a bound that is not a number', ['[main]', entry, '  - n Integer 0 ten'], 3, 'bad bound'],
    ['a choice without texts', ['[main]', entry, '  * mode OneOf'], 3, 'a choice needs its allowed texts'],
    ['a parameter without a kind', ['[main]', entry, '  * name'], 3, 'a parameter has a name and a kind'],
    ['two key lines', ['[main]', entry, '  key a', '  key b'], 4, 'bad key line'],
    ['an empty fields line', ['[main]', entry, '  fields'], 3, 'bad fields line'],
    ['an unknown detail', ['[main]', entry, '  note x'], 3, 'unknown detail line'],
    ['a name defined twice', ['[main]', entry, entry], 3, 'a.b already defined on line 2'],
    ['a parameter declared twice', ['[main]', entry, '  - n Boolean', '  * n Boolean'], 4, 'parameter n twice'],
    ['a GET with body parameters', ['[main]', 'a.b GET /shops/x scope', '  - n Boolean'], 2, 'a GET operation has no body parameters'],
  ])('refuses %s with its line number', (_name, lines, line, why) => {
    let error;
    try {
      parseCatalogue(lines.join('\n'));
    } catch (caught) {
      error = caught;
    }
    expect(error).toBeInstanceOf(CatalogueError);
    expect(error.line).toBe(line);
    expect(error.message).toBe(`operations.txt line ${line}: ${why}`);
  });
});

describe('the shipped operation table', () => {
  const { operations } = parseCatalogue(readFileSync(DEFAULT_CATALOGUE_FILE, 'utf8'));

  // The native catalogue's own figures: if the page's reading of the file
  // drifts from the native parser's, these stop matching.
  it('holds the native catalogue figures', () => {
    const count = (key) => operations.reduce((acc, op) => ({ ...acc, [op[key]]: (acc[op[key]] ?? 0) + 1 }), {});
    expect(operations).toHaveLength(389);
    expect(count('method')).toEqual({ POST: 144, GET: 103, PUT: 82, DELETE: 60 });
    expect(count('table')).toEqual({
      main: 366, 'customer inbox': 10, 'customer profiles': 5, 'staff management': 4, 'review sources': 4,
    });
    expect(operations.filter((op) => op.responseKey !== null)).toHaveLength(124);
    expect(operations.filter((op) => op.resultFields !== null)).toHaveLength(246);
    expect(operations.filter((op) => op.params.length > 0)).toHaveLength(196);
    expect(operations.flatMap((op) => op.params).filter((p) => p.required)).toHaveLength(382);
  });

  it('is what the virtual module serves, with a retry policy on every operation', () => {
    expect(catalogue.operations.map((op) => op.name)).toEqual(operations.map((op) => op.name));
    const settlement = catalogue.operations.find((op) => op.name === 'order.settlement.read');
    expect(settlement).toMatchObject({
      method: 'GET', pathTemplate: '/shops/{shop_id}/process-center/baskets/{basket_id}',
      scope: 'backoffice:order:read', responseKey: 'basket', upload: false, retryPolicy: 'safe',
    });
    expect(new Set(catalogue.operations.map((op) => op.retryPolicy))).toEqual(new Set(['none', 'duplicating', 'safe']));
  });
});

describe('retry policy lists against the table', () => {
  const operations = [{ name: 'a.create' }, { name: 'a.pay' }, { name: 'a.read' }];

  it.each([
    ['a name not in the table', { noRetry: ['a.refund'], duplicating: [] }, 'no-retry list names a.refund, which is not in operations.txt'],
    ['a name listed twice', { noRetry: [], duplicating: ['a.create', 'a.create'] }, 'duplicating list names a.create twice'],
    ['a name in both lists', { noRetry: ['a.pay'], duplicating: ['a.pay'] }, 'a.pay is in both retry policy lists'],
  ])('refuses %s', (_name, policies, message) => {
    expect(() => checkRetryPolicies(operations, policies)).toThrow(message);
  });

  it('fails the build of the catalogue when a list names an unknown operation', () => {
    expect(() => buildCatalogue(GOOD, { noRetry: ['customers.club.sett'], duplicating: [] })).toThrow('customers.club.sett');
  });
});

describe('the build plugin', () => {
  async function loadWith(table, policies) {
    const { mkdtempSync, rmSync, writeFileSync } = await import('node:fs');
    const { tmpdir } = await import('node:os');
    const { join } = await import('node:path');
    const dir = mkdtempSync(join(tmpdir(), 'qv-catalogue-'));
    writeFileSync(join(dir, 'operations.txt'), table);
    writeFileSync(join(dir, 'policies.mjs'),
      `export const NO_RETRY_OPERATIONS = ${JSON.stringify(policies.noRetry)};\nexport const DUPLICATING_OPERATIONS = ${JSON.stringify(policies.duplicating)};\n`);
    const plugin = operationsCatalogue({ file: join(dir, 'operations.txt'), policyFile: join(dir, 'policies.mjs') });
    const watched = [];
    const id = plugin.resolveId('virtual:operations-catalogue');
    try {
      const code = await plugin.load.call({ addWatchFile: (file) => watched.push(file) }, id);
      return { code, watched };
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }

  it('serves the table as a module and watches both files', async () => {
    const { code, watched } = await loadWith(GOOD, { noRetry: [], duplicating: ['customers.club.set'] });
    expect(watched).toHaveLength(2);
    const served = JSON.parse(code.replace(/^export default /, '').replace(/;\n$/, ''));
    expect(served.operations.map((op) => [op.name, op.retryPolicy])).toEqual([
      ['customers.club.set', 'duplicating'], ['product.price.edit', 'safe'], ['customers.comment.list', 'safe'],
    ]);
  });

  it('fails the build on a malformed line, naming the line', async () => {
    await expect(loadWith(`${GOOD}\n  * broken`, { noRetry: [], duplicating: [] })).rejects.toThrow('operations.txt line 16: a parameter has a name and a kind');
  });

  it('fails the build when a retry list names an unknown operation', async () => {
    await expect(loadWith(GOOD, { noRetry: ['customers.club.unset'], duplicating: [] })).rejects.toThrow('customers.club.unset');
  });
});
