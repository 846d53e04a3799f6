// Settings of the scrolling text track.
import { readNumber, readText } from '../data.js';

export function marqueeCopies(repeat) {
  const value = readNumber(repeat);
  const count = value === undefined ? 10 : Math.round(value);
  return 2 * Math.min(40, Math.max(1, count));
}

export function marqueeVariables(data) {
  const duration = readText(data.duration).trim() || '10s';
  const space = readNumber(data.space);
  return {
    '--marquee-duration': /^\d+(\.\d+)?$/.test(duration) ? `${duration}s` : duration,
    '--marquee-space': `${space === undefined ? 200 : space}px`,
  };
}
