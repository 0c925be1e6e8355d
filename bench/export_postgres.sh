#!/usr/bin/env bash
# The whole export through the screen on the --postgres stack against doing it by hand, in paired runs,
# over a company of DOCUMENTS documents under one registration in the stack's PostgreSQL.
#
#   bench/export_postgres.sh [--quick] [--runs N]     default 2,000,000 documents; --quick 200,000
#
# ours:    Export click (first wait) -> success message, read from the automation transcript's times.
# by hand: psql's \copy of the same rows to a CSV file + zip + curl (FTP) + unzip (dump, compress,
#          fetch, unpack); and the fastest pipeline by hand, psql's \copy to its output | pigz -1 on the
#          server and curl | unpigz on the desk.
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$project/build}
# shellcheck source=bench/export-lib.sh
. "$project/bench/export-lib.sh"
bench_options export_postgres.sh "$@"
bench_prepare redf-bench-export-pg pigz bc curl zip unzip sqlite3 postgresql
BUILD_DIR=$build "$project/tools/stack.sh" start "$stack" --postgres >/dev/null
# The documents are made in SQLite, then loaded into the stack's cluster as an office would (CSV).
"$build/bin/bench_generation" make "$work/empresa.db" "$documents" --one-registration
set -a
# shellcheck source=/dev/null
. "$(cat "$stack/pg.dir")/pg.env"
set +a
"$build/bin/bench_generation" load-pg "$work/empresa.db" 2>&1 | grep -v '^redf\.' || true
export PGPASSWORD
PGPASSWORD=$(cat "$REDF_PG_PASSWORDFILE")
psql_copy() { # destination: a file name or STDOUT
  psql -X -q -h "$REDF_PG_HOST" -p "$REDF_PG_PORT" -U "$REDF_PG_USER" -d "$REDF_PG_DB" \
    -c "\\copy ($sql) TO $1 CSV"
}

hand_folder=00000000000000000000000000000bench
mkdir -p "$stack/served/exports/$hand_folder"
start_hand_ftp "$stack"
ftp="$hand_ftp/exports/$hand_folder"
sql="SELECT CDINSCRICAO, DTEMISSAO, NRDOCUMENTO, CDSERIE, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO FROM DOCFISCAL \
WHERE CDEMPRESA = '01' AND DTEMISSAO >= '2026-01-01' AND DTEMISSAO <= '2026-12-31' \
AND CDINSCRICAO = '110042490114' ORDER BY DTEMISSAO, NRDOCUMENTO, CDSERIE"



by_hand() {
  cd "$work" && rm -rf byhand && mkdir byhand && cd byhand
  psql_copy "'$work/byhand/BENCH.csv'"
  zip -q BENCH.zip BENCH.csv && mv BENCH.zip "$stack/served/exports/$hand_folder/HAND.zip" && rm BENCH.csv
  "${hand_curl[@]}" -o HAND.zip "$ftp/HAND.zip" && unzip -q -o HAND.zip
}

by_hand_pigz() {
  cd "$work" && rm -rf piped && mkdir piped && cd piped
  psql_copy STDOUT | pigz -1 >"$stack/served/exports/$hand_folder/PIPE.gz"
  "${hand_curl[@]}" "$ftp/PIPE.gz" | unpigz >BENCH
}


: >"$work/ours" ; : >"$work/hand" ; : >"$work/pigz"
for _ in $(seq "$runs"); do
  export_through_screen >>"$work/ours"
  seconds by_hand >>"$work/hand"
  seconds by_hand_pigz >>"$work/pigz"
done
[ -s "$work/byhand/BENCH.csv" ] || { echo "export_postgres.sh: the dump by hand wrote nothing" >&2; exit 1; }
export_ours=$(cut -d' ' -f1 "$work/ours" | median)
export_hand=$(median <"$work/hand")
export_pigz=$(median <"$work/pigz")
r_hand=$(ratio "$export_ours" "$export_hand")
r_pigz=$(ratio "$export_ours" "$export_pigz")
server_peak=$(awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$(cat "$stack/appserver.pid")/status" 2>/dev/null || echo 0)

printf 'export click -> success on PostgreSQL, %d documents: ours %.3f s (archive %.1f MB)\n' \
  "$documents" "$export_ours" "$(echo "$(stat -c %s "$stack/target/BENCH.zip") / 1000000" | bc -l)"
printf '  by hand: psql \\copy + zip + curl + unzip %.3f s, ratio %.2f   goal <= 0.4: %s\n' \
  "$export_hand" "$r_hand" "$(verdict "$r_hand" 0.4)"
printf '  by hand: psql \\copy | pigz -1, curl | unpigz %.3f s, ratio %.2f   goal <= 0.4: %s\n' \
  "$export_pigz" "$r_pigz" "$(verdict "$r_pigz" 0.4)"
printf 'server peak memory over the runs: %d MB\n' "$server_peak"
echo "medians of $runs paired runs"
