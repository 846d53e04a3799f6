// Which frame action a key press asks for. Pure: the caller passes what it
// knows about the moment, and performs the returned action itself.

import { viewForDigit } from './navigation.js';

function isEditableTarget(target) {
  if (!target) return false;
  if (target.isContentEditable) return true;
  const tag = String(target.tagName || '').toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

// context: {signedIn, booting, paletteOpen, sidebarOverlayOpen, activeView,
//           hasSelection}
// Returns null, or {type, ...}: open-palette, close-palette, open-ai-agents,
// close-sidebar-overlay, clear-selection, sync-now, sync-view (dataset),
// toggle-sidebar, find, open-view (viewId).
export function shortcutAction(event, context) {
  if (!context.signedIn || context.booting || event.isComposing) return null;
  const key = typeof event.key === 'string' ? event.key : '';
  const lower = key.toLowerCase();
  const mod = Boolean(event.ctrlKey || event.metaKey);

  if (key === 'Escape') {
    if (context.paletteOpen) return { type: 'close-palette' };
    if (context.sidebarOverlayOpen) return { type: 'close-sidebar-overlay' };
    if ((context.activeView === 'products' || context.activeView === 'orders') && context.hasSelection) {
      return { type: 'clear-selection', view: context.activeView };
    }
    return null;
  }
  if (!mod) return null;

  if (lower === 'k' || (lower === 'p' && event.shiftKey)) {
    return { type: 'open-palette' };
  }
  if (event.ctrlKey && event.shiftKey && lower === 'a') return { type: 'open-ai-agents' };
  if (event.ctrlKey && lower === 'r') {
    return event.shiftKey
      ? { type: 'sync-view', dataset: datasetForView(context.activeView) }
      : { type: 'sync-now' };
  }

  // Typing in a field keeps its own Ctrl+B, Ctrl+F and Ctrl+digit meanings.
  if (isEditableTarget(event.target) || event.shiftKey || !event.ctrlKey) return null;
  if (lower === 'b') return { type: 'toggle-sidebar' };
  if (lower === 'f') return { type: 'find' };
  const view = viewForDigit(key);
  return view ? { type: 'open-view', viewId: view.id } : null;
}

export function datasetForView(viewId) {
  if (viewId === 'orders') return 'orders';
  if (viewId === 'products') return 'products';
  return 'all';
}

// Below this width the sidebar floats over the view and closes on navigation.
export const SIDEBAR_OVERLAY_MAX_WIDTH = 940;

export function sidebarIsOverlay(windowWidth) {
  return windowWidth <= SIDEBAR_OVERLAY_MAX_WIDTH;
}
