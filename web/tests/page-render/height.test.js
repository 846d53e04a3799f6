import { describe, expect, it } from 'vitest';
import { createHeightReporter } from '../../src/page-render/height.js';

// A page whose root and body boxes, scroll height and drawn tree the test
// moves by hand; observers speak only for what they watch, as in a browser.
function fakePage() {
  const root = { name: 'root' };
  const body = { name: 'body' };
  const document = { documentElement: root, body };
  let scrollHeight = 900;
  root.scrollHeight = scrollHeight;
  const watchers = { resize: [], mutation: [] };
  class ResizeObserver {
    constructor(callback) { this.callback = callback; this.targets = []; watchers.resize.push(this); }
    observe(target) { this.targets.push(target); }
    disconnect() { this.targets = []; }
  }
  class MutationObserver {
    constructor(callback) { this.callback = callback; this.targets = []; watchers.mutation.push(this); }
    observe(target) { this.targets.push(target); }
    disconnect() { this.targets = []; }
  }
  const tasks = [];
  const posted = [];
  const page = {
    document, posted, ResizeObserver, MutationObserver,
    schedule: (task) => tasks.push(task),
    post: (height) => posted.push(height),
    setHeight(height) { scrollHeight = height; root.scrollHeight = height; },
    resized(target) {
      for (const w of watchers.resize) if (w.targets.includes(target)) w.callback([{ target }]);
    },
    mutated(target) {
      for (const w of watchers.mutation) if (w.targets.includes(target)) w.callback([{ target }]);
    },
    run() { while (tasks.length) tasks.shift()(); },
  };
  return page;
}

function reporter(page) {
  return createHeightReporter({
    document: page.document, post: page.post, schedule: page.schedule,
    ResizeObserver: page.ResizeObserver, MutationObserver: page.MutationObserver,
  });
}

describe('height reporting', () => {
  it.each([
    // The last block's margin collapses through the body: only the root's box grows.
    ['a collapsed margin that grows', (page) => page.resized(page.document.documentElement)],
    // Slides moved or overflowing positioned content: no box changes, the tree does.
    ['content overflowing the body', (page) => page.mutated(page.document.body)],
    ['a body that grows', (page) => page.resized(page.document.body)],
  ])('posts %s', (_, change) => {
    const page = fakePage();
    const heights = reporter(page);
    heights.request();
    page.run();
    page.setHeight(1400);
    change(page);
    page.run();
    expect(page.posted).toEqual([900, 1400]);
    heights.stop();
  });

  it('posts a height once, however many observers speak in one frame', () => {
    const page = fakePage();
    reporter(page);
    page.setHeight(1200);
    page.resized(page.document.body);
    page.resized(page.document.documentElement);
    page.mutated(page.document.body);
    page.run();
    page.mutated(page.document.body);
    page.run();
    expect(page.posted).toEqual([1200]);
  });

  it('still measures after a draw without observers, and stops listening when stopped', () => {
    const bare = fakePage();
    const alone = createHeightReporter({ document: bare.document, post: bare.post, schedule: bare.schedule,
      ResizeObserver: undefined, MutationObserver: undefined });
    alone.request();
    bare.run();
    expect(bare.posted).toEqual([900]);

    const page = fakePage();
    reporter(page).stop();
    page.setHeight(1500);
    page.resized(page.document.documentElement);
    page.mutated(page.document.body);
    page.run();
    expect(page.posted).toEqual([]);
  });
});
