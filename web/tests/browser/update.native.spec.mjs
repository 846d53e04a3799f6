// The About dialog's update panel against the real native side: the headless
// driver's update service, pointed by a trust file at the fake release
// server on loopback (the same throwaway CA as the fake platform, so the
// driver's --ca-file covers both), checks for a release signed here with a
// key made for the run, downloads it from a CDN that stalls and is
// canceled, downloads it again in full and queues it for the next launch,
// all through the panel's buttons. What lands in the driver's update root
// is checked after each step. Needs QV_DRIVER and a Secret Service (run
// under scripts/with-secret-service).

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { jsonControl, manifestEntry, openNativeShop } from './driver-bridge.mjs';
import { REPO_DIR, expectAttribute, expectInPage, expectValue, flow, screenshot, waitUntil } from './harness.mjs';

const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const SHOP = '101';
const ABOUT = '[role="dialog"][aria-labelledby="qv-about-title"]';
const PANEL = `${ABOUT} [data-update-panel]`;
const KEY_ID = 'browser-release-key';
const RELEASE_VERSION = '0.5.0';
const RELEASE_BUILD = 7;
const RELEASE_NOTES = 'Faster order search.';
// Large enough that the stalled CDN's first 40 % is a visible share.
const PAYLOAD_BYTES = 1536 * 1024;
// Where the stalling CDN stops sending.
const STALLED_AT = Math.floor(PAYLOAD_BYTES * 0.4);

// The fake release server (origin and CDN in one) on loopback, over HTTPS
// with the given certificate; `control` posts a test control.
async function startReleaseServer({ certFile, keyFile, caFile }) {
  const child = spawn(
    PYTHON,
    [join(REPO_DIR, 'tests/fixtures/release_server.py'), '--exit-on-stdin-eof', '--cert', certFile, '--key', keyFile],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const port = await new Promise((ok, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error("timed out waiting for the release server's port")), 30000);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', function onData(chunk) {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        child.stdout.off('data', onData);
        child.stdout.resume();
        ok(Number(text.split('\n')[0]));
      }
    });
    child.once('exit', () => fail(new Error('the release server ended before printing its port')));
  });
  const ca = readFileSync(caFile);
  const origin = `https://127.0.0.1:${port}`;
  const control = jsonControl(port, ca);
  async function stop() {
    if (child.exitCode === null) {
      const exited = new Promise((ok) => child.once('exit', ok));
      child.stdin.end(); // it exits on the end of its input, stalled answers and all
      const timer = setTimeout(() => child.kill('SIGTERM'), 3000);
      await exited;
      clearTimeout(timer);
    }
  }
  return { origin, port, control, stop };
}

// The text the release's Ed25519 signature covers.
function signedText(r) {
  const notes = r.release_notes ?? '';
  const lines = [
    ['release_id', r.id],
    ['platform', r.platform],
    ['architecture', r.architecture],
    ['package_type', r.package_type],
    ['channel', r.channel],
    ['version', r.version],
    ['build_number', String(r.build_number)],
    ['mandatory', r.mandatory ? 'true' : 'false'],
    ['minimum_supported_version', r.minimum_supported_version ?? ''],
    ['release_notes_present', r.release_notes == null ? 'false' : 'true'],
    ['release_notes_sha256', createHash('sha256').update(notes, 'utf8').digest('hex')],
    ['byte_size', String(r.byte_size)],
    ['sha256', r.sha256],
    ['object_key', r.object_key],
    ['signature_algorithm', 'ed25519'],
    ['signing_key_id', r.signing_key_id],
  ];
  return `quorvane-desktop-release-manifest-v2\n${lines.map(([k, v]) => `${k}=${v}\n`).join('')}`;
}

