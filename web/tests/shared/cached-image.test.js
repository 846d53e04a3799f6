import { describe, expect, it, vi } from 'vitest';
import { createSSRApp, effectScope, h, nextTick, ref } from 'vue';
import { renderToString } from 'vue/server-renderer';
import { AppKey } from '../../src/app/store.js';
import { ClientError } from '../../src/clients/errors.js';
import { createMediaClient } from '../../src/clients/media.js';
import { useCachedImage } from '../../src/views/shared/useCachedImage.js';
import CachedImage from '../../src/views/shared/CachedImage.vue';

const flush = async () => {
  for (let i = 0; i < 4; i += 1) {
    await nextTick();
    await new Promise((r) => setTimeout(r, 0));
  }
};

// A media client whose answers the test hands out per address.
function heldMedia() {
  const calls = [];
  const imageUrl = vi.fn((address, revision, { signal } = {}) => {
    let answer;
    let refuse;
    const result = new Promise((resolve, reject) => {
      answer = resolve;
      refuse = reject;
    });
    calls.push({ address, revision, signal, answer, refuse });
    return result;
  });
  return { imageUrl, calls };
}

function mount(media, { source = 'https://files.quorvane.test/app/a.png', revision = null, active = true } = {}) {
  const state = { source: ref(source), revision: ref(revision), active: ref(active) };
  const app = { config: { storageHost: 'files.quorvane.test' }, clients: { media } };
  const scope = effectScope();
  const image = scope.run(() =>
    useCachedImage(app, () => state.source.value, { revision: () => state.revision.value, active: () => state.active.value }),
  );
  return { ...state, image, scope };
}

describe('cached image', () => {
  it('asks for the image only once it is on screen, with the storage path made an address', async () => {
    const media = heldMedia();
    const view = mount(media, { source: '/app/products/5101.webp', revision: 'r1', active: false });
    await flush();
    expect(view.image.state.value).toBe('waiting');
    expect(media.imageUrl).not.toHaveBeenCalled();

    view.active.value = true;
    await flush();
    expect(view.image.state.value).toBe('resolving');
    expect(media.calls.map((c) => [c.address, c.revision])).toEqual([['https://files.quorvane.test/app/products/5101.webp', 'r1']]);

    media.calls[0].answer('asset://localhost/%2Fcache%2Fa.webp');
    await flush();
    expect([view.image.state.value, view.image.url.value]).toEqual(['ready', 'asset://localhost/%2Fcache%2Fa.webp']);

    // Leaving the screen again keeps what was shown.
    view.active.value = false;
    await flush();
    expect(view.image.state.value).toBe('ready');
    expect(media.imageUrl).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['no address', { source: null }, null, 'none', null],
    ['a blank address', { source: '   ' }, null, 'none', null],
    ['an address the page does not show', {}, (call) => call.answer(null), 'refused', null],
    [
      'a failed resolution',
      {},
      (call) => call.refuse(new ClientError('The image could not be downloaded from Quorvane.', { code: 'media_cache_network_error' })),
      'failed',
      'The image could not be downloaded from Quorvane.',
    ],
    ['a failure without a message', {}, (call) => call.refuse(undefined), 'failed', null],
  ])('keeps the placeholder for %s', async (_label, options, outcome, state, error) => {
    const media = heldMedia();
    const view = mount(media, options);
    await flush();
    if (outcome) outcome(media.calls[0]);
    else expect(media.imageUrl).not.toHaveBeenCalled();
    await flush();
    expect([view.image.state.value, view.image.url.value, view.image.error.value]).toEqual([state, null, error]);
  });

  it('drops the late answer for the row it showed before and gives up on that resolution', async () => {
    const media = heldMedia();
    const view = mount(media, { source: 'https://files.quorvane.test/app/first.png' });
    await flush();
    view.source.value = 'https://files.quorvane.test/app/second.png';
    await flush();
    const [first, second] = media.calls;
    expect(first.signal.aborted).toBe(true);
    expect(second.signal.aborted).toBe(false);

    second.answer('asset://localhost/second');
    first.answer('asset://localhost/first');
    await flush();
    expect(view.image.url.value).toBe('asset://localhost/second');

    // A failure of the first one, arriving after, changes nothing either.
    view.source.value = 'https://files.quorvane.test/app/third.png';
    await flush();
    view.source.value = 'https://files.quorvane.test/app/second.png';
    await flush();
    media.calls[2].refuse(new ClientError('Too late.'));
    media.calls[3].answer('asset://localhost/second-again');
    await flush();
    expect([view.image.state.value, view.image.url.value]).toEqual(['ready', 'asset://localhost/second-again']);
  });

  it('resolves again when only the revision changes', async () => {
    const media = heldMedia();
    const view = mount(media, { revision: 'r1' });
    await flush();
    media.calls[0].answer('asset://localhost/r1');
    await flush();
    view.revision.value = 'r2';
    await flush();
    expect(view.image.url.value).toBe(null);
    expect(media.calls.map((c) => c.revision)).toEqual(['r1', 'r2']);
  });

  it('gives up when its screen goes away, and ignores what comes after', async () => {
    const media = heldMedia();
    const view = mount(media);
    await flush();
    view.scope.stop();
    expect(media.calls[0].signal.aborted).toBe(true);
    media.calls[0].answer('asset://localhost/late');
    await flush();
    expect(view.image.url.value).toBe(null);
  });

  it('goes back to the placeholder when the resolved file does not load', async () => {
    const media = heldMedia();
    const view = mount(media);
    await flush();
    media.calls[0].answer('asset://localhost/gone');
    await flush();
    view.image.broken();
    expect([view.image.state.value, view.image.url.value]).toEqual(['failed', null]);
  });

  it('shows the address itself in browser preview', async () => {
    const media = createMediaClient({ invoke: null, fileAddress: () => null, storageHost: 'files.quorvane.test' });
    const view = mount(media, { source: 'data:image/svg+xml,%3Csvg%2F%3E' });
    await flush();
    expect([view.image.state.value, view.image.url.value]).toEqual(['ready', 'data:image/svg+xml,%3Csvg%2F%3E']);
  });

  it('is drawn as its placeholder, with no image element, before it has been on screen', async () => {
    const imageUrl = vi.fn();
    const app = { config: { storageHost: 'files.quorvane.test' }, clients: { media: { imageUrl } } };
    const page = createSSRApp({ render: () => h(CachedImage, { src: '/app/a.png', alt: 'Tin of tea', size: 'cover' }) });
    page.provide(AppKey, app);
    const html = await renderToString(page);
    expect(html).toContain('data-image-state="waiting"');
    expect(html).toContain('aria-label="Tin of tea"');
    expect(html).not.toContain('<img');
    expect(imageUrl).not.toHaveBeenCalled();
  });
});
