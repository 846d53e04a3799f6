import { describe, expect, it } from 'vitest';
import {
  LOGISTICS_LISTS,
  LOGISTICS_WRITES,
  boxSize,
  countText,
  documentFacts,
  filterRows,
  listState,
  operationRows,
  profileTexts,
} from '../../src/views/logistics/logisticsModel.js';
import { findIn } from '../../src/views/logistics/useLogisticsReads.js';
import { OPERATION_KINDS } from '../../src/clients/local-data.js';

describe('stored operations records as rows', () => {
  it('reads each logistics kind by its members, flags as booleans', () => {
    const [method] = operationRows('transportations', [{
      kind: 'transportations', id: '3001', title: 'Post', transportationType: 'Post', isEnabled: true, currency: 'eur',
      baseCostDecimal: '4.90', hasFreeShipping: false, freeShippingLimitDecimal: null, supportsCod: true, eta: null,
      logoReference: null, remoteUpdatedAt: '2024-07-04T10:00:00.000Z', lastSyncedAt: '2024-07-05 08:00:00',
    }]);
    expect(method).toMatchObject({ id: '3001', isEnabled: true, hasFreeShipping: false, supportsCod: true, baseCostDecimal: '4.90', eta: null });
    const [back] = operationRows('basket-item-returns', [{ kind: 'basket-item-returns', id: '6', state: 'REQUESTED', itemId: '9', hasImage: true, hasVideo: false, hasVoice: false, lastSyncedAt: 'x' }]);
    expect(back).toMatchObject({ itemId: '9', hasImage: true, hasVoice: false });
  });

  it('leaves out records of another kind or without an id, and never takes a wrong type', () => {
    const rows = operationRows('boxes', [
      { kind: 'boxes', id: '1', name: 'A', lengthDecimal: '30', widthDecimal: { x: 1 }, heightDecimal: 10 },
      { kind: 'warehouses', id: '2', title: 'Depot' },
      { kind: 'boxes', id: null, name: 'no id' },
      null,
      'text',
    ]);
    expect(rows).toEqual([
      { kind: 'boxes', id: '1', name: 'A', lengthDecimal: '30', widthDecimal: null, heightDecimal: '10', weightDecimal: null, remoteUpdatedAt: null, lastSyncedAt: null },
    ]);
    expect(operationRows('boxes', 'not a list')).toEqual([]);
    expect(operationRows('no-such-kind', [{ kind: 'no-such-kind', id: '1' }])).toEqual([]);
  });

  it('shows every list from a kind the native read knows', () => {
    for (const list of Object.values(LOGISTICS_LISTS)) expect(OPERATION_KINDS).toContain(list.kind);
  });

  it.each([
    ['all sizes', { lengthDecimal: '30', widthDecimal: '20.0', heightDecimal: '1e1' }, '30 × 20.0 × 1e1'],
    ['one size missing', { lengthDecimal: '30', widthDecimal: null, heightDecimal: '10' }, '30 × ? × 10'],
    ['no size', {}, '—'],
  ])('writes a package size with %s', (_, row, shown) => {
    expect(boxSize(row)).toBe(shown);
  });
});

