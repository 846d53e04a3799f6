// Server-side renders of the screens against a hand-made store: enough to
// see that the selectors and texts other parts rely on come out of the
// templates, without a browser.
import { describe, expect, it } from 'vitest';
import { createSSRApp, h, reactive } from 'vue';
import { renderToString } from 'vue/server-renderer';
import { AppKey } from '../../src/app/store.js';
import SyncCentreView from '../../src/views/sync/SyncCentreView.vue';
import DeviceSettings from '../../src/views/settings/device/DeviceSettings.vue';
import StatusBar from '../../src/panels/StatusBar.vue';
import RequestActivityPanel from '../../src/panels/RequestActivityPanel.vue';
import AboutDialog from '../../src/panels/AboutDialog.vue';
import RequestDetailDialog from '../../src/panels/RequestDetailDialog.vue';

const run = (id, status, extra = {}) => ({
  id, trigger: 'manual', status, progress: 0.5, recordsChanged: 12, recordsDeleted: 1, downloadedBytes: 0,
  startedAt: null, completedAt: null, nextRetryAt: null, errorCode: null, ...extra,
});
const row = (resource, phase, extra = {}) => ({
  resource, inCurrentRun: true, phase, completed: 40, total: 80, pagesApplied: 2, warningCount: 0, nextRetryAt: null, errorCode: null, ...extra,
});

function fakeApp(extra = {}) {
  return reactive({
    source: 'native', accountId: 'acc', shopId: '7', authState: 'signed-in', connection: 'online', viewId: 'sync',
    layoutDirection: 'auto', activeShop: { id: '7', name: 'corner', title: 'Corner Shop' }, config: { appVersion: '0.4.2', appBuild: null },
    activityEntries: [], ui: { activityOpen: false, aboutOpen: false },
    sync: {
      snapshot: null, status: 'idle', lastCompletedAt: null, preferences: null, error: null, controller: null,
    },
    clients: {}, installSubSectionGuard: () => () => {}, openView: () => {}, syncNow: async () => {}, cancelSync: async () => {}, requireDesktop: () => {},
    ...extra,
  });
}

async function render(component, app, props = {}) {
  const ssr = createSSRApp({ render: () => h(component, props) });
  ssr.provide(AppKey, app);
  // Scope ids of the styles are noise for these checks.
  return (await renderToString(ssr)).replace(/ data-v-[0-9a-f]+/g, '');
}

describe('sync centre', () => {
  it('shows the run, one row per resource with its state, and the events', async () => {
    const app = fakeApp();
    app.sync.status = 'syncing';
    app.sync.snapshot = {
      accountId: 'acc', shopId: '7', revision: 3, activeRun: run('r2', 'running'), lastRun: run('r1', 'partial'),
      resources: [row('products', 'downloading'), row('orders', 'failed', { errorCode: 'sync_server_error' }), row('customers', 'failed', { errorCode: 'sync_cancelled' }), row('shop', 'complete', { total: null })],
      events: [{ id: 'e1', runId: 'r1', level: 'warning', code: 'sync_invalid_server_response', stage: 'apply', affectedRecords: 3, occurredAt: '2026-03-10T10:00:00Z' }],
      localRecords: 100, pendingChanges: 0, lastCompletedAt: '2026-03-10T09:00:00Z', nextRunAt: null,
    };
    const html = await render(SyncCentreView, app);
    expect(html).toContain('<h1 id="qv-sync-title" tabindex="-1">Sync &amp; activity</h1>');
    expect(html).toMatch(/data-run-status="syncing"[^>]*>Syncing products · 50%/);
    expect(html).toContain('aria-label="Resources"');
    for (const [resource, state] of [['products', 'active'], ['orders', 'error'], ['customers', 'waiting'], ['shop', 'complete']]) {
      expect(html).toContain(`data-resource="${resource}" data-state="${state}"`);
    }
    expect(html).toContain('Sync paused · sync_server_error');
    expect(html).toContain('Malformed records skipped safely');
    // A run is active: a second one cannot be started.
    expect(html).toMatch(/<button[^>]*disabled[^>]*>Sync now<\/button>/);
  });
});

