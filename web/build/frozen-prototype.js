// The desktop shell freezes Object.prototype before any page script runs,
// so assigning a member that Object.prototype already has (such as
// `constructor`) to a plain object throws. ECharts' scheduler fills two
// plain mock objects with every enumerable member of two class prototypes,
// `constructor` among them, as the module loads: under the freeze the whole
// chart library fails to load. The mocks never need `constructor`, so the
// copy skips it. The build fails if the code to mend is not found, so an
// upgrade of the library cannot drop the mend silently.

const SCHEDULER = /[\\/]echarts[\\/]lib[\\/]core[\\/]Scheduler\.js$/;
const COPY = /target\[(\w+)\] = noop;/;

export function mendScheduler(code) {
  if (!COPY.test(code)) {
    throw new Error('frozen-prototype: the scheduler mock copy was not found; check the chart library');
  }
  return code.replace(COPY, (_, name) => `if (${name} !== 'constructor') target[${name}] = noop;`);
}

export default function frozenPrototype() {
  return {
    name: 'quorvane-frozen-prototype',
    transform(code, id) {
      if (!SCHEDULER.test(id)) return null;
      return { code: mendScheduler(code), map: null };
    },
  };
}
