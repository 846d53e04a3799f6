// "1–20 of 143": the rows a page shows, in the list's own words.
export function pageRange(offset, size, total) {
  if (total <= 0) return '0 of 0';
  const first = Math.min(offset, total - 1) + 1;
  const last = Math.min(offset + size, total);
  return `${first}–${last} of ${total}`;
}

export function pageOf(rows, offset, size) {
  return rows.slice(offset, offset + size);
}
