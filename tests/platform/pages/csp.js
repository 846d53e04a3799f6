'use strict';
window.__QUORVANE_IPC__.invoke('report', { inlineRan: window.inlineRan === true });
