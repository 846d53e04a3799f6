// The sync of the demo workspace: a run over five sample datasets, each in
// four steps, producing snapshots of the same shape the native sync engine
// sends, so the sync centre and status bar draw both the same way.

export const SIMULATED_DATASETS = Object.freeze([
  Object.freeze({ resource: 'shop', label: 'shop configuration', total: 18 }),
  Object.freeze({ resource: 'products', label: 'products and inventory', total: 12 }),
  Object.freeze({ resource: 'orders', label: 'orders', total: 12 }),
  Object.freeze({ resource: 'customers', label: 'customers', total: 8 }),
  Object.freeze({ resource: 'product-media', label: 'product media', total: 24 }),
]);

// What each of the four steps of a dataset looks like.
const STEPS = Object.freeze([
  { phase: 'discovering', share: 0 },
  { phase: 'downloading', share: 0.5 },
  { phase: 'applying', share: 1 },
  { phase: 'complete', share: 1 },
]);
export const STEPS_PER_DATASET = STEPS.length;
export const STEP_MS = 300;

function resourceRow(dataset, phase, completed, inCurrentRun, pagesApplied) {
  return {
    resource: dataset.resource,
    label: dataset.label,
    inCurrentRun,
    phase,
    completed,
    total: dataset.total,
    pagesApplied,
    warningCount: 0,
    nextRetryAt: null,
    errorCode: null,
  };
}

// A finished earlier run, so the demo opens with a checkpoint to work from.
export function initialDemoSnapshot(shopId, now = () => new Date()) {
  const completedAt = new Date(now().getTime() - 2 * 3600 * 1000).toISOString();
  return {
    accountId: 'demo',
    shopId,
    revision: 1,
    activeRun: null,
    lastRun: {
      id: 'demo-run-0',
      trigger: 'startup',
      status: 'succeeded',
      progress: 1,
      recordsChanged: SIMULATED_DATASETS.reduce((sum, d) => sum + d.total, 0),
      recordsDeleted: 0,
      downloadedBytes: 0,
      startedAt: completedAt,
      completedAt,
      nextRetryAt: null,
      errorCode: null,
    },
    resources: SIMULATED_DATASETS.map((d) => resourceRow(d, 'complete', d.total, false, 1)),
    events: [],
    localRecords: SIMULATED_DATASETS.reduce((sum, d) => sum + d.total, 0),
    pendingChanges: 0,
    lastCompletedAt: completedAt,
    nextRunAt: null,
  };
}

// onChange(snapshot) hears every step; schedule(fn, ms) is the timer (tests
// pass one they drive by hand). Returns {start, running, dispose}.
export function createSimulatedSync({ shopId, onChange, schedule = (fn, ms) => setTimeout(fn, ms), cancelTimer = clearTimeout, now = () => new Date() }) {
  let snapshot = initialDemoSnapshot(shopId, now);
  let timer = null;
  let runCounter = 0;
  let disposed = false;

  function publish(next) {
    snapshot = next;
    if (!disposed) onChange(snapshot);
  }

  function stepSnapshot(run, step, startedAt) {
    const datasetIndex = Math.min(Math.floor(step / STEPS.length), SIMULATED_DATASETS.length);
    const within = step % STEPS.length;
    const totalSteps = SIMULATED_DATASETS.length * STEPS.length;
    const finished = step >= totalSteps;
    const resources = SIMULATED_DATASETS.map((dataset, index) => {
      if (finished || index < datasetIndex) return resourceRow(dataset, 'complete', dataset.total, true, 1);
      if (index > datasetIndex) return resourceRow(dataset, 'waiting', 0, true, 0);
      const { phase, share } = STEPS[within];
      return resourceRow(dataset, phase, Math.round(dataset.total * share), true, phase === 'complete' ? 1 : 0);
    });
    const stamp = now().toISOString();
    const runRecord = {
      id: run,
      trigger: snapshot.activeRun?.trigger ?? 'manual',
      status: finished ? 'succeeded' : 'running',
      progress: Math.min(1, step / totalSteps),
      recordsChanged: resources.reduce((sum, row) => sum + row.completed, 0),
      recordsDeleted: 0,
      downloadedBytes: 0,
      startedAt,
      completedAt: finished ? stamp : null,
      nextRetryAt: null,
      errorCode: null,
    };
    const events = finished
      ? [
          {
            id: `${run}-done`,
            code: 'checkpoint_committed',
            level: 'success',
            affectedRecords: runRecord.recordsChanged,
            pageOffset: null,
            occurredAt: stamp,
          },
          ...snapshot.events,
        ].slice(0, 20)
      : snapshot.events;
    return {
      ...snapshot,
      revision: snapshot.revision + 1,
      activeRun: finished ? null : runRecord,
      lastRun: finished ? runRecord : snapshot.lastRun,
      resources,
      events,
      lastCompletedAt: finished ? stamp : snapshot.lastCompletedAt,
    };
  }

  function start({ trigger = 'manual' } = {}) {
    if (snapshot.activeRun) return false;
    runCounter += 1;
    const run = `demo-run-${runCounter}`;
    const startedAt = now().toISOString();
    snapshot = { ...snapshot, activeRun: { ...snapshot.lastRun, id: run, trigger, status: 'running', progress: 0 } };
    let step = 0;
    const tick = () => {
      timer = null;
      if (disposed) return;
      publish(stepSnapshot(run, step, startedAt));
      step += 1;
      if (step <= SIMULATED_DATASETS.length * STEPS.length) timer = schedule(tick, STEP_MS);
    };
    tick();
    return true;
  }

  return {
    get snapshot() {
      return snapshot;
    },
    get running() {
      return snapshot.activeRun !== null;
    },
    start,
    dispose() {
      disposed = true;
      if (timer !== null) cancelTimer(timer);
      timer = null;
    },
  };
}
