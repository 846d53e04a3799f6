// Every element component, registered globally (document code and listing
// frames name them in templates) and in the table XComponent draws from.
import { RICH_ELEMENTS } from '../rich/index.js';
import { installDocumentHelpers } from '../code/index.js';
import { registerElement } from './table.js';
import XComponent from '../XComponent.js';
import XSection from './XSection.js';
import { XColumn, XContainer, XRow } from './layoutElements.js';
import XColumnImageText from './XColumnImageText.vue';
import XText from './text.js';
import XButton from './XButton.js';
import XButtons from './XButtons.vue';
import XUploader from './XUploader.js';
import XMarquee from './XMarquee.vue';
import XScroller from './XScroller.vue';
import XDiv from './XDiv.js';
import XGalleryExpandable from './XGalleryExpandable.vue';
import XGalleryExpandableItem from './XGalleryExpandableItem.vue';
import XForm from './XForm.vue';
import XInputText from './XInputText.vue';
import XSearch from './XSearch.vue';
import XEmbedPage from './XEmbedPage.vue';
import XArticle from './XArticle.vue';
import XVideoBackground from './XVideoBackground.vue';

export const ELEMENTS = Object.freeze({
  XSection,
  XContainer,
  XRow,
  XColumn,
  XColumnImageText,
  XText,
  XButton,
  XButtons,
  XUploader,
  XMarquee,
  XScroller,
  XDiv,
  // Stored documents use both names for the same plain block.
  XDive: XDiv,
  XGalleryExpandable,
  XGalleryExpandableItem,
  XForm,
  XInputText,
  XSearch,
  XEmbedPage,
  XArticle,
  XVideoBackground,
  ...RICH_ELEMENTS,
});

export function installElements(app, ctx) {
  for (const [name, component] of Object.entries(ELEMENTS)) {
    registerElement(name, component);
    app.component(name, component);
  }
  app.component('XComponent', XComponent);
  installDocumentHelpers(app, ctx);
}
