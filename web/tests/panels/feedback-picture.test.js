// The screenshot sent with a report: its size read from the PNG header, the
// bounds it is scaled into so the native submission accepts it, and the
// drawing loop that shrinks an encoding still too large in bytes.
import { describe, expect, it, vi } from 'vitest';
import {
  PictureTooLarge, SUBMIT_MAX_BYTES, SUBMIT_MAX_PIXELS, SUBMIT_MAX_SIDE, dataUrlBytes, pngDimensions, preparePicture, submitSize,
} from '../../src/panels/feedbackPicture.js';

const u32 = (n) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
// A PNG data address whose header names the size, holding about `bytes`
// bytes (exactly, for small ones).
function png(width, height, bytes = 64) {
  const head = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, ...u32(width), ...u32(height), 8, 6, 0, 0, 0];
  const exact = bytes <= 4096;
  const all = new Uint8Array(exact ? Math.max(bytes, head.length) : 36);
  all.set(head);
  const encoded = btoa(String.fromCharCode(...all));
  return `data:image/png;base64,${encoded}${exact ? '' : 'A'.repeat(Math.ceil(bytes / 3) * 4 - encoded.length)}`;
}

describe('screenshot size', () => {
  it('reads the size and byte count of a PNG data address', () => {
    expect(pngDimensions(png(5120, 2880))).toEqual({ width: 5120, height: 2880 });
    expect(dataUrlBytes(png(10, 10, 1000))).toBe(1000);
    expect(dataUrlBytes(png(10, 10, 1001))).toBe(1001);
    expect(pngDimensions('data:image/png;base64,AAAA')).toBeNull();
    expect(pngDimensions('data:image/jpeg;base64,' + png(1, 1).split(',')[1])).toBeNull();
  });

  it.each([
    ['a HiDPI window', 5120, 2880],
    ['the largest capture', 8192, 3906],
    ['a tall capture', 1200, 8192],
    ['one pixel over the pixel bound', 4000, 3001],
    ['exactly the bounds', 4096, 2929],
    ['a small window', 1280, 800],
  ])('fits %s into what a report accepts, keeping its shape', (_label, width, height) => {
    const size = submitSize(width, height);
    expect(size.width).toBeLessThanOrEqual(SUBMIT_MAX_SIDE);
    expect(size.height).toBeLessThanOrEqual(SUBMIT_MAX_SIDE);
    expect(size.width * size.height).toBeLessThanOrEqual(SUBMIT_MAX_PIXELS);
    expect(Math.abs(size.width / size.height - width / height)).toBeLessThan(0.01);
    const fits = width <= SUBMIT_MAX_SIDE && height <= SUBMIT_MAX_SIDE && width * height <= SUBMIT_MAX_PIXELS;
    if (fits) expect(size).toEqual({ width, height });
    // Not smaller than it must be: one bound is (almost) reached.
    else expect(Math.max(size.width, size.height) >= SUBMIT_MAX_SIDE - 1 || size.width * size.height >= SUBMIT_MAX_PIXELS * 0.999).toBe(true);
  });
});

describe('preparing the screenshot', () => {
  const mark = { x: 0.1, y: 0.1, width: 0.2, height: 0.2 };
  // A drawer whose PNG holds `bytesPerPixel` bytes for each pixel drawn.
  const drawer = (bytesPerPixel) => vi.fn(async ({ width, height }) => png(width, height, Math.ceil(width * height * bytesPerPixel)));

  it('sends an unmarked capture that fits as it was taken', async () => {
    const source = png(1280, 800, 200_000);
    const draw = drawer(0.2);
    await expect(preparePicture(source, [], draw)).resolves.toBe(source);
    expect(draw).not.toHaveBeenCalled();
  });

  it('draws marks at the capture size when it fits', async () => {
    const draw = drawer(0.2);
    const url = await preparePicture(png(1280, 800), [mark], draw);
    expect(draw).toHaveBeenCalledWith({ width: 1280, height: 800 });
    expect(pngDimensions(url)).toEqual({ width: 1280, height: 800 });
  });

  it('scales down a HiDPI capture even without marks', async () => {
    const draw = drawer(0.2);
    const url = await preparePicture(png(5120, 2880), [], draw);
    const size = pngDimensions(url);
    expect(size.width).toBeLessThanOrEqual(4096);
    expect(size.width * size.height).toBeLessThanOrEqual(SUBMIT_MAX_PIXELS);
  });

  it('draws smaller again while the encoding is over 5 MiB', async () => {
    // A noisy picture: 1 byte a pixel, so 4096 by 2304 is about 9 MiB.
    const draw = drawer(1);
    const url = await preparePicture(png(5120, 2880), [mark], draw);
    expect(draw.mock.calls.length).toBeGreaterThan(1);
    expect(dataUrlBytes(url)).toBeLessThanOrEqual(SUBMIT_MAX_BYTES);
  });

  it('gives up on a picture that never fits', async () => {
    const draw = vi.fn(async ({ width, height }) => png(width, height, SUBMIT_MAX_BYTES + 1));
    await expect(preparePicture(png(2000, 1000), [mark], draw)).rejects.toBeInstanceOf(PictureTooLarge);
    expect(draw).toHaveBeenCalledTimes(5);
  });

  it('refuses a source that is not a PNG', async () => {
    await expect(preparePicture('data:image/png;base64,AAAA', [mark], drawer(1))).rejects.toThrow('not a PNG');
  });
});
