// The two settings changes that carry files: a custom font family (added,
// or changed with its files replaced) and the domain association file of
// Apple Pay. Each is one multi-file upload: form values in `body` and the
// files as named parts. The rules below are the desktop side's own, checked
// here first so the merchant reads what is wrong before anything is read or
// sent; sizes are checked before a file is read, kinds once its first bytes
// are known.
import { findUpload } from '../../operations/uploads.js';
import { fileSizeText } from '../content/uploadRules.js';

export const FONT_CREATE = 'shop.font.create';
export const FONT_UPDATE = 'shop.font.update';
export const VERIFICATION_UPLOAD = 'shop.verification.upload';

// The whole request: every file part together.
export const REQUEST_LIMIT = findUpload(FONT_CREATE)?.maxBytes ?? 8 * 1024 * 1024;

export const FONT_NAME_MAX = 80;
export const FONT_FILE_MAX = 2 * 1024 * 1024;
export const FONT_FILES_MAX = 4;
export const FONT_FACES_MAX = 18;
// Files of one face, kept and new counted apart.
export const FACE_FILES_MAX = 4;
export const FONT_FALLBACKS = Object.freeze(['sans-serif', 'serif', 'monospace', 'cursive', 'system-ui']);
export const FONT_STYLES = Object.freeze(['normal', 'italic']);
export const FONT_WEIGHTS = Object.freeze([100, 200, 300, 400, 500, 600, 700, 800, 900]);
export const FONT_FORMATS = Object.freeze(['woff2', 'woff', 'ttf', 'otf']);
export const FONT_ACCEPT = FONT_FORMATS.map((format) => `.${format}`).join(',');
const PART_KEYS = ['font_file_0', 'font_file_1', 'font_file_2', 'font_file_3'];

export const VERIFICATION_MAX = 32768;
export const VERIFICATION_MIN_CHARS = 100;
export const VERIFICATION_FILE = 'apple-developer-merchantid-domain-association';
const DOMAIN_MAX = 253;

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const CANONICAL_ID = /^[1-9][0-9]{0,17}$/;

export const formatLabel = (format) => format.toUpperCase();
const faceLabel = (face) => `${face.weight} ${face.style}`;

// ------------------------------------------------------------ font files

// The format a font file is sent as, from its extension; the desktop side
// takes only a file whose extension names its format.
export function fontFormatOf(name) {
  const base = String(name ?? '').split(/[\\/]/).pop();
  const dot = base.lastIndexOf('.');
  if (dot <= 0) return null;
  const extension = base.slice(dot + 1).toLowerCase();
  return FONT_FORMATS.includes(extension) ? extension : null;
}

// Why a chosen file cannot be a font part, judged before it is read.
export function fontFileRefusal(file) {
  if (!fontFormatOf(file?.name)) return `${file?.name ?? 'The file'}: choose a WOFF2, WOFF, TTF or OTF font file.`;
  if (file.size === 0) return `${file.name} is empty.`;
  if (file.size > FONT_FILE_MAX) return `${file.name} is larger than ${fileSizeText(FONT_FILE_MAX)}.`;
  return null;
}

const ascii = (bytes) => String.fromCharCode(...bytes.slice(0, 4));

// The first bytes every file of the format starts with.
export function fontSignatureMatches(bytes, format) {
  if (!bytes || bytes.length < 4) return false;
  const head = ascii(bytes);
  if (format === 'ttf') return head === '\u0000\u0001\u0000\u0000' || head === 'true' || head === 'typ1';
  if (format === 'otf') return head === 'OTTO';
  if (format === 'woff') return head === 'wOFF';
  return format === 'woff2' && head === 'wOF2';
}

// ------------------------------------------------------------ font drafts

// A face the merchant adds: the first weight and style no other face has,
// regular and bold first, each upright then italic.
export function newFace(faces = []) {
  const used = new Set(faces.map(faceLabel));
  for (const weight of [400, 700, ...FONT_WEIGHTS.filter((w) => w !== 400 && w !== 700)]) {
    for (const style of FONT_STYLES) {
      if (!used.has(`${weight} ${style}`)) return { weight, style, existing: false, kept: [], files: [] };
    }
  }
  return { weight: 400, style: 'normal', existing: false, kept: [], files: [] };
}

// The dialog's starting draft: a new family with one face, or the stored
// family with every stored file kept.
export function fontDraft(font = null) {
  if (!font) return { name: '', fallback: 'sans-serif', faces: [newFace()] };
  const faces = (Array.isArray(font.faces) ? font.faces : []).map((face) => ({
    weight: face.weight,
    style: face.style,
    existing: true,
    kept: (Array.isArray(face.sources) ? face.sources : []).map((source) => ({
      id: String(source.id),
      name: source.originalName || `${faceLabel(face)}.${source.format}`,
      format: source.format,
      keep: true,
    })),
    files: [],
  }));
  return { name: font.name ?? '', fallback: FONT_FALLBACKS.includes(font.fallback) ? font.fallback : '', faces };
}

