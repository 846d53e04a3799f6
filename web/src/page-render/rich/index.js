// The renderer's heavier elements: custom code, sliders, animations and the
// product and article listings drawn from the host's local mirror.
import './rich.css';
import XCode from './XCode.vue';
import XSwiper from './XSwiper.vue';
import XLottie from './XLottie.vue';
import XProduct from './XProduct.vue';
import XProducts from './XProducts.vue';
import XProductOverview from './XProductOverview.vue';
import XFeederProducts from './XFeederProducts.vue';
import XFeederBlogs from './XFeederBlogs.vue';

export const RICH_ELEMENTS = Object.freeze({
  XCode,
  XSwiper,
  XLottie,
  XProduct,
  XProducts,
  XProductOverview,
  XFeederProducts,
  XFeederBlogs,
});