// The release check's answer body: RELEASE for the installation `identity`
// (as update_get_state reports it), signed with `privateKey`.
function releaseManifest(identity, payload, privateKey) {
  const sha256 = createHash('sha256').update(payload).digest('hex');
  const release = {
    id: `01HZX3Q7K8M9N0P1Q2R3S4T5${10 + RELEASE_BUILD}`,
    platform: identity.platform,
    architecture: identity.architecture,
    package_type: identity.packageType,
    channel: identity.channel,
    version: RELEASE_VERSION,
    build_number: RELEASE_BUILD,
    release_notes: RELEASE_NOTES,
    mandatory: false,
    minimum_supported_version: null,
    published_at: '2026-12-01T10:00:00Z',
    filename: `quorvane-desktop-${RELEASE_VERSION}.${identity.packageType}`,
    object_key: '',
    byte_size: payload.length,
    sha256,
    signature_algorithm: 'ed25519',
    signing_key_id: KEY_ID,
    manifest_signature: '',
    detached_signature_status: 'verified',
    integrity_warnings: [],
    download_url: '',
    download_transport: 'https_307_redirect',
  };
  release.download_url = `/application/desktop/v1/downloads/${release.id}`;
  const extension = release.package_type === 'appimage' ? 'AppImage' : release.package_type;
  release.object_key =
    `desktop-application-releases/${release.platform}/${release.architecture}/${release.package_type}/` +
    `${release.channel}/${release.build_number}/${sha256}.${extension}`;
  release.manifest_signature = sign(null, Buffer.from(signedText(release), 'utf8'), privateKey).toString('base64');
  return {
    schema_version: 1,
    current_version: identity.version,
    current_build: identity.build ?? null,
    update_available: true,
    release,
  };
}

