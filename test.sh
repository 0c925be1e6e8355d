#!/usr/bin/env bash
# Sets up, builds and runs every test: a throwaway PostgreSQL cluster for the database tests, the
# tests (which start their own FTP and application servers), then the automation smoke check.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/bootstrap.sh
redf_install_missing
redf_build
build=${BUILD_DIR:-build}
export BUILD_DIR=$(cd "$build" && pwd)

pgdir=$(mktemp -d /tmp/redf-pg.XXXXXX)
cleanup() {
  tools/pg.sh stop "$pgdir" >/dev/null 2>&1 || true
  rm -rf "$pgdir"
}
trap cleanup EXIT
tools/pg.sh start "$pgdir" >/dev/null
set -a
source "$pgdir/pg.env"
set +a
export REDF_REQUIRE_PG=1

status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 || status=$?
# Each fuzz target briefly, from its committed corpus (tests/fuzz/README.md runs them long).
tests/fuzz/run.sh 5 || status=1
if [ -x ../shared/tools/automation-smoke.sh ]; then
  # The smoke check runs build/bin/redf-shell.
  if [ "$(cd "$build" && pwd)" = "$PWD/build" ]; then
    ../shared/tools/automation-smoke.sh || status=1
  else
    echo "automation smoke skipped: it checks build/, not $build"
  fi
fi
exit $status
