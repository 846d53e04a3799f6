'use strict';
// A top-level page of another origin: reports what it sees through its own
// scheme, since it has no bridge to report through.
const seen = 'bridge=' + typeof window.__QUORVANE_IPC__ + '&handlers=' + typeof window.webkit;
fetch('/report?' + seen).catch(() => {});
