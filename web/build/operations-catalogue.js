// Reads the native operation table (src/api/operations.txt) at build and
// test time and serves it to the page as `virtual:operations-catalogue`, so
// the forms and the native side can never disagree about an operation's
// path, scope or parameters. The file is parsed as strictly as the native
// parser does: a line it would refuse fails the build with its number.

import { readFileSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const VIRTUAL_ID = 'virtual:operations-catalogue';
const RESOLVED_ID = `\0${VIRTUAL_ID}`;

export const DEFAULT_CATALOGUE_FILE = fileURLToPath(new URL('../../src/api/operations.txt', import.meta.url));
export const DEFAULT_POLICY_FILE = fileURLToPath(new URL('../src/operations/retry-policies.js', import.meta.url));

export const TABLES = ['main', 'customer inbox', 'customer profiles', 'staff management', 'review sources'];
export const METHODS = ['GET', 'POST', 'PUT', 'DELETE'];

export const PARAM_KINDS = [
  'Text', 'Paragraph', 'JsonText', 'CheckoutFormCode', 'Number', 'Decimal', 'Integer', 'Boolean', 'DateTime',
  'OneOf', 'Pricing', 'RecordId', 'CssColor', 'HexColor', 'Object', 'ObjectList', 'Menu', 'MenuTranslations',
  'ProductSpec', 'SpecOrder', 'Dimensions', 'StockThresholds', 'BuyerFormInputs', 'VirtualOutputs',
  'ServiceOutputs', 'RibbonItems', 'OneOfList', 'ProductTargets', 'IdList', 'ServiceTasks', 'Mentions',
  'DeliveryInfo', 'ReceiverInfo', 'CheckoutValue', 'ImageOrder', 'PageContent', 'TextList',
];

export const VALUE_KINDS = [
  'Index', 'RecordId', 'LargeId', 'OrderType', 'ClubLevel', 'GatewayCode', 'Currency', 'TaxProvider', 'UniqueId',
  'DomainName', 'DomainRef', 'DomainFlag', 'MenuType', 'FooterSection', 'SocialNetwork', 'NotificationChannel',
  'Language', 'Code', 'MailTemplate', 'ProfileType', 'Plugin', 'Decision', 'Email',
];

export class CatalogueError extends Error {
  constructor(line, why) {
    super(`operations.txt line ${line}: ${why}`);
    this.name = 'CatalogueError';
    this.line = line;
  }
}

const PLAIN_SEGMENT = /^[A-Za-z0-9._-]+$/;
const BOUND = /^-?[0-9]+$/;

function words(text) {
  return text.split(' ').filter((word) => word.length > 0);
}

function bound(line, word) {
  if (!BOUND.test(word)) throw new CatalogueError(line, 'bad bound');
  const value = Number(word);
  if (!Number.isSafeInteger(value)) throw new CatalogueError(line, 'bad bound');
  return value;
}

function parseSegment(line, segment) {
  if (segment.length === 0) throw new CatalogueError(line, 'empty path segment');
  const open = segment[0];
  if (open === '{' || open === '[') {
    const close = open === '{' ? '}' : ']';
    if (segment.length < 3 || segment[segment.length - 1] !== close) throw new CatalogueError(line, 'bad placeholder');
    let inner = segment.slice(1, -1);
    let valueKind = 'RecordId';
    const colon = inner.indexOf(':');
    if (colon >= 0) {
      valueKind = inner.slice(colon + 1);
      if (!VALUE_KINDS.includes(valueKind)) throw new CatalogueError(line, 'unknown value kind');
      inner = inner.slice(0, colon);
    }
    if (inner.length === 0) throw new CatalogueError(line, 'placeholder without a name');
    return { kind: open === '{' ? 'placeholder' : 'optional', name: inner, valueKind };
  }
  if (!PLAIN_SEGMENT.test(segment)) throw new CatalogueError(line, 'literal segment outside the plain characters');
  return { kind: 'literal', text: segment };
}

function parseEntry(line, text, table) {
  const parts = words(text);
  if (parts.length !== 4) throw new CatalogueError(line, 'an entry has name, method, path and scope');
  const [name, method, path, scope] = parts;
  if (!METHODS.includes(method)) throw new CatalogueError(line, 'unknown method');
  if (path.length < 2 || path[0] !== '/') throw new CatalogueError(line, 'path must start with /');
  const segments = path.slice(1).split('/').map((segment) => parseSegment(line, segment));
  return {
    name, table, method, scope, line,
    path: segments,
    pathTemplate: path.replace(/:[A-Za-z]+(?=[}\]])/g, ''),
    params: [],
    responseKey: null,
    resultFields: null,
  };
}

function parseParam(line, rest, required) {
  const parts = words(rest);
  if (parts.length < 2) throw new CatalogueError(line, 'a parameter has a name and a kind');
  const [name, kind, ...bounds] = parts;
  if (!PARAM_KINDS.includes(kind)) throw new CatalogueError(line, 'unknown parameter kind');
  const param = { name, kind, required };
  const expect = (count) => {
    if (bounds.length !== count) throw new CatalogueError(line, 'wrong number of bounds for the kind');
  };
  switch (kind) {
    case 'Text':
    case 'Paragraph':
      expect(1);
      param.maxChars = bound(line, bounds[0]);
      break;
    case 'Integer':
      expect(2);
      param.min = bound(line, bounds[0]);
      param.max = bound(line, bounds[1]);
      break;
    case 'TextList':
      expect(2);
      param.maxItems = bound(line, bounds[0]);
      param.maxChars = bound(line, bounds[1]);
      break;
    case 'OneOf':
    case 'OneOfList':
      if (bounds.length === 0) throw new CatalogueError(line, 'a choice needs its allowed texts');
      param.allowed = bounds;
      break;
    default:
      expect(0);
  }
  return param;
}

