// The binding every element component shares: where the element sits in the
// document (section uid and path), whether it is selected, its marker
// attributes for click mapping, and its own classes and style.
import { computed, inject, provide, toRef, unref } from 'vue';
import { useRenderContext } from './context.js';
import { readObject, readText } from './data.js';
import { backgroundStyle } from './style.js';

export const elementProps = {
  object: { type: Object, required: true },
  path: { type: Array, default: () => [] },
};

const SECTION_UID = Symbol('quorvane-section-uid');

export function provideSectionUid(uid) {
  provide(SECTION_UID, computed(() => readText(typeof uid === 'function' ? uid() : unref(uid))));
}

// Outside any section the uid is empty. The provided computed itself is
// handed out: one per section, not one more per element.
const NO_SECTION = computed(() => '');

export function useSectionUid() {
  return inject(SECTION_UID, NO_SECTION);
}

function samePath(a, b) {
  return Array.isArray(a) && a.length === b.length && a.every((n, i) => n === b[i]);
}

export function ownStyle(style) {
  const result = {};
  for (const [name, value] of Object.entries(readObject(style))) {
    if (typeof value === 'string' && value !== '') result[name] = value;
    else if (typeof value === 'number' && Number.isFinite(value)) result[name] = String(value);
  }
  return result;
}

export function useElement(props, { editableClass = true } = {}) {
  const ctx = useRenderContext();
  const inherited = useSectionUid();
  // The uid, the mode and the data are read-only refs over a getter rather
  // than computeds: each is a lookup, cheaper to run again than to cache,
  // and a long page has thousands of elements, each of which would hold
  // three more effects. Whoever reads them still tracks what they read.
  // `selected` stays a computed: a pick changes the selection of one
  // element, and its cache keeps every other element from drawing again.
  //
  // The section's root element knows its uid itself (XSection passes it);
  // everything below takes it from the nearest section.
  const sectionUid = toRef(() => (typeof props.uid === 'string' ? props.uid : inherited.value));
  const editing = toRef(() => ctx.mode === 'edit');
  const selected = computed(() => {
    const selection = ctx.selection;
    return selection != null && selection.uid === sectionUid.value && samePath(selection.path, props.path);
  });
  const data = toRef(() => readObject(props.object.data));
  const markers = computed(() => {
    const attrs = {
      'data-qv-path': props.path.join('.'),
      'data-qv-uid': sectionUid.value,
      'data-qv-component': readText(props.object.component),
    };
    const threshold = readObject(props.object.style).threshold;
    if ((typeof threshold === 'string' && threshold !== '') || (typeof threshold === 'number' && Number.isFinite(threshold))) {
      attrs['data-threshold'] = String(threshold);
    }
    return attrs;
  });
  const classes = computed(() => {
    const list = [];
    if (selected.value) list.push('-qv-selected');
    if (editing.value && editableClass) list.push('is-editable');
    const own = Array.isArray(props.object.classes) ? props.object.classes : [];
    for (const name of own) if (typeof name === 'string' && name.trim()) list.push(name.trim());
    return list;
  });
  const style = computed(() => ({
    ...ownStyle(props.object.style),
    ...backgroundStyle(props.object.background, ctx.media.resolve, { keepPlaceholders: editing.value }),
  }));
  return { ctx, sectionUid, editing, selected, data, markers, classes, style };
}
