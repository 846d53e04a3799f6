// The renderer page's entry. Order matters: the bridges are locked out
// before any document code can run, and nothing is drawn when this page was
// opened with the main interface's origin.
import { createApp } from 'vue';
import { lockOutBridges, isAppOrigin } from './lockout.js';
import { installCompiler } from './compiler.js';
import { utilityStylesheet } from './utilities.js';
import { createRenderContext, RENDER_CONTEXT } from './context.js';
import { installElements } from './elements/index.js';
import { hostOriginFromHash, RENDERER_MESSAGE_TYPES } from './protocol.js';
import { screenClass } from './content.js';
import PageRenderApp from './PageRenderApp.vue';
import './base.css';

function reportError(error) {
  const hostOrigin = hostOriginFromHash(window.location.hash);
  if (!hostOrigin || window.parent === window) return;
  const message = error && typeof error.message === 'string' ? error.message : String(error);
  try {
    window.parent.postMessage({ type: RENDERER_MESSAGE_TYPES.error, message }, hostOrigin);
  } catch {
    // A parent that cannot be reached cannot be told.
  }
}

function start() {
  const mount = document.getElementById('page-render');
  if (!mount) return;
  lockOutBridges(window);
  if (isAppOrigin(window.location)) return;
  installCompiler();
  const style = document.createElement('style');
  style.id = 'qv-utilities';
  style.textContent = utilityStylesheet();
  document.head.appendChild(style);

  const width = window.innerWidth || 0;
  const ctx = createRenderContext({ name: screenClass(width), width, height: window.innerHeight || 0 });
  const app = createApp(PageRenderApp);
  app.provide(RENDER_CONTEXT, ctx);
  installElements(app, ctx);
  app.config.errorHandler = (error) => reportError(error);
  app.mount(mount);
}

start();
