// Identifiers for new sections and copies: a prefix, the time in base 36 and
// eight random base-36 characters, so copies made in the same millisecond
// still differ.
export function newUid(prefix = 'qv', now = Date.now()) {
  let random = '';
  while (random.length < 8) random += Math.floor(Math.random() * 36).toString(36);
  return `${prefix}-${now.toString(36)}-${random}`;
}

import { setOwn } from './tree.js';

const isObject = (value) => value !== null && typeof value === 'object';

// A deep copy in which every `uid` member, at any depth, is a new one.
export function withRenewedUids(value, prefix = 'qv') {
  if (Array.isArray(value)) return value.map((item) => withRenewedUids(item, prefix));
  if (!isObject(value)) return value;
  const copy = {};
  for (const [key, item] of Object.entries(value)) {
    setOwn(copy, key, key === 'uid' ? newUid(prefix) : withRenewedUids(item, prefix));
  }
  return copy;
}
