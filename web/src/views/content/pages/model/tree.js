// Reading the builder document's element trees: a section's root element is
// its `object`, and a path is the list of child indexes from that root.
export const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
export const isElement = (value) => isPlainObject(value) && typeof value.component === 'string';

export function clone(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

export function isPath(path) {
  return Array.isArray(path) && path.every((step) => Number.isInteger(step) && step >= 0);
}

// The element at `path` under `root`, or null when any step is missing.
export function elementAt(root, path) {
  if (!isElement(root) || !isPath(path)) return null;
  let node = root;
  for (const step of path) {
    const children = Array.isArray(node.children) ? node.children : [];
    if (!isElement(children[step])) return null;
    node = children[step];
  }
  return node;
}

// Every element of a tree, depth first, root included.
export function* walkElements(root) {
  if (!isElement(root)) return;
  yield root;
  for (const child of Array.isArray(root.children) ? root.children : []) yield* walkElements(child);
}

// Sets an own member even for names such as "__proto__", which plain
// assignment would take as the object's prototype. Names come from stored
// documents, imported files and renderer messages, none of them trusted.
export function setOwn(object, key, value) {
  Object.defineProperty(object, key, { value, enumerable: true, writable: true, configurable: true });
  return object;
}
