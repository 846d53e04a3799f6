import { describe, expect, it } from 'vitest';
import { findOperation, findUpload, isUpload, operations } from '../../src/operations/catalogue.js';
import { UPLOAD_OPERATIONS } from '../../src/operations/uploads.js';
import { DUPLICATING_OPERATIONS, NO_RETRY_OPERATIONS } from '../../src/operations/retry-policies.js';
import { DUPLICATING_UPLOADS, MULTI_FILE_UPLOADS, retryPolicyFor } from '../../src/clients/api-operations.js';

describe('retry policy data', () => {
  it('names only catalogue operations, each once, in one list', () => {
    const all = [...NO_RETRY_OPERATIONS, ...DUPLICATING_OPERATIONS];
    expect(all.filter((name) => !findOperation(name))).toEqual([]);
    expect(new Set(all).size).toBe(all.length);
  });

  // The platform's rule is 17 operations that must never be repeated and 42
  // that create a record; a list that grows or shrinks silently changes
  // which failed requests the activity panel offers to send again.
  it('has 17 operations without retry and 42 that duplicate', () => {
    expect(NO_RETRY_OPERATIONS).toHaveLength(17);
    expect(DUPLICATING_OPERATIONS).toHaveLength(42);
  });

  it('never lists a read or a delete as duplicating', () => {
    const wrong = DUPLICATING_OPERATIONS.map(findOperation).filter((op) => op.method === 'GET' || op.method === 'DELETE');
    expect(wrong.map((op) => op.name)).toEqual([]);
  });

  it('is what the client and the catalogue apply', () => {
    for (const op of operations) {
      expect([op.name, retryPolicyFor(op.name)]).toEqual([op.name, op.retryPolicy]);
    }
    expect(retryPolicyFor('order.payment.refund')).toBe('none');
    expect(retryPolicyFor('product.variant.add')).toBe('duplicating');
    expect(retryPolicyFor('product.variant.edit')).toBe('safe');
  });
});

describe('upload operations', () => {
  it('agree with the client about multi-file and duplicating uploads, and never share a name with the table', () => {
    const multi = UPLOAD_OPERATIONS.filter((op) => op.multiFile).map((op) => op.name);
    expect(multi).toEqual(MULTI_FILE_UPLOADS);
    expect(DUPLICATING_UPLOADS.every((name) => isUpload(name))).toBe(true);
    expect(UPLOAD_OPERATIONS.filter((op) => findOperation(op.name)).map((op) => op.name)).toEqual([]);
    expect(findUpload('product.image.cover')).toMatchObject({ placeholders: ['shop_id', 'product_id', 'variant_id'], maxBytes: 3 * 1024 * 1024 });
    expect(isUpload('product.price.edit')).toBe(false);
  });
});
