// Checks a page write before it is sent and turns the given fields into the
// body of "page.update" or "page.create". Every refusal names the field, so
// the merchant sees what to fix before anything leaves the device.
import { findUpload } from '../../../../operations/uploads.js';
import { uploadRefusal } from '../../uploadRules.js';
import { isPlainObject } from './tree.js';
import { DIRECTIONS } from './draft.js';

const KiB = 1024;
const MiB = 1024 * KiB;

export const LIMITS = Object.freeze({
  title: 255,
  name: 64,
  description: 256,
  note: 128,
  background: 65536,
  prompt: 512,
  cssClasses: 512,
  cssSelector: 512,
  cssClassBody: 16 * KiB,
  cssRaw: 256 * KiB,
  contentBytes: 32 * MiB,
  imageBytes: 2 * MiB,
  videoBytes: 8 * MiB,
});

export const VIDEO_EXTENSIONS = Object.freeze(['.mp4', '.m4v', '.mkv', '.3gp', '.avi', '.wmv', '.mov', '.ogg']);

export const SAVE_TEXTS = Object.freeze({
  nothing: 'There is nothing to save.',
  nameRequired: 'The page address is required.',
  nameLength: `The page address must be ${LIMITS.name} characters or fewer.`,
  nameForm: 'The page address may hold only letters, digits, hyphens and underscores.',
  direction: 'The direction must be auto, ltr or rtl.',
  color: 'The color must be a six-digit hex value such as #7A5BD0.',
  published: 'The published state must be true or false.',
  cluster: 'The cluster id must be 1 to 18 digits.',
  sections: 'The page document must list its sections.',
  contentSize: 'The page document is larger than the 32 MiB Quorvane accepts.',
  css: 'The CSS must be an object with classes and raw CSS.',
  cssClasses: `The CSS may hold at most ${LIMITS.cssClasses} classes.`,
  seo: 'The SEO document must be an object.',
});

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/;
const NAME_FORM = /^[\p{L}\p{N}][\p{L}\p{N}_-]*$/u;
const COLOR = /^#[0-9a-fA-F]{6}$/;
const CLUSTER = /^[0-9]{1,18}$/;

const length = (text) => [...text].length;
const bytes = (text) => new TextEncoder().encode(text).length;
const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

class Refusal extends Error {}
const refuse = (message) => {
  throw new Refusal(message);
};

// One text field: `label` starts each message ("The title", "Raw CSS").
function checkText(value, label, limit, { required = false } = {}) {
  const text = value == null ? '' : value;
  if (typeof text !== 'string') refuse(`${label} contains characters that cannot be sent.`);
  if (required && text.trim() === '') refuse(`${label} is required.`);
  if (length(text) > limit) refuse(`${label} must be ${limit.toLocaleString('en-US')} characters or fewer.`);
  if (CONTROL.test(text)) refuse(`${label} contains characters that cannot be sent.`);
  return text;
}

// The address as the platform stores it: lower case, words joined by "-".
export function normalisePageName(value) {
  return (typeof value === 'string' ? value : '').trim().toLowerCase().replace(/\s+/g, '-');
}

function checkName(value) {
  const name = normalisePageName(value);
  if (name === '') refuse(SAVE_TEXTS.nameRequired);
  if (length(name) > LIMITS.name) refuse(SAVE_TEXTS.nameLength);
  if (!NAME_FORM.test(name)) refuse(SAVE_TEXTS.nameForm);
  return name;
}

function checkContent(value) {
  if (!isPlainObject(value) || !Array.isArray(value.sections)) refuse(SAVE_TEXTS.sections);
  const content = { ...value, style: value.style ?? {} };
  if (bytes(JSON.stringify(content)) > LIMITS.contentBytes) refuse(SAVE_TEXTS.contentSize);
  return content;
}

function checkCss(value) {
  if (!isPlainObject(value)) refuse(SAVE_TEXTS.css);
  const classes = value.classes ?? [];
  if (!Array.isArray(classes)) refuse(SAVE_TEXTS.css);
  if (classes.length > LIMITS.cssClasses) refuse(SAVE_TEXTS.cssClasses);
  return {
    classes: classes.map((entry) => {
      if (!isPlainObject(entry)) refuse(SAVE_TEXTS.css);
      return {
        selector: checkText(entry.selector, 'A CSS selector', LIMITS.cssSelector, { required: true }),
        value: checkText(entry.value, 'A CSS class body', LIMITS.cssClassBody),
      };
    }),
    raw: checkText(value.raw, 'Raw CSS', LIMITS.cssRaw),
  };
}

