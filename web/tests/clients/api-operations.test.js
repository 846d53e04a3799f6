import { describe, expect, it, vi } from 'vitest';
import {
  ACTIVITY_LIMIT, adviceFor, canRetry, createActivityLog, createApiClient, formatDuration, retryPolicyFor,
} from '../../src/clients/api-operations.js';

const answerFor = (request, extra = {}) => ({ operation: request.operation, method: 'POST', endpoint: '/x', result: { ok: true }, ...extra });
const echo = vi.fn(async (_command, { request }) => answerFor(request));

describe('api_execute', () => {
  it('sends the request with an empty body by default and records the success', async () => {
    const onConnection = vi.fn();
    const invoke = vi.fn(echo);
    const client = createApiClient({ invoke, activity: createActivityLog({ onConnection }) });
    const answer = await client.execute({ operation: 'order.note.add', params: { order_id: '7' }, expectedAccountId: 'acc' });
    expect(invoke).toHaveBeenCalledWith('api_execute', { request: { operation: 'order.note.add', params: { order_id: '7' }, expectedAccountId: 'acc', body: {} } });
    expect(answer.result).toEqual({ ok: true });
    const [entry] = client.activity.entries;
    expect(entry).toMatchObject({ status: 'succeeded', method: 'POST', endpoint: '/x', response: { ok: true }, attempt: 1, retryPolicy: 'duplicating' });
    expect(onConnection).toHaveBeenCalledWith('online');
  });

  it.each([
    ['another operation', { operation: 'page.create', method: 'POST', endpoint: '/x', result: null }],
    ['no method', { operation: 'page.read', endpoint: '/x', result: null }],
    ['no result', { operation: 'page.read', method: 'GET', endpoint: '/x' }],
    ['a list', []],
  ])('refuses an answer with %s', async (_label, answer) => {
    const client = createApiClient({ invoke: async () => answer });
    await expect(client.execute({ operation: 'page.read' })).rejects.toThrow('The answer did not match the request.');
    expect(client.activity.entries[0].status).toBe('failed');
  });

  it('sends a query of texts as given', async () => {
    const invoke = vi.fn(async (_command, { request }) => answerFor(request));
    await createApiClient({ invoke }).execute({ operation: 'velmora.order.delete', params: { velmora_id: '5' }, query: { progress: '0' } });
    expect(invoke.mock.calls[0][1].request).toEqual({ operation: 'velmora.order.delete', params: { velmora_id: '5' }, body: {}, query: { progress: '0' } });
  });

  it.each([
    ['a number', { progress: 0 }],
    ['a nested value', { progress: { value: '0' } }],
    ['a list', ['progress']],
  ])('refuses a query holding %s before anything is sent or recorded', async (_label, query) => {
    const invoke = vi.fn(async (_command, { request }) => answerFor(request));
    const client = createApiClient({ invoke });
    await expect(client.execute({ operation: 'velmora.order.delete', query })).rejects.toThrow('The request is invalid.');
    expect(invoke).not.toHaveBeenCalled();
    expect(client.activity.entries).toEqual([]);
  });

  it('fails with the desktop-only text without a bridge', async () => {
    await expect(createApiClient({ invoke: null }).execute({ operation: 'page.read' })).rejects.toThrow('This action is available only in the desktop application.');
  });
});

describe('api_upload', () => {
  const single = { operation: 'product.image.upload', params: {}, fileName: 'a.png', contentBase64: 'AA==' };
  const multi = { operation: 'shop.font.create', params: {}, expectedAccountId: 'acc', body: {}, files: [{}, {}] };

  it.each([
    ['a single upload with a body', { ...single, body: {} }],
    ['a single upload with files', { ...single, files: [] }],
    ['a single upload without a file name', { ...single, fileName: undefined }],
    ['a multi-file upload with a file name', { ...multi, fileName: 'a.ttf' }],
    ['a multi-file upload with content', { ...multi, contentBase64: 'AA==' }],
    ['a multi-file upload without files', { ...multi, files: undefined }],
    ['a multi-file upload without an account', { ...multi, expectedAccountId: undefined }],
  ])('refuses %s before sending', async (_label, request) => {
    const invoke = vi.fn();
    await expect(createApiClient({ invoke }).upload(request)).rejects.toThrow('The upload request is invalid.');
    expect(invoke).not.toHaveBeenCalled();
  });

  it('keeps file contents out of the trace', async () => {
    const client = createApiClient({ invoke: echo });
    await client.upload(single);
    expect(client.activity.entries[0].trace).toEqual({ params: {}, fileCount: 1 });
  });

  it('fails with the uploads text without a bridge', async () => {
    await expect(createApiClient({ invoke: undefined }).upload(single)).rejects.toThrow('Uploads are available only in the desktop application.');
  });
});

