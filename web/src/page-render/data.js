// Readers for element settings: stored documents are loosely typed, so every
// setting is read through one of these instead of trusted as stored.

export function readText(value) {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

export function readNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string' && value.trim() !== '') {
    const number = Number(value);
    return Number.isFinite(number) ? number : undefined;
  }
  return undefined;
}

export function readFlag(value) {
  return value === true;
}

export function isPlainObject(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

export function readObject(value) {
  return isPlainObject(value) ? value : {};
}

// Storefront texts may carry "{{ name }}" placeholders filled in by the live
// shop; the renderer has no values for them, so they are dropped.
export function removePlaceholders(text) {
  return readText(text).replace(/\{\{[^{}]*\}\}/g, '');
}
