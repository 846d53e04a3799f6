// A section: the root element of one stored section. It keeps the one piece
// of state a section needs, what it gives everything below it (its uid and
// the path of its selected element), and draws itself and its children in
// one render function: the elements below that keep no state are drawn in
// place, so what they read is tracked here, and a pick draws again only the
// sections it touches.
import { Fragment, createCommentVNode, h } from 'vue';
import { elementProps, provideSectionUid, readElement } from '../binding.js';
import { readFlag, readObject } from '../data.js';
import BackgroundVideo from './BackgroundVideo.vue';
import XChildren from './XChildren.js';
import { backgroundVideoOf } from './layout.js';

export default {
  name: 'XSection',
  props: { ...elementProps, uid: { type: String, default: '' } },
  setup(props) {
    provideSectionUid(() => props.uid);
    return () => {
      const { data, markers, classes, style } = readElement(props);
      const { object, path } = props;
      const background = readObject(object.background);
      const video = backgroundVideoOf(object);
      const own = {
        id: object.id || undefined,
        class: ['section', [{ '-dark': background.dark === true, '-no-padding': readFlag(data.no_padding) }, classes]],
        style,
        ...markers,
      };
      // The same nodes the section's template drew: the video's place
      // (a comment while it has none) and the children as one fragment.
      return h('section', own, [
        video ? h(BackgroundVideo, { key: 0, src: video }) : createCommentVNode('', true),
        h(Fragment, null, XChildren({ object, path })),
      ]);
    };
  },
};
