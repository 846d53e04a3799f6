import { describe, expect, it, vi } from 'vitest';
import { createExportClient } from '../../src/clients/export.js';

describe('export client', () => {
  it('sends the table as one request', async () => {
    const invoke = vi.fn(async () => ({ path: 'C:/x.csv' }));
    const table = { fileName: 'orders', sheetName: 'Orders', headers: ['a'], rows: [['1']], format: 'csv' };
    await createExportClient({ invoke }).exportTable(table);
    expect(invoke).toHaveBeenCalledWith('export_table', { request: table });
  });

  it.each([
    ['a short native message', { code: 'export_io', message: 'Disk full.' }, 'Disk full.'],
    ['a message of 240 characters', { code: 'export_io', message: 'm'.repeat(240) }, 'm'.repeat(240)],
    ['a message of 241 characters', { code: 'export_io', message: 'm'.repeat(241) }, 'The file could not be written.'],
    ['no message', new Error(''), 'The file could not be written.'],
  ])('a failure with %s shows %s', async (_label, failure, message) => {
    const client = createExportClient({ invoke: async () => { throw failure; } });
    await expect(client.exportTable({})).rejects.toThrow(message);
  });

  it.each([
    ['export', (c) => c.exportTable({}), 'Exporting is available only in the desktop application.'],
    ['storage usage', (c) => c.storageUsage(), 'Storage usage is available in the native application.'],
  ])('%s without the bridge', async (_label, call, message) => {
    await expect(call(createExportClient({ invoke: null }))).rejects.toThrow(message);
  });
});
