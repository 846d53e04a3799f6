#!/usr/bin/env bash
# Runs a test binary with an X display: the caller's when it has one,
# otherwise a private Xvfb server for this one run. -displayfd lets the
# server pick a free display number itself, so parallel runs cannot race for
# one (as guessing a free number does). The server listens on its abstract
# socket only, which belongs to the network namespace: a run inside its own
# namespace (scripts/with-private-loopback) may then get the same number as a
# run in another one without either replacing, or on exit deleting, the
# other's socket file in /tmp/.X11-unix.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export NO_AT_BRIDGE=1  # no accessibility bus in tests

for arg in "$@"; do
  if [[ $arg == --gtest_list_tests ]]; then exec "$@"; fi
done
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then exec "$@"; fi

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "run_with_display: no display and no Xvfb" >&2
  exit 1
fi
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -nolisten unix 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  if ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.1
done
if [[ ! -s $work/display ]]; then
  echo "run_with_display: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
"$@"
exit $?
