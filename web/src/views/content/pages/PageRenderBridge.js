// The host's end of the isolated page renderer: messages to the renderer's
// frame are queued until it says ready, and only messages that come from that
// frame's window with the renderer's own origin are handled. Everything
// crosses as a plain JSON copy, so neither side can hand the other a live
// object.
import { HOST_MESSAGE_TYPES, PROTOCOL, RENDERER_MESSAGE_TYPES, isAcceptedMessage } from '../../../page-render/protocol.js';

const LOAD = HOST_MESSAGE_TYPES.load;
const SELECT = HOST_MESSAGE_TYPES.select;
const MODE = HOST_MESSAGE_TYPES.mode;
const R = RENDERER_MESSAGE_TYPES;

export class PageRenderBridge {
  // `origin` is the renderer page's origin: messages are posted only to it
  // and accepted only from it. `host` is the window whose message events
  // are heard.
  constructor({ onPick, onText, onNavigate, onError, onCode, onReady } = {}, { origin = null, host = globalThis.window } = {}) {
    this.handlers = { onPick, onText, onNavigate, onError, onCode, onReady };
    this.origin = origin;
    this.frame = null;
    this.ready = false;
    this.height = 0;
    this.queue = [];
    this.lastLoad = null;
    // Documents the frame finished loading, and ready messages heard. Each
    // document of the frame says ready once, before or after its load event;
    // more loads than readies means a new document has not said it yet.
    this.loads = 0;
    this.readies = 0;
    this.host = host ?? null;
    this.listener = (event) => this.receive(event?.data, event?.source, event?.origin);
    this.host?.addEventListener?.('message', this.listener);
  }

  get target() {
    return this.frame?.contentWindow ?? null;
  }

  post(message) {
    if (message?.type === LOAD) this.lastLoad = message;
    // The load replayed to a reloaded renderer must carry the current mode.
    else if (message?.type === MODE && this.lastLoad) this.lastLoad = { ...this.lastLoad, mode: message.mode };
    if (!this.ready) {
      // Only the newest load and mode matter once the renderer starts; every
      // select stays, since each one may ask for a reveal.
      if (message?.type !== SELECT) this.queue = this.queue.filter((queued) => queued.type !== message?.type);
      this.queue.push(message);
      return;
    }
    this.send(message);
  }

  send(message) {
    const target = this.target;
    if (!target || !this.origin) return;
    target.postMessage(JSON.parse(JSON.stringify(message)), this.origin);
  }

  // A direct call may leave out the source and origin; given ones must be
  // the frame's window and the renderer's origin.
  receive(data, source, origin) {
    const target = this.target;
    if (!target) return;
    if (source !== undefined && source !== target) return;
    if (origin !== undefined && origin !== this.origin) return;
    if (!isAcceptedMessage(data, RENDERER_MESSAGE_TYPES)) return;
    const h = this.handlers;
    switch (data.type) {
      case R.ready:
        if (data.protocol !== PROTOCOL) return;
        this.readies += 1;
        this.becomeReady();
        break;
      case R.height:
        if (typeof data.height === 'number' && Number.isFinite(data.height) && data.height >= 0) this.height = Math.ceil(data.height);
        break;
      case R.pick:
        h.onPick?.(data.selection, data.component);
        break;
      case R.text:
        h.onText?.(data.selection, data.key, data.value);
        break;
      case R.navigate:
        h.onNavigate?.(data.href);
        break;
      case R.error:
        h.onError?.(data.message, data.uid);
        break;
      case R.code:
        h.onCode?.(data.selection, { mode: data.mode, defaults: data.defaults, structure: data.structure, error: data.error });
        break;
      default:
        break;
    }
  }

  becomeReady() {
    this.ready = true;
    const queued = this.queue;
    this.queue = [];
    // A renderer that reloaded must get the current document again.
    if (this.lastLoad && !queued.some((message) => message.type === LOAD)) this.send(this.lastLoad);
    for (const message of queued) this.send(message);
    this.handlers.onReady?.();
  }

  reset() {
    this.ready = false;
    this.height = 0;
  }

  // The frame's load event: a document that loaded without having said
  // ready (document code reloaded the frame, or the frame was put back in
  // the page) waits for its ready before anything more is sent to it.
  frameLoaded() {
    this.loads += 1;
    if (this.loads > this.readies) this.reset();
  }

  // The frame left the page (its view kept alive behind another one): the
  // document it held is gone.
  frameDetached() {
    this.loads = this.readies;
    this.reset();
  }

  dispose() {
    this.host?.removeEventListener?.('message', this.listener);
    this.queue = [];
    this.frame = null;
  }
}
