// Up and down move the focus between the rows of a record list (each row
// is focusable and carries `data-record-id`). A view's list panel listens,
// so one handler serves whichever list the panel shows.
export function moveBetweenRows(event) {
  if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
  const row = event.target?.closest?.('tr[data-record-id]');
  if (!row) return;
  const next = event.key === 'ArrowDown' ? row.nextElementSibling : row.previousElementSibling;
  if (next) {
    event.preventDefault();
    next.focus();
  }
}