const CHECKS = {
  title: (value) => checkText(typeof value === 'string' ? value.replace(/\s+/g, ' ').trim() : value, 'The title', LIMITS.title, { required: true }),
  name: checkName,
  description: (value) => checkText(value, 'The description', LIMITS.description),
  direction: (value) => (DIRECTIONS.includes(value) ? value : refuse(SAVE_TEXTS.direction)),
  color: (value) => {
    if (value == null || value === '') return null;
    if (typeof value !== 'string' || !COLOR.test(value.trim())) refuse(SAVE_TEXTS.color);
    return value.trim().toUpperCase();
  },
  note: (value) => checkText(value, 'The note', LIMITS.note),
  published: (value) => (typeof value === 'boolean' ? value : refuse(SAVE_TEXTS.published)),
  cluster_id: (value) => {
    if (value == null || value === '') return null;
    const text = String(value).trim();
    return CLUSTER.test(text) ? text : refuse(SAVE_TEXTS.cluster);
  },
  background: (value) => checkText(value, 'The background', LIMITS.background),
  prompt: (value) => checkText(value, 'The AI prompt', LIMITS.prompt),
  content: checkContent,
  css: checkCss,
  seo: (value) => (value === null || isPlainObject(value) ? value : refuse(SAVE_TEXTS.seo)),
};

export const BODY_FIELDS = Object.freeze(Object.keys(CHECKS));

// `fields` holds body names (cluster_id, not clusterId); only the ones
// present are checked and sent. Fields this model does not know are dropped.
export function buildSaveBody(fields) {
  const given = isPlainObject(fields) ? BODY_FIELDS.filter((key) => has(fields, key) && fields[key] !== undefined) : [];
  if (given.length === 0) return { ok: false, error: SAVE_TEXTS.nothing };
  const body = {};
  try {
    for (const key of given) body[key] = CHECKS[key](fields[key]);
  } catch (error) {
    if (error instanceof Refusal) return { ok: false, error: error.message };
    throw error;
  }
  return { ok: true, body };
}

const cut = (text, limit) => [...text].slice(0, limit).join('');

// The body creating an unpublished copy of a page (draft-shaped:
// {settings, content, css, seo}). `now` is the time in milliseconds, written
// in base 36 into the copy's address so copies do not collide.
export function duplicateBody(page, now = Date.now()) {
  const settings = page?.settings ?? {};
  const title = typeof settings.title === 'string' && settings.title.trim() !== '' ? settings.title : 'Untitled page';
  const name = normalisePageName(settings.name) || 'page';
  const body = {
    title: cut(`${title} (copy)`, LIMITS.title),
    name: cut(`${name}-copy-${now.toString(36)}`, LIMITS.name),
    published: false,
    content: page?.content ?? { sections: [], style: {} },
    description: settings.description ?? '',
    direction: settings.direction || 'auto',
    color: settings.color || null,
    note: settings.note ?? '',
    css: page?.css ?? { classes: [], raw: '' },
    background: settings.background ?? '',
  };
  if (isPlainObject(page?.seo) && Object.keys(page.seo).length > 0) body.seo = page.seo;
  if (settings.clusterId) body.cluster_id = settings.clusterId;
  return body;
}

export const UPLOAD_OPERATIONS = Object.freeze({
  image: 'page.content-image.upload',
  video: 'page.content-video.upload',
  cover: 'page.cover.upload',
});

export const UPLOAD_TEXTS = Object.freeze({
  videoType: `Choose a video file ending in ${VIDEO_EXTENSIONS.join(', ')}.`,
});

// Refuses a file the platform would refuse, before it is read. `file` has
// name, size and type. Answers { ok: true, operation } or { ok: false, error }.
export function checkUpload(file, kind) {
  const operation = UPLOAD_OPERATIONS[kind];
  const refusal = uploadRefusal(findUpload(operation), file);
  if (refusal) return { ok: false, error: refusal };
  if (kind === 'video') {
    const name = String(file.name ?? '').toLowerCase();
    if (!VIDEO_EXTENSIONS.some((ext) => name.endsWith(ext))) return { ok: false, error: UPLOAD_TEXTS.videoType };
  }
  return { ok: true, operation };
}
