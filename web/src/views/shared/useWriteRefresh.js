// Editors' side of the write-then-refresh tracker: after a successful write,
// `track({ resources })` syncs those resources and `state` follows the run
// ("syncing", then "done" or "failed", with `error` saying why a sync could
// not start).
import { onBeforeUnmount, ref, watch } from 'vue';
import { useApp } from '../../app/store.js';
import { createWriteRefresh } from './writeRefresh.js';

export function useWriteRefresh() {
  const app = useApp();
  const state = ref(null);
  const error = ref(null);
  const refresh = createWriteRefresh({
    syncNow: (options) => app.syncNow(options),
    currentSnapshot: () => app.sync?.snapshot ?? null,
    onChange(tracker) {
      if (tracker !== refresh.latest) return;
      state.value = tracker.state;
      error.value = tracker.error;
    },
  });
  const stop = watch(() => app.sync?.snapshot, (snapshot) => refresh.update(snapshot));
  onBeforeUnmount(stop);
  return { state, error, track: (options) => refresh.track(options) };
}