const keptIds = (face) => face.kept.filter((k) => k.keep).map((k) => k.id);
const faceShape = (face) => `${faceLabel(face)}:${keptIds(face).join(',')}`;

// Whether the faces differ from the stored ones; unchanged faces are not
// sent, so a rename keeps the files as they are.
export function facesChanged(draft, font) {
  if (draft.faces.some((face) => face.files.length > 0)) return true;
  const stored = fontDraft(font).faces;
  return stored.length !== draft.faces.length || stored.some((face, i) => faceShape(face) !== faceShape(draft.faces[i]));
}

function nameError(value) {
  const name = String(value ?? '');
  if (name.trim() === '') return 'Name is required.';
  if ([...name].length > FONT_NAME_MAX) return `Name has at most ${FONT_NAME_MAX} characters.`;
  if (CONTROL.test(name)) return 'Name must be one line without control characters.';
  return null;
}

// Everything that can be judged without reading the files. Gives
// { errors, faces } where `faces` is what is sent (null: no faces sent) and
// `parts` the new files with their part keys.
export function checkFontDraft(draft, { font = null } = {}) {
  const update = font !== null;
  const errors = {};
  const name = nameError(draft.name);
  if (name) errors.name = name;
  if (!FONT_FALLBACKS.includes(draft.fallback)) errors.fallback = 'Choose a fallback font.';
  if (update && !facesChanged(draft, font)) return { errors, faces: null, parts: [] };

  const faceErrors = {};
  const faces = [];
  const parts = [];
  const seen = new Set();
  let sources = 0;
  let total = 0;
  draft.faces.forEach((face, index) => {
    const problems = [];
    if (!FONT_WEIGHTS.includes(face.weight) || !FONT_STYLES.includes(face.style)) problems.push('Choose a weight and a style.');
    else if (seen.has(faceLabel(face))) problems.push(`Another face is already ${faceLabel(face)}.`);
    seen.add(faceLabel(face));
    const kept = update ? keptIds(face) : [];
    if (kept.length > FACE_FILES_MAX) problems.push(`Keep at most ${FACE_FILES_MAX} files of this face.`);
    if (kept.some((id) => !CANONICAL_ID.test(id))) problems.push('A kept file has an id Quorvane cannot take back; remove it.');
    if (face.files.length > FACE_FILES_MAX) problems.push(`Add at most ${FACE_FILES_MAX} files to this face.`);
    const formats = new Set();
    const entries = [];
    for (const file of face.files) {
      const refusal = fontFileRefusal(file);
      if (refusal) {
        problems.push(refusal);
        continue;
      }
      const format = fontFormatOf(file.name);
      if (formats.has(format)) problems.push(`Only one new ${formatLabel(format)} file per face.`);
      formats.add(format);
      const key = PART_KEYS[parts.length] ?? null;
      parts.push({ key, file, format });
      total += file.size;
      entries.push({ key, format });
    }
    sources += kept.length + entries.length;
    if (problems.length > 0) faceErrors[index] = problems.join(' ');
    faces.push(update ? { weight: face.weight, style: face.style, keep_file_ids: kept, files: entries } : { weight: face.weight, style: face.style, files: entries });
  });
  if (Object.keys(faceErrors).length > 0) errors.faces = faceErrors;
  if (draft.faces.length === 0) errors.form = 'Add at least one face.';
  else if (draft.faces.length > FONT_FACES_MAX) errors.form = `A family has at most ${FONT_FACES_MAX} faces.`;
  // A refused file is already said; asking for a file as well would mislead.
  else if (sources === 0 && !errors.faces) errors.form = update ? 'Keep or add at least one font file.' : 'Add at least one font file.';
  else if (parts.length > FONT_FILES_MAX) errors.form = `Add at most ${FONT_FILES_MAX} new font files in one upload.`;
  else if (total > REQUEST_LIMIT) errors.form = `The files together are larger than ${fileSizeText(REQUEST_LIMIT)}.`;
  return { errors, faces, parts };
}

export const hasErrors = (errors) => Object.keys(errors).length > 0;

// ------------------------------------------------------------ reading

export async function readBytes(file) {
  return new Uint8Array(await file.arrayBuffer());
}

export function bytesToBase64(bytes) {
  let binary = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(binary);
}

async function readAll(items, read) {
  const out = [];
  for (const item of items) {
    try {
      out.push(await read(item.file));
    } catch {
      return { error: `${item.file.name || 'The file'} could not be read.` };
    }
  }
  return { bytes: out };
}

// ------------------------------------------------------------ requests

