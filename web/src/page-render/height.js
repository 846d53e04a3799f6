// The page's height for the host: the document's scroll height, posted each
// time it differs from the last one posted.
//
// A size observer on the body alone misses changes that leave the body's
// box as it was: a margin of the first or last block collapses through the
// body into the root, and positioned or transformed content (a slider's
// slides, custom code) overflows it. So the root and the body are both
// watched, and any change to the drawn tree asks for a new measure too; all
// of them meet in one measure per frame.

export function createHeightReporter({
  document,
  post,
  ResizeObserver: Resize = globalThis.ResizeObserver,
  MutationObserver: Mutation = globalThis.MutationObserver,
  schedule = (task) => setTimeout(task, 0),
}) {
  let last = null;
  let pending = false;
  const observers = [];

  function measure() {
    pending = false;
    const height = Math.ceil(document.documentElement.scrollHeight);
    if (height === last) return;
    last = height;
    post(height);
  }

  function request() {
    if (pending) return;
    pending = true;
    schedule(measure);
  }

  if (typeof Resize === 'function') {
    const sizes = new Resize(request);
    sizes.observe(document.documentElement);
    sizes.observe(document.body);
    observers.push(sizes);
  }
  if (typeof Mutation === 'function') {
    const changes = new Mutation(request);
    changes.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    observers.push(changes);
  }

  return {
    // After the page was drawn anew: measured even when no observer speaks.
    request,
    stop() {
      for (const observer of observers) observer.disconnect();
      observers.length = 0;
    },
  };
}
