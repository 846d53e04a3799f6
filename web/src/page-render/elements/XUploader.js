// An image, optionally a link, with aspect, float, round and fit settings
// and a foreground layer. It keeps no state, and a long page holds many, so
// it is a functional component.
import { h } from 'vue';
import { elementProps, readElement } from '../binding.js';
import { readFlag, readNumber, readObject, readText, removePlaceholders } from '../data.js';
import { backgroundStyle } from '../style.js';
import BackgroundVideo from './BackgroundVideo.vue';
import { backgroundVideoOf } from './layout.js';

function holderStyle(style, setting) {
  const result = { ...style };
  const aspect = readNumber(setting.aspect);
  if (aspect !== undefined && aspect > 0) result.aspectRatio = String(aspect);
  const float = readText(setting.float);
  if (float) result.float = float === 'true' ? 'left' : float;
  else if (setting.float === true) result.float = 'left';
  if (readFlag(setting.round)) result.borderRadius = '50%';
  return result;
}

// Animations set on the element play on the picture itself.
function imageStyle(object, setting) {
  const result = { objectFit: readFlag(setting.contain) ? 'contain' : 'cover' };
  for (const [name, value] of Object.entries(readObject(object.style))) {
    if (name.startsWith('animation') && (typeof value === 'string' || typeof value === 'number')) result[name] = String(value);
  }
  return result;
}

function altText(data, source) {
  const own = readText(data.alt).trim();
  if (own) return own;
  const name = source.trim().split(/[\\/_]/).filter(Boolean).pop() || '';
  return `Image ${name}`;
}

export default function XUploader(props) {
  const { ctx, data, markers, classes, style } = readElement(props);
  const editing = ctx.mode === 'edit';
  const setting = readObject(data.setting);
  const source = editing ? readText(data.src) : removePlaceholders(data.src);
  const address = ctx.media.resolve(source);
  const link = removePlaceholders(data.link).trim();
  const tag = link && !editing ? 'a' : 'div';
  const fg = readObject(setting.fg);
  const video = backgroundVideoOf(props.object);
  const inside = [];
  if (video) inside.push(h(BackgroundVideo, { src: video }));
  if (address) inside.push(h('img', { src: address, alt: altText(data, source), loading: 'lazy', style: imageStyle(props.object, setting) }));
  if (Object.keys(fg).length) inside.push(h('div', { class: 'x--foreground', style: backgroundStyle(fg, ctx.media.resolve) }));
  return h(tag, {
    href: tag === 'a' ? link : undefined,
    class: ['image-container x--uploader', { '-empty': !address, '-round': readFlag(setting.round) }, classes],
    style: holderStyle(style, setting),
    ...markers,
  }, inside);
}

XUploader.props = elementProps;
