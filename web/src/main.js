import { createApp } from 'vue';
import App from './App.vue';
import { AppKey, applyLayoutDirection, createAppStore } from './app/store.js';
import './styles/tokens.css';
import './styles/base.css';

const app = createAppStore({ win: window });
// The direction is applied before the first paint so a right-to-left
// layout never flashes left-to-right.
applyLayoutDirection(window, app.layoutDirection);

// Restoring the session is a native round trip: start it before mounting so
// the answer is on its way while the first frame is drawn.
const ready = app.init();
createApp(App).provide(AppKey, app).mount('#app');
ready.catch(() => {});
