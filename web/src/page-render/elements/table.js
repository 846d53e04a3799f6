// The element table XComponent draws from, filled when the app is set up.
// Only names registered here are drawn; anything else gets the placeholder.
const table = new Map();

export function registerElement(name, component) {
  table.set(name, component);
}

export function elementComponent(name) {
  return typeof name === 'string' ? table.get(name) || null : null;
}
