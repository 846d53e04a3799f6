// The binding every element component shares: where the element sits in the
// document (section uid and path), whether it is selected, its marker
// attributes for click mapping, and its own classes and style.
//
// Stateful elements hold it as refs (useElement); the plain layout elements
// are functional components and read it in each draw (readElement).
import { computed, getCurrentInstance, provide, toRef, unref } from 'vue';
import { RENDER_CONTEXT, useRenderContext } from './context.js';
import { readObject, readText } from './data.js';
import { backgroundStyle } from './style.js';

export const elementProps = {
  object: { type: Object, required: true },
  path: { type: Array, default: () => [] },
};

const SECTION = Symbol('quorvane-section');

function selectedPathIn(selection, uid) {
  return selection != null && selection.uid === uid && Array.isArray(selection.path) ? selection.path.join('.') : null;
}

// A section gives everything below it its uid and the path of its selected
// element (null when none is). An element compares its own path with that
// path, not with the selection: a pick changes the path of the section it
// leaves and of the one it enters, so only elements in those two look again.
export function provideSectionUid(uid) {
  const ctx = useRenderContext();
  const sectionUid = computed(() => readText(typeof uid === 'function' ? uid() : unref(uid)));
  provide(SECTION, {
    uid: sectionUid,
    selectedPath: computed(() => selectedPathIn(ctx.selection, sectionUid.value)),
  });
}

// Outside any section the uid is empty, and the selection is read as it is.
const NO_SECTION = Object.freeze({ uid: computed(() => ''), selectedPath: null });

// The nearest section, from the provides of the instance drawing: in setup
// that is the element's own (holding what its parents provide); in a
// functional element it is the nearest stateful ancestor, whose own provide
// counts too (a section root's), where inject() would look one level up.
function sectionOf(instance) {
  return (instance && instance.provides[SECTION]) || NO_SECTION;
}

export function useSectionUid() {
  return sectionOf(getCurrentInstance()).uid;
}

function selectedPath(section, ctx, uid) {
  return section.selectedPath ? section.selectedPath.value : selectedPathIn(ctx.selection, uid);
}

export function ownStyle(style) {
  const result = {};
  for (const [name, value] of Object.entries(readObject(style))) {
    if (typeof value === 'string' && value !== '') result[name] = value;
    else if (typeof value === 'number' && Number.isFinite(value)) result[name] = String(value);
  }
  return result;
}

function markersOf(object, pathText, uid) {
  const attrs = {
    'data-qv-path': pathText,
    'data-qv-uid': uid,
    'data-qv-component': readText(object.component),
  };
  const threshold = readObject(object.style).threshold;
  if ((typeof threshold === 'string' && threshold !== '') || (typeof threshold === 'number' && Number.isFinite(threshold))) {
    attrs['data-threshold'] = String(threshold);
  }
  return attrs;
}

function classesOf(object, selected, editing, editableClass) {
  const list = [];
  if (selected) list.push('-qv-selected');
  if (editing && editableClass) list.push('is-editable');
  const own = Array.isArray(object.classes) ? object.classes : [];
  for (const name of own) if (typeof name === 'string' && name.trim()) list.push(name.trim());
  return list;
}

// Most elements have no background settings: their style is their own
// style alone, without building and merging an empty background style.
function styleOf(object, ctx, editing) {
  const own = ownStyle(object.style);
  const background = readObject(object.background);
  for (const name in background) {
    if (Object.hasOwn(background, name)) {
      return { ...own, ...backgroundStyle(background, ctx.media.resolve, { keepPlaceholders: editing }) };
    }
  }
  return own;
}

export function useElement(props, { editableClass = true } = {}) {
  const ctx = useRenderContext();
  const section = sectionOf(getCurrentInstance());
  // The uid, the mode and the data are read-only refs over a getter rather
  // than computeds: each is a lookup, cheaper to run again than to cache,
  // and a long page has thousands of elements, each of which would hold
  // three more effects. Whoever reads them still tracks what they read.
  // `selected` stays a computed: a pick changes the selection of one
  // element, and its cache keeps every other element from drawing again.
  //
  // The section's root element knows its uid itself (XSection passes it);
  // everything below takes it from the nearest section.
  const sectionUid = toRef(() => (typeof props.uid === 'string' ? props.uid : section.uid.value));
  const editing = toRef(() => ctx.mode === 'edit');
  const selected = computed(() => selectedPath(section, ctx, sectionUid.value) === props.path.join('.'));
  const data = toRef(() => readObject(props.object.data));
  const markers = computed(() => markersOf(props.object, props.path.join('.'), sectionUid.value));
  const classes = computed(() => classesOf(props.object, selected.value, editing.value, editableClass));
  const style = computed(() => styleOf(props.object, ctx, editing.value));
  return { ctx, sectionUid, editing, selected, data, markers, classes, style };
}

// The renderer context, for a functional element's draw (inject() there
// would read the provides of its parent's parent).
export function currentRenderContext() {
  return getCurrentInstance().provides[RENDER_CONTEXT];
}

// The same binding as plain values, for an element drawn by a functional
// component: read during its draw, so the draw tracks what it read, and it
// reads the section's selected path rather than the selection, so a pick
// draws again only the elements of the sections it touches.
export function readElement(props, { editableClass = true } = {}) {
  const instance = getCurrentInstance();
  const ctx = instance.provides[RENDER_CONTEXT];
  const section = sectionOf(instance);
  const uid = section.uid.value;
  const editing = ctx.mode === 'edit';
  const pathText = props.path.join('.');
  const selected = selectedPath(section, ctx, uid) === pathText;
  return {
    ctx,
    data: readObject(props.object.data),
    markers: markersOf(props.object, pathText, uid),
    classes: classesOf(props.object, selected, editing, editableClass),
    style: styleOf(props.object, ctx, editing),
  };
}
