#!/bin/sh
# Runs a command on a real X display of its own (a fresh Xvfb through xvfb-run), so a test meets real
# window activation and modal boxes. Exits 77 (ctest's skip) with the reason when no X server starts.
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIP: xvfb-run is not installed (Debian package xvfb)"
  exit 77
fi
marker=$(mktemp)
rm -f "$marker"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  sh -c 'touch "$0"; exec "$@"' "$marker" "$@" || status=$?
if [ ! -e "$marker" ]; then
  echo "SKIP: no X server could start (xvfb-run status $status)"
  exit 77
fi
rm -f "$marker"
exit $status
