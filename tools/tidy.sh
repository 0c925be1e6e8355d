#!/usr/bin/env bash
# clang-tidy (.clang-tidy at the root) over the project's own sources in BUILD's compile database, and in
# BUILD/fuzz's once tests/fuzz/run.sh has configured it, in parallel; prints the findings and fails on
# any. Run it after a build: the tests include moc's output.
#   tools/tidy.sh [BUILD]      REDF_TIDY_JOBS sets the parallel runs (default: the cores)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-${BUILD_DIR:-$root/build}}" && pwd)
tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14) || { echo "tidy: run-clang-tidy not installed" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json, configure first" >&2; exit 1; }
ours="^$root/(src|tests|bench)/"
status=0
for db in "$build" "$build/fuzz"; do
  [ -f "$db/compile_commands.json" ] || continue
  log="$db/tidy.log"
  if "$tidy" -quiet -p "$db" -j "${REDF_TIDY_JOBS:-$(nproc)}" -header-filter="$ours.*\.h\$" "$ours" >"$log" 2>&1; then
    echo "tidy: no findings in $(grep -c '^clang-tidy' "$log") files of $db"
  else
    # The findings without the colours and the per-file command lines; the whole run is in the log.
    sed -r 's/\x1b\[[0-9;]*m//g' "$log" |
      grep -vE '^(clang-tidy|[0-9]+ warnings?( and [0-9]+ errors?)? generated\.|Suppressed [0-9]+ warnings|Use -header-filter)' || true
    echo "tidy: findings above (all of it in $log)"
    status=1
  fi
done
exit $status
