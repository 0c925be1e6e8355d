#!/usr/bin/env bash
# Sets up, builds and runs every test: a throwaway PostgreSQL cluster for the database tests, the
# tests (which start their own FTP and application servers), the fuzzers, the automation smoke check,
# then the guards: clang-format, the same tests again under the address and undefined-behaviour
# sanitizers (in BUILD_DIR-asan), and clang-tidy. REDF_QUICK=1 leaves the sanitizer run and clang-tidy
# out on a developer's machine; CI (CI=true) always runs everything.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/bootstrap.sh
redf_install_missing
redf_build
build=${BUILD_DIR:-build}
export BUILD_DIR=$(cd "$build" && pwd)
heavy=1
[ "${REDF_QUICK:-}" = 1 ] && [ "${CI:-}" != true ] && heavy=0

status=0
failed=()
guard_failed() { failed+=("$1"); status=1; }

ninja -C "$build" format-check >/dev/null 2>&1 || {
  echo "format: these files differ from .clang-format (ninja -C $build format fixes them):"
  { ninja -C "$build" format-check 2>&1 || true; } | grep -E 'error: code should be clang-formatted' | cut -d: -f1 | sort -u
  guard_failed format
}

pgdir=$(mktemp -d /tmp/redf-pg.XXXXXX)
sanlogs=$(mktemp -d /tmp/redf-san.XXXXXX)
cleanup() {
  tools/pg.sh stop "$pgdir" >/dev/null 2>&1 || true
  rm -rf "$pgdir" "$sanlogs"
}
trap cleanup EXIT
tools/pg.sh start "$pgdir" >/dev/null
set -a
source "$pgdir/pg.env"
set +a
export REDF_REQUIRE_PG=1

ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 || guard_failed tests
# Each fuzz target briefly, from its committed corpus (tests/fuzz/README.md runs them long).
tests/fuzz/run.sh 5 || guard_failed fuzz
if [ -x ../shared/tools/automation-smoke.sh ]; then
  # The smoke check runs build/bin/redf-shell.
  if [ "$(cd "$build" && pwd)" = "$PWD/build" ]; then
    ../shared/tools/automation-smoke.sh || guard_failed automation-smoke
  else
    echo "automation smoke skipped: it checks build/, not $build"
  fi
fi

if [ $heavy = 1 ]; then
  # Every test again, end-to-end ones included, on the sanitizer build. An address or leak report from
  # any process (the servers the tests start too) fails the run, and undefined behaviour stops the
  # process where it happens; tools/lsan.supp lists the third-party leaks. The packages are made from the
  # plain build only: instrumented programs need libraries that --as-needed leaves out of a plain one.
  asan=$BUILD_DIR-asan
  BUILD_DIR=$asan redf_build -DREDF_SANITIZE=ON
  sanitized=0
  ASAN_OPTIONS=detect_leaks=1:log_path=$sanlogs/asan \
    LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$asan" --output-on-failure -j"$(nproc)" --timeout 600 -LE packaging || sanitized=1
  if compgen -G "$sanlogs/*" >/dev/null; then
    cat "$sanlogs"/*
    sanitized=1
  fi
  [ $sanitized = 0 ] || guard_failed sanitizers
  tools/tidy.sh "$build" || guard_failed tidy
else
  echo "REDF_QUICK=1: sanitizer run and clang-tidy skipped"
fi

[ $status = 0 ] || echo "failed: ${failed[*]}"
exit $status
