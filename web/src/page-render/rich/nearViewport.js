// Runs `start` once, when `element` first comes within a screen's height of
// the renderer's visible part (at once where intersection observers do not
// exist). Answers a function that gives up waiting.
//
// The renderer's own document is the root: it is framed from another
// origin, and the margin would not apply against the host's viewport.

export const NEAR_MARGIN = '100% 0px';

export function whenNearViewport(element, start, { view = globalThis } = {}) {
  const Observer = view.IntersectionObserver;
  if (typeof Observer !== 'function') {
    start();
    return () => {};
  }
  let observer = null;
  const stop = () => {
    if (observer) observer.disconnect();
    observer = null;
  };
  const seen = (entries) => {
    if (!observer || !entries.some((entry) => entry.isIntersecting)) return;
    stop();
    start();
  };
  try {
    observer = new Observer(seen, { root: view.document, rootMargin: NEAR_MARGIN });
  } catch {
    // Engines without a document root measure against the top viewport.
    observer = new Observer(seen, { rootMargin: NEAR_MARGIN });
  }
  observer.observe(element);
  return stop;
}
