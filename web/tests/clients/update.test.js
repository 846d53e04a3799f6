import { describe, expect, it, vi } from 'vitest';
import { createUpdateClient, parseUpdateState } from '../../src/clients/update.js';

const release = { version: '2.0.0', build: 20, notes: null, publishedAt: null, byteSize: 1024, mandatory: false, belowSupportedVersion: false };
const state = (extra = {}) => ({
  revision: 3, deferred: false, identity: { version: '1.0.0', channel: 'stable' }, check: 'available', transfer: 'idle',
  release, error: null, installationBlock: null, downloadedBytes: 0, totalBytes: null, lastCheckedAt: null, retryAt: null,
  ...extra,
});

describe('update state shape', () => {
  it.each([
    ['an unknown check status', state({ check: 'done' })],
    ['an unknown transfer status', state({ transfer: 'paused' })],
    ['an unknown channel', state({ identity: { version: '1.0.0', channel: 'nightly' } })],
    ['a 65 character version', state({ identity: { version: 'v'.repeat(65), channel: 'beta' } })],
    ['a release build of 0', state({ release: { ...release, build: 0 } })],
    ['an empty installer', state({ release: { ...release, byteSize: 0 } })],
    ['an installer over 2 GiB', state({ release: { ...release, byteSize: 2 * 1024 ** 3 + 1 } })],
    ['more bytes downloaded than the total', state({ downloadedBytes: 11, totalBytes: 10 })],
    ['a negative revision', state({ revision: -1 })],
  ])('refuses %s', (_label, value) => {
    expect(parseUpdateState(value)).toBeNull();
  });

  it.each([
    ['a 2 GiB installer', state({ release: { ...release, byteSize: 2 * 1024 ** 3 } })],
    ['a finished download', state({ transfer: 'ready', downloadedBytes: 10, totalBytes: 10 })],
  ])('accepts %s', (_label, value) => {
    expect(parseUpdateState(value)).not.toBeNull();
  });
});

describe('update client', () => {
  it.each([
    ['a lower revision', 2, 3],
    ['the same revision', 3, 3],
    ['a higher revision', 4, 4],
  ])('an event with %s leaves revision %i held', async (_label, revision, held) => {
    let handler;
    const listen = vi.fn(async (_name, h) => { handler = h; return () => {}; });
    const client = createUpdateClient({ invoke: async () => state(), listen });
    await client.start();
    handler(state({ revision, check: 'checking' }));
    expect(client.state.revision).toBe(held);
  });

  it.each([
    ['begin', 'update_begin'],
    ['cancel', 'update_cancel'],
    ['defer', 'update_defer'],
    ['install_pending', 'update_install_pending'],
  ])('action %s sends %s', async (action, command) => {
    const invoke = vi.fn(async () => null);
    await createUpdateClient({ invoke }).act(action);
    expect(invoke).toHaveBeenCalledWith(command);
  });

  it.each([
    ['an unknown action', (c) => c.act('install'), 'invalid_request'],
    ['a listed failure code', (c) => c.check(), 'offline', 'offline'],
    ['an unlisted failure code', (c) => c.check(), 'check_failed', 'weird_code'],
    ['a structured listed code', (c) => c.check(), 'busy', { code: 'busy', message: 'Busy.' }],
    ['a malformed state', (c) => c.getState(), 'check_failed'],
  ])('%s fails with %s', async (_label, call, code, rejection) => {
    const invoke = vi.fn(async () => { if (rejection) throw rejection; return { revision: 1 }; });
    const error = await call(createUpdateClient({ invoke })).catch((e) => e);
    expect(error.code).toBe(code);
  });

  it('is blocked in browser preview', async () => {
    const client = createUpdateClient({ invoke: null });
    expect((await client.check()).installationBlock).toBe('unsupported_in_web_preview');
    await expect(client.act('begin')).rejects.toMatchObject({ code: 'unsupported_in_web_preview' });
  });
});

describe('update state codes and channels', () => {
  it.each(['stable', 'beta', 'alpha'])('accepts the %s channel', (channel) => {
    expect(parseUpdateState(state({ identity: { version: '0.4.2', build: 3, channel } }))).not.toBeNull();
  });

  it.each([
    ['an unlisted error code', { error: 'disk_full' }, { error: 'check_failed' }],
    ['an unlisted installation block', { installationBlock: 'nope' }, { installationBlock: 'check_failed' }],
    ['listed codes', { error: 'offline', installationBlock: 'trust_not_configured' }, { error: 'offline', installationBlock: 'trust_not_configured' }],
    ['absent codes', { error: undefined, installationBlock: undefined }, { error: null, installationBlock: null }],
  ])('keeps %s as the page can show them', (_label, extra, expected) => {
    expect(parseUpdateState(state(extra))).toMatchObject(expected);
  });
});

describe('update client subscription and checks', () => {
  it('subscribes once however often it starts, and re-reads the state each time', async () => {
    const listen = vi.fn(async () => () => {});
    const invoke = vi.fn(async () => state());
    const client = createUpdateClient({ invoke, listen });
    await Promise.all([client.start(), client.start()]);
    await client.start();
    expect(listen).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls.filter(([c]) => c === 'update_get_state')).toHaveLength(3);
  });

  it('tries a failed subscription again on the next start', async () => {
    const listen = vi.fn().mockRejectedValueOnce(new Error('no events')).mockResolvedValue(() => {});
    const client = createUpdateClient({ invoke: async () => state(), listen });
    await expect(client.start()).rejects.toMatchObject({ code: 'check_failed' });
    await client.start();
    expect(listen).toHaveBeenCalledTimes(2);
  });

  it('sends one check at a time and gives both callers its answer', async () => {
    let answer;
    const invoke = vi.fn((command) => (command === 'update_check' ? new Promise((ok) => { answer = ok; }) : null));
    const client = createUpdateClient({ invoke });
    const first = client.check();
    const second = client.check();
    answer(state({ revision: 5, check: 'up_to_date', release: null }));
    expect(await first).toBe(await second);
    expect((await first).check).toBe('up_to_date');
    expect(invoke).toHaveBeenCalledTimes(1);
    // Once answered, a new check goes out again.
    client.check();
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});
