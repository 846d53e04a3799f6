// The window-message protocol between the main interface (host) and the
// isolated renderer page. Both sides import this module, so it stays plain
// JavaScript with no framework import.

export const PROTOCOL = 'quorvane-page-render/1';

export const HOST_MESSAGE_TYPES = Object.freeze({
  load: 'qv-render:load',
  mode: 'qv-render:mode',
  select: 'qv-render:select',
});

export const RENDERER_MESSAGE_TYPES = Object.freeze({
  ready: 'qv-render:ready',
  height: 'qv-render:height',
  pick: 'qv-render:pick',
  text: 'qv-render:text',
  navigate: 'qv-render:navigate',
  code: 'qv-render:code',
  error: 'qv-render:error',
});

function typeList(types) {
  if (Array.isArray(types)) return types;
  return types && typeof types === 'object' ? Object.values(types) : [];
}

// A message is a plain JSON object whose `type` is one this side expects;
// anything else (arrays, null, texts, foreign types) is ignored silently.
export function isAcceptedMessage(data, types) {
  if (data === null || typeof data !== 'object' || Array.isArray(data)) return false;
  return typeof data.type === 'string' && typeList(types).includes(data.type);
}

function samePath(a, b) {
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  return a.every((value, index) => value === b[index]);
}

export function selectionsEqual(a, b) {
  if (a == null || b == null) return a == null && b == null;
  return a.uid === b.uid && samePath(a.path, b.path);
}

export function selectionKey(selection) {
  if (selection == null) return '';
  const path = Array.isArray(selection.path) ? selection.path : [];
  return `${selection.uid}:${path.join('.')}`;
}

// The renderer learns which origin framed it from its own address hash
// ("#host=<URI-encoded origin>"). Only a bare origin (scheme and host, no
// path, query, fragment or credentials) is taken; anything else gives null,
// and then the renderer neither accepts nor posts window messages.
export function hostOriginFromHash(hash) {
  if (typeof hash !== 'string') return null;
  const text = hash.startsWith('#') ? hash.slice(1) : hash;
  const entry = text.split('&').find((part) => part.startsWith('host='));
  if (entry === undefined) return null;
  let origin;
  try {
    origin = decodeURIComponent(entry.slice('host='.length));
  } catch {
    return null;
  }
  if (!origin || /[\s\u0000-\u001f\u007f]/.test(origin)) return null;
  let url;
  try {
    url = new URL(origin);
  } catch {
    return null;
  }
  if (!url.host || url.username || url.password) return null;
  return `${url.protocol}//${url.host}` === origin ? origin : null;
}
