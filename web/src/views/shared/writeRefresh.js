// After a write reaches the platform, the local mirror is still old until the
// changed resources have been synced again. An editor hands the resources it
// changed to `track`; the tracker starts a sync of just those and reports
// "syncing" until the run that carries them has finished, then "done" or
// "failed".
//
// Everything it needs is injected (`syncNow`, the current snapshot), so the
// rules can be checked with plain snapshots.

export const REFRESH_SYNCING = 'syncing';
export const REFRESH_DONE = 'done';
export const REFRESH_FAILED = 'failed';

const ACTIVE_RUN = ['queued', 'running', 'waiting_retry'];
const FAILED_PHASES = ['failed', 'cancelled'];

function timeOf(text) {
  const parsed = typeof text === 'string' ? Date.parse(text) : Number.NaN;
  return Number.isFinite(parsed) ? parsed : null;
}

// The checkpoint only counts as advanced when it is newer than the one held
// before the write; the same time again means nothing new was committed.
export function checkpointAdvanced(before, after) {
  if (after == null) return false;
  if (before == null) return true;
  const a = timeOf(before);
  const b = timeOf(after);
  if (a !== null && b !== null) return b > a;
  return String(after) > String(before);
}

// What was true before the sync was asked for: runs seen then belong to
// earlier work and must not be mistaken for the refresh.
export function refreshBaseline(snapshot) {
  return {
    earlierRuns: [snapshot?.activeRun?.id, snapshot?.lastRun?.id].filter(Boolean),
    lastCompletedAt: snapshot?.lastCompletedAt ?? null,
    targetRunId: null,
  };
}

// The run carrying the refresh: the one the sync request answered with, else
// the first run not seen before the write.
function refreshRun(snapshot, baseline) {
  const candidates = [snapshot?.activeRun, snapshot?.lastRun].filter(Boolean);
  if (baseline.targetRunId) return candidates.find((run) => run.id === baseline.targetRunId) ?? null;
  return candidates.find((run) => !baseline.earlierRuns.includes(run.id)) ?? null;
}

export function refreshState({ resources, baseline, snapshot }) {
  const run = refreshRun(snapshot, baseline);
  if (!run) return REFRESH_SYNCING;
  const rows = Array.isArray(snapshot?.resources) ? snapshot.resources : [];
  const tracked = resources.map((name) => rows.find((row) => row.resource === name) ?? null);
  const running = snapshot.activeRun?.id === run.id && ACTIVE_RUN.includes(run.status);
  if (running) {
    // Rows outside the current run still show the previous run's outcome.
    const broken = tracked.some((row) => row?.inCurrentRun && FAILED_PHASES.includes(row.phase));
    return broken ? REFRESH_FAILED : REFRESH_SYNCING;
  }
  if (run.status === 'failed' || run.status === 'cancelled') return REFRESH_FAILED;
  if (!tracked.every((row) => row?.phase === 'complete')) return REFRESH_FAILED;
  // Completion times are kept to the second, so a refresh finishing in the
  // same second as the run before it leaves the checkpoint text unchanged:
  // when the checkpoint is this run's own completion, it did advance.
  const ownCheckpoint = run.completedAt != null && run.completedAt === snapshot.lastCompletedAt;
  return ownCheckpoint || checkpointAdvanced(baseline.lastCompletedAt, snapshot.lastCompletedAt) ? REFRESH_DONE : REFRESH_FAILED;
}

function snapshotOf(answer) {
  if (answer && typeof answer === 'object' && answer.snapshot && typeof answer.snapshot === 'object') return answer.snapshot;
  if (answer && typeof answer === 'object' && Array.isArray(answer.resources)) return answer;
  return null;
}

// `syncNow({resources, trigger})` starts the run (and may answer with the
// controller state or a snapshot); `currentSnapshot()` reads the latest
// snapshot; `onChange(tracker)` hears every state change.
export function createWriteRefresh({ syncNow, currentSnapshot, onChange = () => {} }) {
  const trackers = [];

  function settle(tracker, state, error = null) {
    if (tracker.state !== REFRESH_SYNCING) return;
    if (state === REFRESH_SYNCING) return;
    tracker.state = state;
    tracker.error = error;
    onChange(tracker);
  }

  function update(snapshot = currentSnapshot()) {
    for (const tracker of trackers) {
      if (tracker.state !== REFRESH_SYNCING || !tracker.started || !snapshot) continue;
      settle(tracker, refreshState({ resources: tracker.resources, baseline: tracker.baseline, snapshot }));
    }
  }

  function track({ resources }) {
    const list = [...new Set((Array.isArray(resources) ? resources : [resources]).filter((r) => typeof r === 'string' && r.trim()).map((r) => r.trim()))];
    const tracker = {
      resources: list,
      baseline: refreshBaseline(currentSnapshot()),
      state: REFRESH_SYNCING,
      error: null,
      started: false,
    };
    trackers.push(tracker);
    onChange(tracker);
    if (list.length === 0) {
      settle(tracker, REFRESH_FAILED, 'Choose at least one sync resource.');
      return tracker;
    }
    Promise.resolve()
      .then(() => syncNow({ resources: list, trigger: 'manual' }))
      .then(
        (answer) => {
          const snapshot = snapshotOf(answer);
          const run = snapshot?.activeRun ?? null;
          if (run?.id) tracker.baseline.targetRunId = run.id;
          tracker.started = true;
          update(snapshot ?? currentSnapshot());
        },
        (error) => settle(tracker, REFRESH_FAILED, error?.message ?? 'Sync failed.'),
      );
    return tracker;
  }

  return {
    trackers,
    track,
    update,
    // The state of the newest write, which is what an editor shows.
    get latest() {
      return trackers.at(-1) ?? null;
    },
  };
}
