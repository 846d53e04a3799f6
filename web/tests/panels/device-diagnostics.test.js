import { describe, expect, it } from 'vitest';
import {
  diagnosticsExportRequest, diagnosticsRows, exportSentence, formatBytes, parseStorageUsage, storageLines,
} from '../../src/views/settings/device/diagnostics.js';

// The shape get_storage_usage answers with.
const usageAnswer = {
  databases: { accountCount: 2, totalCount: 3, accountBytes: 3 * 1024 * 1024, sharedBytes: 512 * 1024, totalBytes: 3.5 * 1024 * 1024 },
  media: { enabled: true, bytes: 128 * 1024 * 1024, objectCount: 1 },
  totalBytes: 131.5 * 1024 * 1024,
};

describe('storage usage', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [512 * 1024 * 1024, '512 MB'],
    [5.25 * 1024 ** 3, '5.3 GB'],
  ])('formats %d bytes as %s', (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });

  it('shows databases, the media cache against its limit, and the total', () => {
    const lines = storageLines(parseStorageUsage(usageAnswer));
    expect(lines).toEqual([
      { field: 'Local databases', value: '3.5 MB in 3 files (workspaces 3 MB, shared 512 KB)' },
      { field: 'Shared media cache', value: '128 MB of 512 MB (25%) · 1 image' },
      { field: 'Total', value: '132 MB' },
    ]);
  });

  it.each([
    ['a missing media section', { databases: usageAnswer.databases, totalBytes: 1 }],
    ['a negative size', { ...usageAnswer, totalBytes: -1 }],
    ['a size given as text', { ...usageAnswer, databases: { ...usageAnswer.databases, accountBytes: '10' } }],
    ['an enabled flag that is not a boolean', { ...usageAnswer, media: { ...usageAnswer.media, enabled: 1 } }],
  ])('refuses %s', (_label, answer) => {
    expect(parseStorageUsage(answer)).toBeNull();
  });
});

describe('diagnostics report', () => {
  const facts = {
    appVersion: '0.4.2', appBuild: 118, source: 'native', platform: 'Windows', language: 'en-GB', layoutDirection: 'rtl',
    windowSize: { width: 1280, height: 800 }, connection: 'service-unavailable', signedIn: true, shopId: '42',
    syncStatus: 'warning', lastCompletedAt: '2026-03-10T10:00:00Z', storage: parseStorageUsage(usageAnswer),
    // Whatever else the screen might hold must not leak into the report.
    accountId: 'user-7781', accessToken: 'secret-token-value', session: { refreshToken: 'refresh-secret' },
  };

  it('lists the device facts as Section, Field, Value rows', () => {
    const rows = diagnosticsRows(facts);
    const value = (section, field) => rows.find((r) => r[0] === section && r[1] === field)?.[2];
    expect(rows.every((r) => r.length === 3 && r.every((cell) => typeof cell === 'string'))).toBe(true);
    expect(value('Application', 'Version')).toBe('0.4.2');
    expect(value('Application', 'Build')).toBe('118');
    expect(value('Device', 'Layout direction')).toBe('Right to left');
    expect(value('Device', 'Window size')).toBe('1280 × 800');
    expect(value('Session', 'Connection')).toBe('Service unavailable');
    expect(value('Session', 'Account signed in')).toBe('Yes');
    expect(value('Session', 'Shop ID')).toBe('42');
    expect(value('Sync', 'Status')).toBe('Completed with warnings');
    expect(value('Storage', 'Total')).toBe('132 MB');
  });

  it('never carries the account id or any secret', () => {
    const text = JSON.stringify(diagnosticsRows(facts));
    for (const secret of ['user-7781', 'secret-token-value', 'refresh-secret']) expect(text).not.toContain(secret);
  });

  it('says why storage is missing instead of inventing figures', () => {
    const rows = diagnosticsRows({ ...facts, signedIn: false, storage: null, storageError: 'Local storage usage could not be measured safely.' });
    expect(rows).toContainEqual(['Storage', 'Usage', 'Local storage usage could not be measured safely.']);
    expect(rows).toContainEqual(['Session', 'Account signed in', 'No']);
  });

  it('exports as the device diagnostics csv', () => {
    const rows = [['Application', 'Version', '0.4.2']];
    expect(diagnosticsExportRequest(rows)).toEqual({
      fileName: 'Quorvane-device-diagnostics', sheetName: 'Device diagnostics', headers: ['Section', 'Field', 'Value'], rows, format: 'csv',
    });
  });

  it.each([
    [{ rowCount: 14, path: 'C:\\Users\\a\\Quorvane-device-diagnostics.csv' }, '14 rows written to C:\\Users\\a\\Quorvane-device-diagnostics.csv'],
    [{ rowCount: 1, path: '/home/a/x.csv' }, '1 row written to /home/a/x.csv'],
    [{ path: '/home/a/x.csv' }, 'The report was written.'],
  ])('describes the export answer %j', (answer, expected) => {
    expect(exportSentence(answer)).toBe(expected);
  });
});
