#!/usr/bin/env bash
# Runs bench_lookup on SQLite and on a throwaway PostgreSQL cluster, stopped on exit.
#
#   bench/run.sh [runs]      BUILD_DIR=... picks the build (default: build)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd -P)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
BENCH=$BUILD_DIR/bin/bench_lookup
[ -x "$BENCH" ] || {
    echo "run.sh: $BENCH not built (ninja -C $BUILD_DIR bench_lookup)" >&2
    exit 1
}

# Short: the cluster's unix socket lives in this folder.
PG_DIR=$(mktemp -d /tmp/redf-bench.XXXXXX)
cleanup() {
    "$ROOT/tools/pg.sh" stop "$PG_DIR" >/dev/null 2>&1 || true
    rm -rf "$PG_DIR"
}
trap cleanup EXIT

"$ROOT/tools/pg.sh" start "$PG_DIR" >/dev/null
set -a
# shellcheck source=/dev/null
. "$PG_DIR/pg.env"
set +a
"$BENCH" "$@"
