// Which component draws each view of the navigation table. Every view but
// Today is its own chunk, loaded the first time it is opened, so the page's
// first script stays small and start-up does not wait for screens the
// merchant may never open.
import { defineAsyncComponent } from 'vue';
import TodayView from './TodayView.vue';

const lazy = (load) => defineAsyncComponent({ loader: load, delay: 0 });

export const VIEW_COMPONENTS = Object.freeze({
  overview: TodayView,
  products: lazy(() => import('./ProductsView.vue')),
  orders: lazy(() => import('./OrdersView.vue')),
  velmora: lazy(() => import('./VelmoraView.vue')),
  customers: lazy(() => import('./CustomersView.vue')),
  incentives: lazy(() => import('./IncentivesView.vue')),
  marketing: lazy(() => import('./MarketingView.vue')),
  content: lazy(() => import('./ContentView.vue')),
  logistics: lazy(() => import('./LogisticsView.vue')),
  finance: lazy(() => import('./FinanceView.vue')),
  'ai-mcp': lazy(() => import('./AiAgentsView.vue')),
  sync: lazy(() => import('./sync/SyncCentreView.vue')),
  settings: lazy(() => import('./SettingsView.vue')),
});

export function viewComponent(viewId) {
  return VIEW_COMPONENTS[viewId] ?? TodayView;
}
