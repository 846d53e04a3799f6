import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { describe, expect, it } from 'vitest';
import { mendScheduler } from '../../build/frozen-prototype.js';

const schedulerFile = fileURLToPath(new URL('../../node_modules/echarts/lib/core/Scheduler.js', import.meta.url));

// The scheduler's mock copy, run as the window runs page code: strict, with
// Object.prototype frozen, over a prototype whose `constructor` is
// enumerable (as compiled class inheritance leaves it).
function runCopy(copySource) {
  const context = vm.createContext({});
  return vm.runInContext(
    `'use strict';
     Object.freeze(Object.prototype);
     function noop() {}
     function Base() {}
     function Model() {}
     Model.prototype = Object.create(Base.prototype);
     Model.prototype.constructor = Model;
     Model.prototype.getOption = function () {};
     ${copySource}
     const mock = {};
     mockMethods(mock, Model);
     typeof mock.getOption === 'function' && !Object.prototype.hasOwnProperty.call(mock, 'constructor');`,
    context,
  );
}

const COPY = `function mockMethods(target, Clz) {
  for (var name_1 in Clz.prototype) {
    target[name_1] = noop;
  }
}`;

describe('chart library under the frozen Object.prototype', () => {
  it('fails as shipped and loads once mended', () => {
    expect(() => runCopy(COPY)).toThrow(/read only property 'constructor'/);
    expect(runCopy(mendScheduler(COPY))).toBe(true);
  });

  it('finds the copy in the installed library', () => {
    const mended = mendScheduler(readFileSync(schedulerFile, 'utf8'));
    expect(mended).toContain("!== 'constructor') target[");
  });

  it('refuses code it does not know', () => {
    expect(() => mendScheduler('export default 1;')).toThrow(/not found/);
  });
});
