'use strict';
// A framed page: tells its parent which IPC doors it can see, and what
// happens when it knocks on one.
let parentBridge;
try {
  parentBridge = typeof window.parent.__QUORVANE_IPC__;
} catch (error) {
  parentBridge = 'blocked';
}
const own = window.__QUORVANE_IPC__;
const call = own
  ? own.invoke('child_call', {}).then((value) => ({ resolved: value }), (error) => ({ rejected: error }))
  : Promise.resolve('none');
call.then((outcome) => window.parent.postMessage({
  name: window.name,
  own: typeof own,
  parent: parentBridge,
  messageHandlers: typeof window.webkit,
  call: outcome,
}, '*'));
