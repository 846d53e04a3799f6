import { describe, expect, it } from 'vitest';
import { createActivityLog } from '../../src/clients/api-operations.js';
import { activityRow, detailSections } from '../../src/panels/activityText.js';

// Entries come from the real activity log so the policy rules after a
// failure are the ones the panel will see.
function failedEntry(operation, code, message = 'Refused.') {
  let time = 1000;
  const log = createActivityLog({ now: () => (time += 250) });
  const entry = log.begin({ operation, retryPolicy: operation === 'order.note.add' ? 'duplicating' : 'safe', trace: { params: { id: '9' }, body: { note: 'x' } } });
  log.fail(entry, { code, message });
  return entry;
}

describe('activity panel rows', () => {
  it.each([
    ['a forbidden note', 'order.note.add', 'api_forbidden', false, 'This account cannot do this.', null],
    ['a note lost to the network', 'order.note.add', 'api_network_error', true, null, 'Sending it again may create a second record.'],
    ['a rate-limited safe edit', 'product.edit', 'api_rate_limited', true, null, null],
    ['an edit of a record that is gone', 'product.edit', 'api_not_found', false, 'Quorvane no longer has this record.', null],
    ['a rejected edit', 'product.edit', 'api_rejected', false, 'Quorvane refused it; sending it again would be refused too.', null],
  ])('%s', (_label, operation, code, retry, advice, retryNote) => {
    const row = activityRow(failedEntry(operation, code));
    expect(row).toMatchObject({ status: 'Failed', retry, advice, retryNote, duration: '250 ms', message: 'Refused.' });
  });

  it('shows no duration while a request is on its way', () => {
    const log = createActivityLog();
    const row = activityRow(log.begin({ operation: 'product.edit', retryPolicy: 'safe', trace: {} }));
    expect(row).toMatchObject({ status: 'Sending…', duration: null, retry: false, advice: null });
  });

  it('details carry the request and what the platform said', () => {
    const entry = failedEntry('product.edit', 'api_rejected', 'Price must be positive.');
    entry.detail = { field: 'price' };
    const text = Object.fromEntries(detailSections(entry).map((s) => [s.title, s.text]));
    expect(text['Path parameters']).toContain('"id": "9"');
    expect(text['Request body']).toContain('"note": "x"');
    expect(text['What Quorvane said']).toBe('api_rejected\nPrice must be positive.\n{\n  "field": "price"\n}');
  });
});