describe('update panel through the headless driver', { timeout: 200000 }, () => {
  const work = mkdtempSync(join(tmpdir(), 'qv-browser-update-'));
  const trustFile = join(work, 'trust.json');
  const payloadFile = join(work, 'payload');
  const payload = randomBytes(PAYLOAD_BYTES);
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  let releases;
  let manifest;
  let native;
  let side;
  let page;
  let sent;
  let problems;
  const marks = {};

  before(async () => {
    writeFileSync(payloadFile, payload);
    native = await openNativeShop({
      shops: [{ id: SHOP, name: 'north', title: 'North', currency: 'EUR' }],
      syncData: {
        shop: SHOP,
        resources: [manifestEntry('resources'), manifestEntry('shop')],
        records: { shop: [{ id: 101, name: 'North', title: 'North', updated_at: '2026-01-01T00:00:00Z' }] },
      },
      env: { QUORVANE_UPDATE_TRUST_FILE: trustFile },
      // The release server goes up with the platform's certificate, and the
      // trust file naming it is in place before the driver reads it.
      async setup(platform) {
        releases = await startReleaseServer(platform);
        const trust = {
          trust: {
            origin: releases.origin,
            cdn_bases: [`${releases.origin}/cdn0/`],
            keys: [
              {
                id: KEY_ID,
                public_key: Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url').toString('base64'),
                revoked: false,
              },
            ],
            windows_publishers_sha256: [],
          },
          policy: {
            schema_version: 1,
            windows_nsis_current_user: true,
            rollback_schema_compatible: true,
            acceptance_sha256: 'c'.repeat(64),
          },
        };
        writeFileSync(trustFile, JSON.stringify(trust));
      },
    });
    ({ side, page, sent, problems } = native);
    // The release is made for the installation the driver says it is.
    const state = await side.driver.call('update_get_state');
    assert.ok('ok' in state, JSON.stringify(state));
    assert.equal(state.ok.installationBlock, null, JSON.stringify(state.ok));
    manifest = releaseManifest(state.ok.identity, payload, privateKey);
    const check = await releases.control('/__test/check', {
      answers: [
        {
          status: 200,
          body: JSON.stringify(manifest),
          headers: [
            ['Content-Type', 'application/json'],
            ['ETag', `"release-${manifest.release.id}"`],
          ],
        },
      ],
    });
    assert.equal(check.status, 200, check.text);
    const download = await releases.control('/__test/download', {
      status: 307,
      headers: [
        ['x-checksum-sha256', manifest.release.sha256],
        ['Location', `${releases.origin}/cdn0/${manifest.release.object_key}`],
      ],
    });
    assert.equal(download.status, 200, download.text);
  });

  after(async () => {
    try {
      await native?.close();
    } finally {
      await releases?.stop();
      rmSync(work, { recursive: true, force: true });
    }
  });

  const step = flow(it, () => page);
  const sentNamed = (name, since = 0) => sent.commands.slice(since).filter((c) => c.command === name);
  const panelLines = () =>
    page.evaluate((s) => [...document.querySelectorAll(`${s} [data-update-status] p`)].map((p) => p.textContent.trim()).join(' | '), PANEL);
  const panelButtons = () =>
    page.evaluate((s) => [...document.querySelectorAll(`${s} button`)].map((b) => b.textContent.trim()).join(', '), PANEL);
  const panelButton = (name) => page.locator(PANEL).getByRole('button', { name, exact: true });
  const cdn = (settings) =>
    releases.control('/__test/cdn', { payload_file: payloadFile, etag: '"payload-v1"', ...settings }).then((answer) => {
      assert.equal(answer.status, 200, answer.text);
    });
  // The driver's update root: below its data home, in the application's
  // own folder (whose name a test build may change).
  const updateRoot = () => {
    const data = join(side.dataHome, 'data');
    for (const name of existsSync(data) ? readdirSync(data) : []) {
      const root = join(data, name, 'desktop-updates', 'release');
      if (existsSync(root)) return root;
    }
    return null;
  };
  const rootEntries = () => {
    const root = updateRoot();
    return root ? readdirSync(root).sort() : [];
  };
  const pendingRecord = () => JSON.parse(readFileSync(join(updateRoot(), 'pending.json'), 'utf8'));
  const cdnRequests = async () =>
    (await releases.control('/__test/requests')).json.requests.filter((r) => r.path.startsWith('/cdn')).length;

  step('signs in, then opens About from the status bar with the keyboard', async () => {
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-out', { timeout: 20000 });
    await page.getByRole('button', { name: 'Sign in with Quorvane' }).click();
    await expectAttribute(page, '#qv-root', 'data-auth-state', 'signed-in', { timeout: 30000 });
    await expectAttribute(page, '#qv-root', 'data-source', 'native');

    await page.locator('footer[aria-label="Status bar"] button').first().focus();
    for (let i = 0; i < 12; i += 1) {
      const label = await page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
      if (label === 'About Quorvane') break;
      await page.keyboard.press('Tab');
    }
    await expectInPage(page, 'focused status-bar button', () => document.activeElement?.getAttribute('aria-label'), undefined, 'About Quorvane');
    await page.keyboard.press('Enter');
    await page.locator(ABOUT).waitFor();
    await waitUntil(() => sentNamed('update_get_state').length > 0, { what: 'update_get_state from the panel' });
    await expectValue('panel before a check', panelLines, 'Check for a newer release for this installation.');
    await expectValue('actions before a check', panelButtons, 'Check for updates');
  });

  step('"Check for updates" asks the release server and offers the signed release', async () => {
    const mark = sent.commands.length;
    await panelButton('Check for updates').click();
    await expectValue('panel after the check', panelLines, 'A newer release is available.', { timeout: 20000 });
    assert.equal(sentNamed('update_check', mark).length, 1);
    assert.ok('ok' in sentNamed('update_check', mark)[0].answer, JSON.stringify(sentNamed('update_check', mark)[0].answer));
    await expectInPage(page, 'available release', (s) => document.querySelector(`${s} [data-update-available]`)?.textContent.trim(), PANEL, `${RELEASE_VERSION} · build ${RELEASE_BUILD}`);
    await expectInPage(page, 'release notes', (s) => document.querySelector(`${s} [data-update-notes]`)?.textContent.trim(), PANEL, RELEASE_NOTES);
    await expectValue('actions with a release', panelButtons, 'Check for updates, Download update');
    await expectAttribute(page, '[data-update-indicator]', 'data-update-indicator', 'available');
  });

  step('"Download update" starts the download and shows its progress bar', async () => {
    // The CDN sends 40 % and then holds the connection open, silent.
    await cdn({ drops: 1, drop_at: 0.4, stall_seconds: 60 });
    marks.download = sent.commands.length;
    await panelButton('Download update').click();
    await expectValue('panel while downloading', panelLines, 'A newer release is available. | Downloading update…', { timeout: 20000 });
    await expectValue('actions while downloading', panelButtons, 'Check for updates, Cancel');
    await expectAttribute(page, `${PANEL} [data-update-progress] [role="progressbar"]`, 'aria-label', 'Download progress');
    assert.match(await page.locator(`${PANEL} [data-update-progress] p`).textContent(), / of 1\.5 MB$/);
    // The driver holds the bytes that arrived before the stall.
    await waitUntil(
      async () => {
        const state = await side.driver.call('update_get_state');
        return state.ok?.downloadedBytes >= STALLED_AT ? state.ok : null;
      },
      { what: 'the driver to hold the first 40 %', timeout: 20000 },
    );
  });

  // While the CDN is silent the page still shows the bytes that arrived:
  // progress held back by the throttle is sent once its interval passes.
  it(
    'shows the bytes that arrived before the CDN went silent',
    async () => {
      await expectInPage(
        page,
        'download progress shown',
        (s) => document.querySelector(`${s} [data-update-progress] [role="progressbar"]`)?.getAttribute('aria-valuenow') ?? null,
        PANEL,
        String(Math.round((STALLED_AT / PAYLOAD_BYTES) * 100)),
        { timeout: 5000 },
      ).catch((error) => {
        const shown = side.driver.events.filter((e) => e.event === 'desktop-update-state').map((e) => `${e.payload.transfer}:${e.payload.downloadedBytes}`);
        throw new Error(`${error.message}; desktop-update-state events: ${shown.join(', ')}`);
      });
    },
  );

  step('"Cancel" during the stalled download ends it canceled and leaves nothing behind', async () => {
    await screenshot(page, 'update-native-downloading');
    const mark = marks.download;
    await panelButton('Cancel').click();
    await expectValue('panel after cancel', panelLines, 'A newer release is available. | Download canceled. Your installed app has not changed.', {
      timeout: 20000,
    });
    await waitUntil(() => sentNamed('update_begin', mark)[0]?.answer, { what: 'the answer to update_begin', timeout: 20000 });
    const cancel = sentNamed('update_cancel', mark);
    assert.equal(cancel.length, 1);
    assert.deepEqual(cancel[0].answer, { ok: null });
    // No error line: a canceled download is not a failure.
    assert.equal(await page.locator(`${PANEL} [data-tone="error"]`).count(), 0);
    // Neither an attempt folder nor a pending update is left.
    for (const entry of rootEntries()) {
      assert.ok(!entry.startsWith('attempt-') && entry !== 'pending.json', `left in the update root: ${rootEntries().join(', ')}`);
    }
    await expectValue('actions after cancel', panelButtons, 'Check for updates, Download update');
  });

  step('"Download update" fetches the whole payload and verifies it', async () => {
    await cdn({});
    const before = await cdnRequests();
    await panelButton('Download update').click();
    await expectValue('panel when ready', panelLines, 'A newer release is available. | The download is verified. Installation has not completed.', {
      timeout: 30000,
    });
    assert.ok((await cdnRequests()) > before, 'the second download went to the CDN');
    await expectValue('actions when ready', panelButtons, 'Check for updates, Install on next launch, Later');
    await expectAttribute(page, '[data-update-indicator]', 'data-update-indicator', 'ready');
    await expectInPage(page, 'indicator text', () => document.querySelector('[data-update-indicator]')?.textContent.trim(), undefined, 'Update ready to install');
    // The verified payload is the release's, in its operation folder.
    const pending = pendingRecord();
    assert.equal(pending.phase, 'ready');
    assert.equal(pending.manifest.release.sha256, manifest.release.sha256);
    assert.ok(readFileSync(join(updateRoot(), pending.nonce, `payload.${manifest.release.package_type}`)).equals(payload));
    for (const entry of rootEntries()) assert.ok(!entry.startsWith('attempt-'), `left in the update root: ${rootEntries().join(', ')}`);
    await screenshot(page, 'update-native-ready');
  });

  step('"Install on next launch" queues the installation', async () => {
    const mark = sent.commands.length;
    await panelButton('Install on next launch').click();
    await expectValue(
      'panel when queued',
      panelLines,
      'A newer release is available. | Installation is queued. Save your work, then close and reopen Quorvane.',
      { timeout: 20000 },
    );
    assert.deepEqual(sentNamed('update_install_pending', mark).map((c) => c.answer), [{ ok: null }]);
    assert.equal(pendingRecord().phase, 'queued');
    await expectAttribute(page, '[data-update-indicator]', 'data-update-indicator', 'queued');
    await expectValue('actions when queued', panelButtons, 'Check for updates');
    // Focus stayed in the dialog when the Install button went away.
    await expectInPage(page, 'focus inside the dialog', (s) => document.querySelector(s)?.contains(document.activeElement) ?? false, ABOUT, true);
    await screenshot(page, 'update-native-queued');
  });

  step('the page heard every state the driver sent, and nothing left loopback', async () => {
    const states = side.driver.events.filter((e) => e.event === 'desktop-update-state').map((e) => e.payload.revision);
    assert.ok(states.length > 4, JSON.stringify(states));
    assert.deepEqual(states, [...states].sort((a, b) => a - b));
    assert.deepEqual(native.blocked, []);
    assert.deepEqual(problems, []);
  }, { prerequisite: false });
});
