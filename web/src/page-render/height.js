// The page's height for the host: the document's scroll height, posted each
// time it differs from the last one posted.
//
// A size observer on the body alone misses changes that leave the body's
// box as it was: a margin of the first or last block collapses through the
// body into the root, and positioned or transformed content (a slider's
// slides, custom code) overflows it. So the root and the body are both
// watched, and any change to the drawn tree asks for a new measure too; all
// of them meet in one measure per frame.

// How long a fresh draw waits for its embedded images before its height is
// posted without them: decoding one takes a moment, but a lazy one far from
// the view is loaded only once scrolled near, and the page is drawn without
// it until then.
export const IMAGE_WAIT_MS = 250;

// Images drawn from a data address and still without their size. Such an
// image is part of the document, needs no network, and is not always
// decoded by the end of the draw: a height without it would be short, so
// the first height waits for it. An image from the network arrives at the
// network's pace, and the page grows when it does.
function unsizedEmbeddedImages(document) {
  return Array.from(document.images || []).filter((image) => !image.complete && String(image.src).startsWith('data:'));
}

export function createHeightReporter({
  document,
  post,
  ResizeObserver: Resize = globalThis.ResizeObserver,
  MutationObserver: Mutation = globalThis.MutationObserver,
  schedule = (task) => setTimeout(task, 0),
  later = (task, ms) => setTimeout(task, ms),
  cancel = (timer) => clearTimeout(timer),
}) {
  let last = null;
  let pending = false;
  // While a fresh draw waits for its images: a height now would leave them
  // out, so measures wait for the release.
  let hold = null;
  const observers = [];

  function measure() {
    pending = false;
    if (hold) return;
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

  function release(which) {
    if (hold !== which) return;
    cancel(which.timer);
    hold = null;
    measure();
  }

  // Holds the height of a fresh draw until the images have their size, or
  // for IMAGE_WAIT_MS at most.
  function waitFor(images) {
    const which = { timer: null };
    if (hold) cancel(hold.timer);
    hold = which;
    which.timer = later(() => release(which), IMAGE_WAIT_MS);
    let left = images.length;
    const done = () => {
      left -= 1;
      if (left === 0) release(which);
    };
    for (const image of images) {
      image.addEventListener('load', done, { once: true });
      image.addEventListener('error', done, { once: true });
    }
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
    // After a change the observers may not see: measured even when no
    // observer speaks.
    request,
    // Right after the page was drawn anew. It is measured at once: the
    // layout this forces is the one the next frame needs anyway, and
    // waiting for a task would let that whole frame, paint included, go
    // first. While embedded images of the new page have no size yet, the
    // first height waits for them.
    drawn() {
      const images = unsizedEmbeddedImages(document);
      if (images.length) {
        waitFor(images);
        return;
      }
      if (hold) cancel(hold.timer);
      hold = null;
      measure();
    },
    stop() {
      for (const observer of observers) observer.disconnect();
      observers.length = 0;
      if (hold) cancel(hold.timer);
      hold = null;
    },
  };
}
