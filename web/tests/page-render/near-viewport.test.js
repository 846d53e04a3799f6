import { describe, expect, it } from 'vitest';
import { NEAR_MARGIN, whenNearViewport } from '../../src/page-render/rich/nearViewport.js';

// An intersection observer the test drives; `documentRoot: false` refuses a
// document root as older engines do.
function fakeView({ documentRoot = true } = {}) {
  const observers = [];
  class IntersectionObserver {
    constructor(callback, options) {
      if (options.root && !documentRoot) throw new TypeError('root must be an Element');
      this.callback = callback;
      this.options = options;
      this.targets = [];
      observers.push(this);
    }
    observe(target) { this.targets.push(target); }
    disconnect() { this.targets = []; }
  }
  const view = { document: { name: 'renderer document' }, IntersectionObserver, observers };
  view.enter = (target, isIntersecting = true) => {
    for (const o of [...observers]) if (o.targets.includes(target)) o.callback([{ target, isIntersecting }]);
  };
  return view;
}

describe('starting near the viewport', () => {
  it('starts once the element comes near, once only, against the renderer document', () => {
    const view = fakeView();
    const slider = {};
    let starts = 0;
    whenNearViewport(slider, () => { starts += 1; }, { view });
    expect(view.observers[0].options).toEqual({ root: view.document, rootMargin: NEAR_MARGIN });
    view.enter(slider, false);
    expect(starts).toBe(0);
    view.enter(slider);
    view.enter(slider);
    expect(starts).toBe(1);
  });

  it('never starts once given up', () => {
    const view = fakeView();
    const slider = {};
    let starts = 0;
    whenNearViewport(slider, () => { starts += 1; }, { view })();
    view.enter(slider);
    expect(starts).toBe(0);
  });

  it('falls back to the top viewport, and starts at once without observers', () => {
    const older = fakeView({ documentRoot: false });
    const slider = {};
    let starts = 0;
    whenNearViewport(slider, () => { starts += 1; }, { view: older });
    expect(older.observers.at(-1).options).toEqual({ rootMargin: NEAR_MARGIN });
    older.enter(slider);
    expect(starts).toBe(1);
    whenNearViewport(slider, () => { starts += 1; }, { view: {} });
    expect(starts).toBe(2);
  });
});
