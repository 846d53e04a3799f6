// One image of a screen, shown through the media client: the address (or
// the stored file-storage path) is resolved only once the image is on
// screen, and an answer for an address the screen has since moved away from
// is dropped. Until there is something to show, and whenever the image is
// refused or fails, the screen draws its placeholder instead.
import { onScopeDispose, ref, toValue, watch } from 'vue';

// The stored media path as an address the media client can route: the
// mirror keeps paths on the platform's file storage, not full addresses.
export function mediaAddress(path, storageHost) {
  if (typeof path !== 'string' || path.trim() === '') return null;
  const text = path.trim();
  if (/^[a-z][a-z0-9+.-]*:/i.test(text)) return text;
  if (!storageHost) return null;
  return `https://${storageHost}${text.startsWith('/') ? '' : '/'}${text}`;
}

// state: "none" (no address), "waiting" (not on screen yet), "resolving",
// "ready" (url set), "refused" (the page does not show this address) or
// "failed" (error holds the reason when there is one to show).
export function useCachedImage(app, source, { revision = () => null, active = () => true } = {}) {
  const state = ref('none');
  const url = ref(null);
  const error = ref(null);

  let current = null;
  let ticket = 0;
  let controller = null;

  function stop() {
    ticket += 1;
    controller?.abort();
    controller = null;
  }

  function start(address, cacheRevision) {
    const media = app?.clients?.media;
    if (!media) {
      state.value = 'failed';
      return;
    }
    const mine = ++ticket;
    controller = typeof AbortController === 'function' ? new AbortController() : null;
    state.value = 'resolving';
    Promise.resolve()
      .then(() => media.imageUrl(address, cacheRevision ?? undefined, controller ? { signal: controller.signal } : undefined))
      .then(
        (answer) => {
          if (mine !== ticket) return;
          controller = null;
          url.value = typeof answer === 'string' && answer !== '' ? answer : null;
          state.value = url.value ? 'ready' : 'refused';
        },
        (reason) => {
          if (mine !== ticket) return;
          controller = null;
          error.value = typeof reason?.message === 'string' ? reason.message : null;
          state.value = 'failed';
        },
      );
  }

  watch(
    () => [mediaAddress(toValue(source), app?.config?.storageHost), toValue(revision) ?? null, Boolean(toValue(active))],
    ([address, cacheRevision, onScreen]) => {
      const key = address === null ? null : JSON.stringify([address, cacheRevision]);
      if (key !== current) {
        stop();
        current = key;
        url.value = null;
        error.value = null;
        state.value = key === null ? 'none' : 'waiting';
      }
      if (state.value === 'waiting' && onScreen) start(address, cacheRevision);
    },
    { immediate: true },
  );

  onScopeDispose(stop);

  // The resolved address did not load (a cache file removed since, say):
  // back to the placeholder rather than a broken image.
  function broken() {
    if (state.value !== 'ready') return;
    url.value = null;
    state.value = 'failed';
  }

  return { state, url, error, broken };
}