describe('this device', () => {
  it('says saved preferences are unavailable instead of showing defaults', async () => {
    const app = fakeApp();
    app.sync.preferences = { intervalMinutes: 15, syncOnLaunch: true, syncOnReconnect: true, mcpLogRetentionHours: 24, sensitiveMirrorEnabled: false };
    const html = await render(DeviceSettings, app);
    expect(html).toContain('Saved preferences are unavailable. No defaults have been assumed.');
    expect(html).toMatch(/<fieldset[^>]*disabled/);
  });

  it('offers the schedule, retention and direction choices in the demo workspace', async () => {
    const html = await render(DeviceSettings, fakeApp({ source: 'demo', accountId: null }));
    for (const label of ['Manual only', 'Every 10 minutes', 'Every 30 minutes', 'Every hour', 'Every 24 hours', 'Do not retain', 'Keep until I remove them', 'Automatic', 'Left to right', 'Right to left']) {
      expect(html).toContain(`>${label}</option>`);
    }
    for (const label of ['Sync on launch', 'Sync after reconnect', 'Full customer details']) {
      expect(html).toContain(`<span>${label}</span>`);
    }
    // A choice list is named by its label alone: a label wrapped around the
    // list would add the chosen option to the name.
    for (const label of ['Sync schedule', 'MCP activity retention', 'Layout direction']) {
      const id = html.match(new RegExp(`<label for="([^"]+)">${label}</label>`))?.[1];
      expect(id, label).toBeTruthy();
      expect(html).toContain(`<select id="${id}"`);
    }
    expect(html).not.toMatch(/<label[^>]*>(?:(?!<\/label>).)*<select/s);
    expect(html).toContain('>Storage</h3>');
    expect(html).toContain('>Export diagnostics report</button>');
    expect(html).not.toContain('Saved preferences are unavailable');
  });
});

describe('status bar and activity panel', () => {
  it('sums up sync, requests, shop and version', async () => {
    const app = fakeApp({ activityEntries: [{ number: 1, status: 'failed' }, { number: 2, status: 'failed' }] });
    const html = await render(StatusBar, app);
    expect(html).toContain('aria-label="Status bar"');
    for (const text of ['Local workspace ready', 'Never synced', '2 requests failed', 'Corner Shop', 'Quorvane 0.4.2']) expect(html).toContain(text);
  });

  it('lists requests newest first with Retry only where it is allowed', async () => {
    const entry = (number, operation, status, extra) => ({ number, operation, label: operation, status, startedAt: 0, finishedAt: 30, attempt: 1, retryPolicy: 'safe', trace: {}, ...extra });
    const app = fakeApp({
      activityEntries: [
        entry(1, 'order.note.add', 'failed', { code: 'api_forbidden', message: 'No.', retryPolicy: 'none' }),
        entry(2, 'product.edit', 'failed', { code: 'api_network_error', message: 'Offline.' }),
      ],
    });
    const html = await render(RequestActivityPanel, app, { open: true });
    expect(html.indexOf('product.edit')).toBeLessThan(html.indexOf('order.note.add'));
    expect(html.match(/>Retry</g)).toHaveLength(1);
    expect(html).toContain('This account cannot do this.');
    const empty = await render(RequestActivityPanel, fakeApp(), { open: true });
    expect(empty).toContain('Nothing has been sent to Quorvane yet in this session.');
  });
});

describe('dialogs', () => {
  const entry = { number: 3, operation: 'product.edit', label: 'Edit product', status: 'failed', startedAt: 0, finishedAt: 30, attempt: 1, retryPolicy: 'safe', trace: {} };

  it.each([
    ['About', AboutDialog, { open: true }, 'About Quorvane', 'Quorvane Desktop'],
    ['request details', RequestDetailDialog, { entry }, 'Request details', 'Share it only with people allowed to see them.'],
  ])('draws %s as a modal named by its own heading, around its content', async (_, component, props, title, content) => {
    const html = await render(component, fakeApp(), props);
    const id = html.match(/role="dialog" aria-modal="true" aria-labelledby="([^"]+)"/)?.[1];
    expect(id).toBeTruthy();
    expect(html).toMatch(new RegExp(`<h[23] id="${id}">${title}</h[23]>`));
    expect(html).toContain('>Close</button>');
    expect(html).toContain(content);
  });
});