// Returns { operations } in file order, each with its table, method, path
// segments, scope, body parameters, response key and result fields.
export function parseCatalogue(text) {
  const operations = [];
  const seen = new Map();
  let table = -1;
  let current = null;
  const lines = text.split('\n');
  for (let index = 0; index < lines.length; index += 1) {
    const number = index + 1;
    let line = lines[index];
    if (line.endsWith('\r')) line = line.slice(0, -1);
    // A comment runs from " #" (or a leading "#") to the end of the line.
    const hash = line.indexOf('#');
    if (hash >= 0) {
      if (hash !== 0 && line[hash - 1] !== ' ') throw new CatalogueError(number, 'stray #');
      line = line.slice(0, hash);
    }
    line = line.replace(/ +$/, '');
    if (line.length === 0) continue;

    if (line[0] === '[') {
      if (line[line.length - 1] !== ']') throw new CatalogueError(number, 'bad section');
      const next = TABLES.indexOf(line.slice(1, -1));
      if (next < 0 || next !== table + 1) throw new CatalogueError(number, 'unknown or out-of-order section');
      table = next;
      current = null;
      continue;
    }
    if (table < 0) throw new CatalogueError(number, 'entry before the first section');
    if (line[0] !== ' ') {
      current = parseEntry(number, line, TABLES[table]);
      if (seen.has(current.name)) {
        throw new CatalogueError(number, `${current.name} already defined on line ${seen.get(current.name)}`);
      }
      seen.set(current.name, number);
      operations.push(current);
      continue;
    }
    if (!current) throw new CatalogueError(number, 'detail line before any entry');
    const parts = words(line);
    if (parts[0] === 'key') {
      if (parts.length !== 2 || current.responseKey !== null) throw new CatalogueError(number, 'bad key line');
      current.responseKey = parts[1];
    } else if (parts[0] === 'fields') {
      if (parts.length < 2 || current.resultFields !== null) throw new CatalogueError(number, 'bad fields line');
      current.resultFields = parts.slice(1);
    } else if (parts[0] === '*' || parts[0] === '-') {
      const rest = line.slice(line.indexOf(parts[0]) + 1);
      const param = parseParam(number, rest, parts[0] === '*');
      if (current.params.some((p) => p.name === param.name)) throw new CatalogueError(number, `parameter ${param.name} twice`);
      current.params.push(param);
    } else {
      throw new CatalogueError(number, 'unknown detail line');
    }
  }
  for (const op of operations) {
    if (op.method === 'GET' && op.params.length > 0) throw new CatalogueError(op.line, 'a GET operation has no body parameters');
  }
  return { operations };
}

// Every operation named by the retry policy lists must exist, and no name
// may sit in both lists; a misspelt name would otherwise silently fall back
// to "safe" and offer a retry that could apply a change twice.
export function checkRetryPolicies(operations, { noRetry, duplicating }) {
  const names = new Set(operations.map((op) => op.name));
  const problems = [];
  for (const [list, label] of [[noRetry, 'no-retry'], [duplicating, 'duplicating']]) {
    const listed = new Set();
    for (const name of list) {
      if (!names.has(name)) problems.push(`${label} list names ${name}, which is not in operations.txt`);
      if (listed.has(name)) problems.push(`${label} list names ${name} twice`);
      listed.add(name);
    }
  }
  for (const name of noRetry) {
    if (duplicating.includes(name)) problems.push(`${name} is in both retry policy lists`);
  }
  if (problems.length > 0) throw new Error(problems.join('\n'));
}

export function buildCatalogue(text, policies) {
  const { operations } = parseCatalogue(text);
  checkRetryPolicies(operations, policies);
  return {
    operations: operations.map(({ line, ...op }) => ({
      ...op,
      upload: false,
      retryPolicy: policies.noRetry.includes(op.name)
        ? 'none'
        : policies.duplicating.includes(op.name) ? 'duplicating' : 'safe',
    })),
  };
}

export default function operationsCatalogue({ file = DEFAULT_CATALOGUE_FILE, policyFile = DEFAULT_POLICY_FILE } = {}) {
  return {
    name: 'quorvane-operations-catalogue',
    resolveId(id) {
      return id === VIRTUAL_ID ? RESOLVED_ID : null;
    },
    async load(id) {
      if (id !== RESOLVED_ID) return null;
      this.addWatchFile(file);
      this.addWatchFile(policyFile);
      // A query string defeats Node's module cache so that edits to the
      // lists are seen by a running dev server.
      const policies = await import(`${pathToFileURL(policyFile).href}?t=${Date.now()}`);
      const catalogue = buildCatalogue(readFileSync(file, 'utf8'), {
        noRetry: policies.NO_RETRY_OPERATIONS,
        duplicating: policies.DUPLICATING_OPERATIONS,
      });
      return `export default ${JSON.stringify(catalogue)};\n`;
    },
  };
}