describe('list states and search', () => {
  it.each([
    ['refused, even with old rows', { forbidden: true, items: [{ id: '1' }], loaded: true }, 'forbidden'],
    ['rows kept when a later read failed', { items: [{ id: '1' }], error: 'failed', loaded: true }, 'rows'],
    ['failed with nothing to show', { items: [], error: 'failed', loaded: true }, 'error'],
    ['still reading', { items: [], loaded: false }, 'loading'],
    ['never synced', { items: [], loaded: true, synced: ['boxes'] }, 'unsynced'],
    ['synced and empty', { items: [], loaded: true, synced: ['warehouses'] }, 'empty'],
    ['no snapshot to judge by', { items: [], loaded: true, synced: null }, 'empty'],
  ])('%s', (_, read, state) => {
    expect(listState(read, { resource: 'warehouses', syncedResources: read.synced ?? null })).toBe(state);
  });

  it('matches every word in any searched field and counts what is shown', () => {
    const rows = [{ id: '7103', status: 'DELIVERED', basketId: '880103' }, { id: '7104', status: 'PENDING', basketId: '880104' }];
    expect(filterRows('shipments', rows, 'delivered 880').map((r) => r.id)).toEqual(['7103']);
    expect(filterRows('shipments', rows, '')).toHaveLength(2);
  });

  it.each([
    ['the stored total when the search hides nothing', { shown: 20, pageRows: 20, total: 200000 }, '200000 shipments'],
    ['one stored shipment', { shown: 1, pageRows: 1, total: 1 }, '1 shipment'],
    ['what the search left of the page', { shown: 3, pageRows: 20, total: 45 }, '3 of 20 on this page · 45 shipments'],
  ])('counts %s', (_, figures, shown) => {
    expect(countText('shipments', figures)).toBe(shown);
  });
});

describe('stored records in the inspector', () => {
  it('finds a record among stored records whether its id is a number or text', () => {
    expect(findIn({ items: [{ id: 4101 }, { id: '4102' }], unopened: 0 }, '4101')).toEqual({ state: 'ready', document: { id: 4101 } });
    expect(findIn({ items: [{ id: 1 }], unopened: 0 }, '9').state).toBe('missing');
    expect(findIn({ items: [], unopened: 2 }, '9').state).toBe('unopened');
  });

  it('shows members as text, nested values as JSON and long values cut', () => {
    const facts = Object.fromEntries(documentFacts({ id: 1, phone_no: '+49', info: { hours: ['8-12'] }, empty: '', none: null, on: false, long: 'x'.repeat(700) }));
    expect(facts).toMatchObject({ Id: '1', 'Phone no': '+49', Info: '{"hours":["8-12"]}', On: 'No' });
    expect(facts).not.toHaveProperty('Empty');
    expect(facts.Long).toHaveLength(600);
  });

  it('collects the wording of a logistic profile', () => {
    expect(profileTexts({ name: 'Returns', info: { text: 'Within 30 days.' }, articles: [{ id: 3, title: 'Damaged', text: 'Send a photo.' }, { id: 4 }] })).toEqual([
      { label: 'Name', text: 'Returns' },
      { label: 'Text', text: 'Within 30 days.' },
      { label: 'Damaged', text: 'Send a photo.' },
    ]);
  });
});

describe('changes', () => {
  it('refreshes the resource a change touched, and nothing after a read', () => {
    for (const [subId, writes] of Object.entries(LOGISTICS_WRITES)) {
      for (const write of writes) {
        if (write.read) expect(write.resource, write.id).toBeUndefined();
        else expect(OPERATION_KINDS, `${subId}/${write.id}`).toContain(write.resource ?? LOGISTICS_LISTS[subId].kind);
      }
    }
  });

  const method = (transportationType) => ({
    id: '3001', transportationType, isEnabled: true, currency: 'eur', baseCostDecimal: '4.90', hasFreeShipping: true,
    freeShippingLimitDecimal: '49.00', supportsCod: false,
  });
  it.each([
    ['Post', 'post'],
    ['Pickup', 'pickup'],
    ['courier', 'courier'],
    ['PostFast', null],
    ['Motorbike', null],
    [null, null],
  ])('prefills a delivery method edit of type %p with type %p and only what the row holds', (stored, sent) => {
    const edit = LOGISTICS_WRITES.shipping.find((w) => w.id === 'set');
    expect(edit.initial(method(stored))).toEqual({
      transportation_id: '3001', enable: true, price: '4.90', currency: 'EUR', free_shipping: '49.00', cod: false, type: sent,
    });
  });

  it('prefills a shipment status change with its delivery method and id', () => {
    const status = LOGISTICS_WRITES.shipments.find((w) => w.id === 'status');
    expect(status.initial({ id: '7104', transportationId: '3102' })).toEqual({ transportation_id: '3102', transportation_order_id: '7104' });
  });
});
