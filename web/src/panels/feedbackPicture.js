// The screenshot as it is sent: the highlights burnt into it, and drawn no
// larger than the native submission accepts. A capture may be taken up to
// 8192 pixels a side, so a HiDPI window would otherwise be captured and then
// refused with every report.

import { PNG_DATA_PREFIX } from '../clients/feedback.js';

export const SUBMIT_MAX_SIDE = 4096;
export const SUBMIT_MAX_PIXELS = 12_000_000;
export const SUBMIT_MAX_BYTES = 5 * 1024 * 1024;
// Re-encoding a smaller picture normally fits at once; a picture that still
// does not fit after this many tries is reported as too large.
const MAX_ATTEMPTS = 5;

// The number of bytes a base64 data address holds.
export function dataUrlBytes(url) {
  const body = url.length - url.indexOf(',') - 1;
  const padding = url.endsWith('==') ? 2 : url.endsWith('=') ? 1 : 0;
  return Math.floor((body * 3) / 4) - padding;
}

// Width and height from a PNG data address's header, or null when it does
// not start like a PNG.
export function pngDimensions(url) {
  if (typeof url !== 'string' || !url.startsWith(PNG_DATA_PREFIX)) return null;
  let head;
  try {
    head = atob(url.slice(PNG_DATA_PREFIX.length, PNG_DATA_PREFIX.length + 32));
  } catch {
    return null;
  }
  if (head.length < 24) return null;
  const byte = (i) => head.charCodeAt(i);
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (!signature.every((b, i) => byte(i) === b) || head.slice(12, 16) !== 'IHDR') return null;
  const u32 = (i) => ((byte(i) << 24) >>> 0) + (byte(i + 1) << 16) + (byte(i + 2) << 8) + byte(i + 3);
  return { width: u32(16), height: u32(20) };
}

export function fitsSubmission({ width, height }, bytes) {
  return width >= 1 && height >= 1 && width <= SUBMIT_MAX_SIDE && height <= SUBMIT_MAX_SIDE
    && width * height <= SUBMIT_MAX_PIXELS && bytes <= SUBMIT_MAX_BYTES;
}

// The largest size of the same shape within the side and pixel bounds.
export function submitSize(width, height) {
  const scale = Math.min(1, SUBMIT_MAX_SIDE / width, SUBMIT_MAX_SIDE / height, Math.sqrt(SUBMIT_MAX_PIXELS / (width * height)));
  let w = Math.max(1, Math.floor(width * scale));
  let h = Math.max(1, Math.floor(height * scale));
  while (w * h > SUBMIT_MAX_PIXELS) {
    if (w >= h) w -= 1;
    else h -= 1;
  }
  return { width: w, height: h };
}

// A size whose encoding should come under the byte bound, from the size and
// byte count of an encoding that did not.
export function shrinkForBytes({ width, height }, bytes) {
  const scale = Math.sqrt(SUBMIT_MAX_BYTES / bytes) * 0.9;
  return { width: Math.max(1, Math.floor(width * scale)), height: Math.max(1, Math.floor(height * scale)) };
}

export class PictureTooLarge extends Error {}

// `draw(size)` paints the picture with its marks at that size and answers its
// PNG data address. An unmarked capture that already fits is sent as it is.
export async function preparePicture(source, marks, draw) {
  const natural = pngDimensions(source);
  if (!natural) throw new Error('not a PNG');
  if (marks.length === 0 && fitsSubmission(natural, dataUrlBytes(source))) return source;
  let size = submitSize(natural.width, natural.height);
  for (let attempt = 0; attempt < MAX_ATTEMPTS; attempt += 1) {
    const url = await draw(size);
    const bytes = dataUrlBytes(url);
    if (fitsSubmission(size, bytes)) return url;
    size = shrinkForBytes(size, bytes);
  }
  throw new PictureTooLarge('the screenshot does not fit a report');
}

// The drawing step in the page: the capture scaled onto a canvas with the
// marks (fractions of the picture) stroked over it.
export function canvasDrawer(source, marks, colour) {
  let loaded = null;
  const image = () => {
    loaded ??= new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = () => reject(new Error('the screenshot could not be read'));
      img.src = source;
    });
    return loaded;
  };
  return async ({ width, height }) => {
    const img = await image();
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0, width, height);
    context.strokeStyle = colour;
    context.lineWidth = Math.max(2, Math.round(width / 400));
    for (const mark of marks) context.strokeRect(mark.x * width, mark.y * height, mark.width * width, mark.height * height);
    return canvas.toDataURL('image/png');
  };
}
