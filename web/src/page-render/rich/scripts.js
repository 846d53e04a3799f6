// Running the scripts of HTML custom code. Markup set through innerHTML never
// runs its scripts, so each one is re-created in the page head: external ones
// once per address for the whole page (a redraw must not load a library
// twice), inline ones every time the code is drawn.
const externalScripts = new Map(); // address -> 'loading' | 'loaded'

function copyAttributes(from, to) {
  for (const { name, value } of Array.from(from.attributes)) to.setAttribute(name, value);
}

function runExternal(source, report) {
  const address = source.src;
  if (externalScripts.has(address)) return;
  externalScripts.set(address, 'loading');
  const script = document.createElement('script');
  copyAttributes(source, script);
  script.addEventListener('load', () => externalScripts.set(address, 'loaded'));
  script.addEventListener('error', () => {
    // Forget a failed address so that the next draw tries it again.
    externalScripts.delete(address);
    script.remove();
    report(`The script ${address} could not be loaded.`);
  });
  document.head.appendChild(script);
}

// A classic inline script runs while it is being appended; an error it
// throws reaches the window's error event then, not this caller.
function runInline(source, report) {
  const script = document.createElement('script');
  const type = source.getAttribute('type');
  if (type) script.type = type;
  script.text = source.text;
  const listener = (event) => report(event.error?.message ?? event.message ?? String(event.error));
  window.addEventListener('error', listener);
  try {
    document.head.appendChild(script);
  } finally {
    window.removeEventListener('error', listener);
    script.remove();
  }
}

export function runScripts(host, report) {
  for (const source of Array.from(host.querySelectorAll('script'))) {
    if (source.hasAttribute('src')) runExternal(source, report);
    else runInline(source, report);
  }
}
