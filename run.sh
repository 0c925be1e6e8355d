#!/usr/bin/env bash
# Sets up, builds and starts everything on loopback (demo database, FTP server, application server),
# then the shell: on the desktop when there is a display, otherwise in automation mode with
# tools/demo.script, printing what it observed and where the screenshot is.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/bootstrap.sh
redf_install_missing
redf_build

build=$(cd "${BUILD_DIR:-build}" && pwd)
export BUILD_DIR=$build
root=$PWD
stack=$root/run/stack
trap '"$root/tools/stack.sh" stop "$stack" >/dev/null 2>&1 || true' EXIT
tools/stack.sh start "$stack"

# The screen tidies files of the typed name in the current folder: keep that inside run/.
cd run
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$build/bin/redf-shell" --config "$stack/shell.ini"
else
  echo "no display: automation mode with tools/demo.script"
  status=0
  "$build/bin/redf-shell" --config "$stack/shell.ini" --script ../tools/demo.script >transcript.txt || status=$?
  cat transcript.txt
  echo "transcript: $PWD/transcript.txt"
  [ -f redf.png ] && echo "screenshot: $PWD/redf.png"
  register=$stack/target/REDF0126
  if [ -f "$register" ]; then
    echo "register: $register (archive $register.zip)"
  else
    echo "the export did not leave the register in $stack/target"
    status=1
  fi
  exit $status
fi