describe('retry policy', () => {
  it.each([
    ['reviews.sources.import', false, 'none'],
    ['shop.blog.create', false, 'none'],
    ['order.note.add', false, 'duplicating'],
    ['velmora.order.create', false, 'duplicating'],
    ['page.read', false, 'safe'],
    ['shop.font.create', true, 'none'],
    ['shop.email.template.save-with-images', true, 'none'],
    ['shop.profile.image.upload', true, 'duplicating'],
    ['product.image.upload', true, 'safe'],
  ])('%s (upload %s) is %s', (operation, upload, policy) => {
    expect(retryPolicyFor(operation, { upload })).toBe(policy);
  });

  it.each([
    [{ code: 'api_forbidden', message: 'No.' }, false, null],
    [{ code: 'api_not_found', message: 'Gone.' }, false, null],
    [{ code: 'api_network_error', message: 'Offline.' }, true, 'service-unavailable'],
    [{ code: 'api_rate_limited', message: 'Slow down.' }, true, 'service-unavailable'],
    [{ code: 'api_server_error', message: 'Oops.' }, true, 'service-unavailable'],
    [{ code: 'custom_code', message: 'Odd.' }, true, null],
    ['plain failure', true, null],
  ])('a failed order.note.add with %j offers Retry: %s', async (failure, retry, connection) => {
    const onConnection = vi.fn();
    const client = createApiClient({ invoke: async () => { throw failure; }, activity: createActivityLog({ onConnection }) });
    await expect(client.execute({ operation: 'order.note.add' })).rejects.toBeTruthy();
    expect(canRetry(client.activity.entries[0])).toBe(retry);
    if (connection) expect(onConnection).toHaveBeenCalledWith(connection);
    else expect(onConnection).not.toHaveBeenCalled();
  });

  it('records only known codes and keeps the server detail', async () => {
    const client = createApiClient({ invoke: async () => { throw { code: 'api_rejected', message: 'Refused.', detail: { field: 'x' } }; } });
    const error = await client.execute({ operation: 'page.read' }).catch((e) => e);
    expect(error.detail).toEqual({ field: 'x' });
    expect(client.activity.entries[0]).toMatchObject({ code: 'api_rejected', message: 'Refused.', detail: { field: 'x' } });
    const other = createApiClient({ invoke: async () => { throw { code: 'sync_timeout', message: 'Late.' }; } });
    await other.execute({ operation: 'page.read' }).catch(() => {});
    expect(other.activity.entries[0].code).toBeNull();
  });

  it('retries the same request as a new attempt of the same entry', async () => {
    let calls = 0;
    const invoke = vi.fn(async (_c, { request }) => {
      calls += 1;
      if (calls === 1) throw { code: 'api_network_error', message: 'Offline.' };
      return answerFor(request);
    });
    const client = createApiClient({ invoke });
    await client.execute({ operation: 'order.note.add', body: { text: 'hi' } }).catch(() => {});
    const number = client.activity.entries[0].number;
    await client.retry(number);
    expect(invoke.mock.calls[1]).toEqual(invoke.mock.calls[0]);
    expect(client.activity.entries).toHaveLength(1);
    expect(client.activity.entries[0]).toMatchObject({ status: 'succeeded', attempt: 2 });
    expect(client.activity.entries[0].code).toBeUndefined();
  });

  it('refuses to retry an entry whose policy is none', async () => {
    const invoke = vi.fn(async () => { throw { code: 'api_network_error', message: 'Offline.' }; });
    const client = createApiClient({ invoke });
    await client.execute({ operation: 'finance.tax.set' }).catch(() => {});
    await expect(client.retry(client.activity.entries[0].number)).rejects.toBeTruthy();
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});

describe('activity list', () => {
  it('keeps at most 40 entries, dropping the oldest finished ones but never a running one', () => {
    const log = createActivityLog();
    const running = log.begin({ operation: 'page.read', retryPolicy: 'safe' });
    for (let i = 0; i < ACTIVITY_LIMIT + 5; i += 1) {
      const entry = log.begin({ operation: `op.${i}`, retryPolicy: 'safe' });
      log.succeed(entry, { method: 'GET', endpoint: '/', response: null });
    }
    expect(log.entries).toHaveLength(ACTIVITY_LIMIT);
    expect(log.entries[0]).toBe(running);
    expect(log.entries[1].operation).toBe('op.6');
    expect(log.newestFirst()[0].operation).toBe(`op.${ACTIVITY_LIMIT + 4}`);
  });

  it.each([
    ['api_scope_not_granted', 'Sign in again to grant permission.'],
    ['api_not_authenticated', 'Sign in again.'],
    ['api_unauthorized', 'Sign in again.'],
    ['api_forbidden', 'This account cannot do this.'],
    ['api_not_found', 'Quorvane no longer has this record.'],
    ['api_rejected', 'Quorvane refused it; sending it again would be refused too.'],
  ])('advice for %s', (code, advice) => {
    expect(adviceFor(code)).toBe(advice);
  });

  it.each([[250, '250 ms'], [999, '999 ms'], [1500, '1.5 s']])('%i ms reads %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});
