// The frame's commands, shared by the desktop menu, the palette, the rail and
// the keyboard map so each does the same thing wherever it is started from.

import { backofficeAddress } from '../shell/navigation.js';
import { datasetForView, sidebarIsOverlay } from '../shell/keyboard.js';

const DATASET_RESOURCES = Object.freeze({
  products: ['categories', 'products', 'product-variants'],
  orders: ['customers', 'baskets', 'basket-items'],
});

export function createFrameActions(app) {
  function showMessage(error) {
    app.ui.message = error?.message ?? String(error);
  }

  const actions = {
    showMessage,
    openView(viewId) {
      app.openView(viewId);
    },
    openSubSection(viewId, subId) {
      return app.openSubSection(viewId, subId);
    },
    openPalette() {
      app.ui.accountMenuOpen = false;
      app.ui.shopMenuOpen = false;
      app.ui.paletteOpen = true;
    },
    closePalette() {
      app.ui.paletteOpen = false;
    },
    toggleSidebar() {
      if (sidebarIsOverlay(app.ui.windowWidth)) {
        app.ui.sidebarOverlayOpen = !app.ui.sidebarOverlayOpen;
      } else {
        app.setSidebarVisible(!app.ui.sidebarVisible);
      }
    },
    // Ctrl+F: the view's own search field, or the palette when it has none.
    find() {
      const field = document.querySelector('#qv-workspace input[type="search"]');
      if (field) field.focus();
      else actions.openPalette();
    },
    syncNow() {
      app.syncNow({ trigger: 'manual' }).catch(showMessage);
    },
    syncView(viewId = app.viewId) {
      const dataset = datasetForView(viewId);
      const resources = app.source === 'native' ? DATASET_RESOURCES[dataset] ?? null : null;
      app.syncNow({ resources, trigger: 'manual' }).catch(showMessage);
    },
    openBackoffice() {
      if (!app.shopId) return;
      app.openExternal(backofficeAddress(app.config.webOrigin, app.shopId), 'platform').catch(showMessage);
    },
    openFeedback() {
      if (app.authState !== 'signed-in' || app.ui.feedbackOpen || app.ui.capturing) return;
      app.ui.feedbackOpen = true;
    },
    openAccounts() {
      app.ui.accountMenuOpen = true;
    },
    openAiAgents() {
      actions.openView('ai-mcp');
    },
  };
  return actions;
}
