// A sync snapshot's overall status, apart from the sync client so the store
// can tell it before the clients have been loaded.

export const ACTIVE_RUN_STATUSES = ['queued', 'running', 'waiting_retry'];
// Failures that only mean the run stopped early; the checkpoint resumes.
export const INTERRUPTION_CODES = ['sync_cancelled', 'interrupted_previous_process'];

export function overallSyncStatus(snapshot, { online = true } = {}) {
  if (snapshot?.activeRun && ACTIVE_RUN_STATUSES.includes(snapshot.activeRun.status)) return 'syncing';
  const last = snapshot?.lastRun;
  if (last?.status === 'failed' && !INTERRUPTION_CODES.includes(last.errorCode)) return 'error';
  if (last?.status === 'partial') return 'warning';
  return online ? 'idle' : 'offline';
}
