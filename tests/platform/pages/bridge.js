'use strict';
// Scenarios the window tests run; the one named by ?case= runs, and its
// outcome goes back to the test through the bridge's "report" command.
const ipc = window.__QUORVANE_IPC__;

const settle = (promise) =>
  promise.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const cases = {
  async answers() {
    return {
      echo: await settle(ipc.invoke('echo', { n: 1, text: 'é"\\\n' })),
      noPayload: await settle(ipc.invoke('echo')),
      fail: await settle(ipc.invoke('fail', {})),
      worker: await settle(ipc.invoke('worker', {})),
      dropped: await settle(ipc.invoke('drop', {})),
      badJson: await settle(ipc.invoke('bad_json', {})),
      badName: await settle(ipc.invoke(42, {})),
      unserialisable: await settle(ipc.invoke('echo', { big: 1n })).then((r) => Object.keys(r)),
    };
  },

  async environment() {
    try { window.__QUORVANE_IPC__ = null; } catch (e) { /* strict mode throws */ }
    try { Object.prototype.polluted = 1; } catch (e) { /* frozen */ }
    return {
      prototypeFrozen: Object.isFrozen(Object.prototype),
      polluted: ({}).polluted === 1,
      bridgeFrozen: Object.isFrozen(ipc),
      bridgeKept: window.__QUORVANE_IPC__ === ipc,
      messageHandlers: typeof window.webkit,
    };
  },

  async events() {
    const seen = [];
    const stopFirst = ipc.listen('tick', (payload, event) => {
      seen.push(['first', event, payload]);
      stopFirst();
    });
    ipc.listen('tick', (payload) => seen.push(['second', payload]));
    await ipc.invoke('emit_ticks', {});
    for (let i = 0; i < 100 && seen.length < 3; i += 1) await sleep(20);
    return seen;
  },

  async frames() {
    const reports = {};
    const expected = ['cross', 'same', 'sandboxed'];
    const arrived = new Promise((done) => {
      window.addEventListener('message', (message) => {
        reports[message.data.name] = message.data;
        if (expected.every((name) => name in reports)) done();
      });
    });
    const add = (name, src, sandbox) => {
      const frame = document.createElement('iframe');
      frame.name = name;
      if (sandbox) frame.setAttribute('sandbox', 'allow-scripts');
      frame.src = src;
      document.body.appendChild(frame);
    };
    if (document.readyState === 'loading')
      await new Promise((done) => document.addEventListener('DOMContentLoaded', done));
    add('cross', 'qvother://localhost/child.html', false);
    add('same', 'child.html', false);
    add('sandboxed', 'qvother://localhost/child.html', true);
    await arrived;
    return expected.map((name) => reports[name]);
  },

  async assets() {
    const paths = await ipc.invoke('asset_paths', {});
    const load = (path) => new Promise((done) => {
      const image = new Image();
      image.onload = () => done('loaded');
      image.onerror = () => done('refused');
      image.src = 'asset://localhost/' + encodeURIComponent(path);
    });
    const outcome = {};
    for (const [name, path] of Object.entries(paths)) outcome[name] = await load(path);
    return outcome;
  },

  // Files offered as the page workbench offers its export: a link to a
  // Blob with a download name, clicked.
  async downloads() {
    const save = (name, text) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
      link.download = name;
      document.documentElement.appendChild(link);
      link.click();
      link.remove();
    };
    // One at a time: a click while the last one is still being decided
    // replaces it, as a second navigation would.
    save('Title.landing', 'first');
    await sleep(500);
    save('Title.landing', 'second');
    await sleep(500);
    save('Sub/Dir\\Name.landing', 'third');
    await sleep(500);
    return location.href;
  },

  // A download of an address that is no file of the page's own origin.
  async foreignDownload() {
    const link = document.createElement('a');
    link.href = 'data:application/octet-stream,not%20wanted';
    link.download = 'planted.sh';
    document.documentElement.appendChild(link);
    link.click();
    await sleep(0);
    return location.href;
  },

  async ready() {
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    return 'ready';
  },
};

const name = new URLSearchParams(location.search).get('case');
(cases[name] || (async () => ({ unknownCase: name })))()
  .then((outcome) => ipc.invoke('report', outcome),
        (error) => ipc.invoke('report', { crashed: String(error) }));
