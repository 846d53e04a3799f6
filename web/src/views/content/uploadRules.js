// What an upload accepts, checked before the file is read.

export function fileSizeText(bytes) {
  if (!Number.isFinite(bytes) || bytes < 0) return '—';
  if (bytes >= 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(bytes % (1024 * 1024) === 0 ? 0 : 1)} MiB`;
  if (bytes >= 1024) return `${Math.round(bytes / 1024)} KiB`;
  return `${bytes} bytes`;
}

// `entry` is the upload's entry (media, maxBytes); `file` has name, size, type.
export function uploadRefusal(entry, file) {
  if (!entry) return 'This change is not supported by this version.';
  if (!file) return 'Choose a file to upload.';
  if (file.size === 0) return 'The chosen file is empty.';
  if (file.size > entry.maxBytes) return `The file is larger than ${fileSizeText(entry.maxBytes)}.`;
  const wanted = entry.media === 'video' ? 'video/' : 'image/';
  if (typeof file.type === 'string' && file.type !== '' && !file.type.startsWith(wanted)) {
    return entry.media === 'video' ? 'Choose a video file.' : 'Choose an image file.';
  }
  return null;
}