// The upload of a new family (`font` null) or of a change to `font`.
// Gives { request } or { errors }; files are read only once the draft is
// sound. `read(file)` gives the file's bytes.
export async function fontUploadRequest({ draft, font = null, shopId, accountId, read = readBytes }) {
  const checked = checkFontDraft(draft, { font });
  if (hasErrors(checked.errors)) return { errors: checked.errors };
  const body = { name: String(draft.name).trim(), fallback: draft.fallback };
  const files = [];
  if (checked.faces) {
    const loaded = await readAll(checked.parts, read);
    if (loaded.error) return { errors: { form: loaded.error } };
    const faceErrors = {};
    checked.parts.forEach((part, i) => {
      const bytes = loaded.bytes[i];
      const size = bytes.length;
      let problem = null;
      if (size === 0) problem = `${part.file.name} is empty.`;
      else if (size > FONT_FILE_MAX) problem = `${part.file.name} is larger than ${fileSizeText(FONT_FILE_MAX)}.`;
      else if (!fontSignatureMatches(bytes, part.format)) problem = `${part.file.name} does not hold ${formatLabel(part.format)} font data.`;
      if (problem) {
        const index = draft.faces.findIndex((face) => face.files.includes(part.file));
        faceErrors[index] = faceErrors[index] ? `${faceErrors[index]} ${problem}` : problem;
        return;
      }
      files.push({ key: part.key, fileName: part.file.name, contentBase64: bytesToBase64(bytes) });
    });
    if (hasErrors(faceErrors)) return { errors: { faces: faceErrors } };
    const total = loaded.bytes.reduce((sum, bytes) => sum + bytes.length, 0);
    if (total > REQUEST_LIMIT) return { errors: { form: `The files together are larger than ${fileSizeText(REQUEST_LIMIT)}.` } };
    body.faces = checked.faces;
  }
  const params = font ? { shop_id: String(shopId), font_id: String(font.id) } : { shop_id: String(shopId) };
  return {
    request: { operation: font ? FONT_UPDATE : FONT_CREATE, params, expectedAccountId: accountId, body, files },
  };
}

// ------------------------------------------------------------ verification file

// The host the file is for, as typed: trimmed and in lower case. Empty
// means every domain of the shop.
export const verificationDomain = (value) => String(value ?? '').trim().toLowerCase();

export function domainError(domain) {
  if (domain === '') return null;
  const wrong = 'Write a host name such as shop.example.com: letters, digits and hyphens, no wildcard.';
  if (domain.length > DOMAIN_MAX) return `The domain has at most ${DOMAIN_MAX} characters.`;
  if (domain.startsWith('*.') || !domain.includes('.')) return wrong;
  const labels = domain.split('.');
  if (labels.some((label) => label === '' || label.startsWith('-') || label.endsWith('-') || !/^[a-z0-9-]+$/.test(label))) return wrong;
  return null;
}

export function checkVerificationDraft(draft) {
  const errors = {};
  const domain = domainError(verificationDomain(draft.domain));
  if (domain) errors.domain = domain;
  const file = draft.file;
  if (!file) errors.file = 'Choose the domain association file.';
  else if (file.size === 0) errors.file = `${file.name} is empty.`;
  else if (file.size > VERIFICATION_MAX) errors.file = `${file.name} is larger than ${fileSizeText(VERIFICATION_MAX)}.`;
  return errors;
}

// Characters of the file as text, or null when it is not UTF-8 text. A
// byte order mark counts as a character.
export function textLength(bytes) {
  try {
    return [...new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes)].length;
  } catch {
    return null;
  }
}

export async function verificationUploadRequest({ draft, shopId, accountId, read = readBytes }) {
  const errors = checkVerificationDraft(draft);
  if (hasErrors(errors)) return { errors };
  const loaded = await readAll([{ file: draft.file }], read);
  if (loaded.error) return { errors: { file: loaded.error } };
  const [bytes] = loaded.bytes;
  const name = draft.file.name;
  if (bytes.length === 0) return { errors: { file: `${name} is empty.` } };
  if (bytes.length > VERIFICATION_MAX) return { errors: { file: `${name} is larger than ${fileSizeText(VERIFICATION_MAX)}.` } };
  const chars = textLength(bytes);
  if (chars === null) return { errors: { file: `${name} is not a text file: the association file is UTF-8 text.` } };
  if (chars < VERIFICATION_MIN_CHARS) {
    return { errors: { file: `${name} has ${chars} characters; an association file has at least ${VERIFICATION_MIN_CHARS}.` } };
  }
  const domain = verificationDomain(draft.domain);
  return {
    request: {
      operation: VERIFICATION_UPLOAD,
      params: { shop_id: String(shopId) },
      expectedAccountId: accountId,
      body: domain ? { domain } : {},
      files: [{ key: 'file', fileName: name || VERIFICATION_FILE, contentBase64: bytesToBase64(bytes) }],
    },
  };
}
