import { describe, expect, it } from 'vitest';
import {
  MARK_LIMIT, MARK_LIMIT_REACHED, MESSAGE_REQUIRED, MESSAGE_TOO_LONG, addMark, captureStatus, checkMessage, debugDetails,
  feedbackContext, normaliseMark, requestIdFor,
} from '../../src/panels/feedbackReport.js';

describe('feedback report rules', () => {
  it('clamps the context to what the native check accepts', () => {
    const context = feedbackContext({
      viewId: 'page-workbench', online: true, language: 'fa-IR@calendar=persian;extra-long-tag-beyond-limit', width: 40000, height: 0, scale: 9,
      now: new Date('2026-03-10T10:00:00.123Z'),
    });
    expect(context).toEqual({
      view: 'overview', locale: 'fa-IRcalendarpersianextra-long-tag-', viewportWidth: 16384, viewportHeight: 1, scaleFactor: 4,
      capturedAt: '2026-03-10T10:00:00.123Z', online: true,
    });
    expect(context.locale.length).toBe(35);
  });

  it.each([
    ['   \n ', MESSAGE_REQUIRED],
    ['x'.repeat(8000), null],
    ['x'.repeat(8001), MESSAGE_TOO_LONG],
    // 8000 characters outside the basic plane are 16000 UTF-16 units.
    ['😀'.repeat(8000), null],
  ])('checks the message %#', (message, expected) => {
    expect(checkMessage(message)).toBe(expected);
  });

  it.each([
    ['a screenshot', { screenshot: 'data:image/png;base64,AA==' }, 'attached'],
    ['a removed screenshot', { screenshot: null, removed: true }, 'removed'],
    ['a failed capture', { screenshot: null, failed: true }, 'failed'],
    ['no screenshot at all', { screenshot: null }, 'unavailable'],
  ])('reports %s as its capture status', (_label, input, expected) => {
    expect(captureStatus(input)).toBe(expected);
  });

  describe('client request id', () => {
    const fresh = () => 'new-id';
    const failed = { clientRequestId: 'old-id', message: 'It broke', screenshot: 'data:image/png;base64,AA==', failed: true };
    it.each([
      ['the same report after a failure', failed, { message: 'It broke', screenshot: 'data:image/png;base64,AA==' }, 'old-id'],
      ['an edited message', failed, { message: 'It broke twice', screenshot: 'data:image/png;base64,AA==' }, 'new-id'],
      ['a changed screenshot', failed, { message: 'It broke', screenshot: null }, 'new-id'],
      ['a first attempt', null, { message: 'It broke', screenshot: null }, 'new-id'],
      ['a report after a success', { ...failed, failed: false }, { message: 'It broke', screenshot: failed.screenshot }, 'new-id'],
    ])('%s', (_label, previous, report, expected) => {
      expect(requestIdFor(previous, report, fresh)).toBe(expected);
    });
  });

  it('keeps marks inside the picture and stops at the limit', () => {
    const mark = normaliseMark({ x: 0.9, y: 1.2 }, { x: 0.5, y: 0.4 });
    expect(mark).toMatchObject({ x: 0.5, y: 0.4 });
    expect(mark.width).toBeCloseTo(0.4);
    expect(mark.height).toBeCloseTo(0.6);
    const full = Array.from({ length: MARK_LIMIT }, () => ({ x: 0, y: 0, width: 0.1, height: 0.1 }));
    expect(addMark(full, { x: 0, y: 0, width: 0.2, height: 0.2 })).toEqual({ marks: full, error: MARK_LIMIT_REACHED });
    expect(addMark([], { x: 0.1, y: 0.1, width: 0, height: 0 }).marks).toEqual([]);
  });

  it('copies only the listed debug fields with known values', () => {
    const detail = {
      httpStatus: 503, serverCode: 'Server Busy!', responseFormat: 'json', responseMediaType: 'json', responseEncoding: 'gzip',
      responseBodyKind: 'html', responseServer: 'nginx', elapsedMs: 912, stage: 'send', failureKind: 'laser',
      body: 'customer@example.com', authorization: 'Bearer secret',
    };
    expect(debugDetails('feedback_service_unavailable', detail)).toEqual({
      code: 'feedback_service_unavailable', httpStatus: 503, serverCode: 'unknown', responseFormat: 'json', responseMediaType: 'json',
      responseEncoding: 'gzip', responseBodyKind: 'html', responseServer: 'nginx', elapsedMs: 912, stage: 'send',
    });
    expect(debugDetails('feedback_network', { httpStatus: 700, elapsedMs: 400000 })).toEqual({ code: 'feedback_network' });
  });

  it.each([
    ['a listed platform code', 'rate_limited', 'rate_limited'],
    ['another listed one', 'unsupported_media_type', 'unsupported_media_type'],
    // Well formed, but not one the native side passes on: it could carry anything.
    ['an unlisted code', 'customer_jane_doe_blocked', 'unknown'],
    ['a non-text code', 42, 'unknown'],
  ])('copies %s as its server code', (_label, serverCode, expected) => {
    expect(debugDetails('feedback_rate_limited', { httpStatus: 429, serverCode }).serverCode).toBe(expected);
  });
});
