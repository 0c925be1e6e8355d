#!/usr/bin/env bash
# The server's generation against sqlite3 -csv + zip of the same rows, and on PostgreSQL against
# psql's \copy to its output through pigz -1; eight generations at once against one and the server's
# memory as the documents grow, on both engines; the split of the work; over one company's documents.
#
#   bench/generation.sh [--quick] [--runs N]     default 1,000,000 documents; --quick 200,000
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$project/build}
documents=1000000
many=4000000 # for the memory: a quarter of them is as many as the documents above
runs=5
while [ $# -gt 0 ]; do
  case $1 in
    --quick) documents=200000; many=800000 ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: bench/generation.sh [--quick] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done
# The by-hand side's tools, from Debian when missing.
# shellcheck source=/dev/null
. "$project/tools/bootstrap.sh"
REDF_PACKAGES=(pigz zip sqlite3 postgresql)
redf_install_missing
bench=$build/bin/bench_generation
[ -x "$bench" ] || { echo "generation.sh: $bench not built (ninja -C $build bench_generation)" >&2; exit 1; }

work=$(mktemp -d /tmp/redf-bench-gen.XXXXXX)
# PostgreSQL's user must reach the cluster's folder: one of its own, not inside $work.
pg=$(mktemp -d /tmp/redf-bench-pg.XXXXXX)
cleanup() {
  "$project/tools/pg.sh" stop "$pg" >/dev/null 2>&1 || true
  rm -rf "$work" "$pg"
}
trap cleanup EXIT

echo "$documents documents of one company, $(nproc) cores"
"$bench" make "$work/empresa.db" "$documents"
"$bench" compare "$work/empresa.db" --runs "$runs" 2>/dev/null
"$bench" split "$work/empresa.db" 2>/dev/null
"$bench" make "$work/many.db" "$many"
echo "memory over $many documents of one company:"
"$bench" memory "$work/many.db" 2>/dev/null

"$project/tools/pg.sh" start "$pg" >/dev/null
set -a
# shellcheck source=/dev/null
. "$pg/pg.env"
set +a
"$bench" load-pg "$work/empresa.db" 2>&1 | grep -v "^redf\." || true
"$bench" compare "$work/empresa.db" --runs "$runs" --pg 2>/dev/null
"$bench" load-pg "$work/many.db" 2>&1 | grep -v "^redf\." || true
"$bench" memory "$work/many.db" --pg 2>/dev/null
