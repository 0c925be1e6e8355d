#!/usr/bin/env bash
# The whole export through the screen, and the retrieval alone, against doing it by hand, in paired runs
# on the local stack over a company of DOCUMENTS documents under one registration.
#
#   bench/export.sh [--quick] [--runs N]     default 2,000,000 documents; --quick 200,000
#
# ours:    Export click (first wait) -> success message, read from the automation transcript's times;
#          retrieval: the "Baixando" wait (GetConnectString) -> success message.
# by hand: sqlite3 -csv of the same rows + zip + curl (FTP) + unzip; retrieval: curl + unzip of the
#          archive the screen fetched.
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$project/build}
documents=2000000
runs=3
while [ $# -gt 0 ]; do
  case $1 in
    --quick) documents=200000 ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: bench/export.sh [--quick] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done

work=$(mktemp -d /tmp/redf-bench-export.XXXXXX)
stack=$work/stack
cleanup() {
  BUILD_DIR=$build "$project/tools/stack.sh" stop "$stack" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
BUILD_DIR=$build "$project/tools/stack.sh" start "$stack" >/dev/null
"$build/bin/bench_generation" make "$stack/empresa.db" "$documents" --one-registration

# The stack's FTP account reads only inside a private folder, as the server's own exports are.
hand_folder=00000000000000000000000000000bench
mkdir -p "$stack/served/exports/$hand_folder"
ftp="ftp://redf:$(cat "$stack/ftp.secret")@127.0.0.1:$(cat "$stack/ftp.port")/exports/$hand_folder"
sql="SELECT CDINSCRICAO, DTEMISSAO, NRDOCUMENTO, CDSERIE, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO FROM DOCFISCAL \
WHERE CDEMPRESA = '01' AND DTEMISSAO >= '2026-01-01' AND DTEMISSAO <= '2026-12-31' \
AND CDINSCRICAO = '110042490114' ORDER BY DTEMISSAO, NRDOCUMENTO, CDSERIE"

# Prints "export retrieval" seconds of one export through the screen.
ours() {
  rm -f "$stack/target/BENCH" "$stack/target/BENCH.zip"
  (cd "$stack" && /usr/bin/time -a -o "$work/shell-rss" -f %M "$build/bin/redf-shell" --config "$stack/shell.ini" --script - <<SCRIPT
open
type medCdImposto 01
tab
type medCdEmpresa 01
tab
type edtNrInscricao 110042490114
tab
type depMesInicial 01/2026
type depMesFinal 12/2026
type edtNmArquivo BENCH
click sbtImportExport
close
SCRIPT
  ) 2>/dev/null | /usr/bin/python3 -c '
import sys, time
start = fetch = None
for line in sys.stdin:
    now = time.monotonic()
    if line.startswith("wait \"Carregando") and start is None:
        start = now
    elif line.startswith("wait \"Baixando"):
        fetch = now
    elif line.startswith("message information"):
        print("%.3f %.3f" % (now - start, now - fetch))
        sys.exit(0)
    elif line.startswith("message") and start is not None:
        sys.exit("export failed: " + line.strip())
sys.exit("no success message")
'
}

seconds() { # command...
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

by_hand() {
  cd "$work" && rm -rf byhand && mkdir byhand && cd byhand
  sqlite3 -csv "$stack/empresa.db" "$sql" >BENCH.csv
  zip -q BENCH.zip BENCH.csv && mv BENCH.zip "$stack/served/exports/$hand_folder/HAND.zip" && rm BENCH.csv
  curl -s -o HAND.zip "$ftp/HAND.zip" && unzip -q -o HAND.zip
}

by_hand_retrieval() {
  cd "$work" && rm -rf fetched && mkdir fetched && cd fetched
  curl -s -o BENCH.zip "$ftp/COPY.zip" && unzip -q -o BENCH.zip
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

: >"$work/ours" ; : >"$work/hand" ; : >"$work/hand-retrieval" ; : >"$work/shell-rss"
# The shell's peak memory with the screen opened and closed, to hold the export's against.
printf 'open\nclose\n' | (cd "$stack" && /usr/bin/time -o "$work/shell-idle" -f %M \
  "$build/bin/redf-shell" --config "$stack/shell.ini" --script - >/dev/null 2>&1)
for _ in $(seq "$runs"); do
  ours >>"$work/ours"
  cp "$stack/target/BENCH.zip" "$stack/served/exports/$hand_folder/COPY.zip"
  seconds by_hand >>"$work/hand"
  seconds by_hand_retrieval >>"$work/hand-retrieval"
done
export_ours=$(cut -d' ' -f1 "$work/ours" | median)
fetch_ours=$(cut -d' ' -f2 "$work/ours" | median)
export_hand=$(median <"$work/hand")
fetch_hand=$(median <"$work/hand-retrieval")
size=$(stat -c %s "$stack/target/BENCH.zip")
printf 'export click -> success, %d documents: ours %.2f s, by hand %.2f s, ratio %.2f (archive %.1f MB)\n' \
  "$documents" "$export_ours" "$export_hand" "$(echo "$export_ours / $export_hand" | bc -l)" "$(echo "$size / 1000000" | bc -l)"
printf 'retrieval GetConnectString -> success: ours %.2f s, curl + unzip %.2f s, ratio %.2f\n' \
  "$fetch_ours" "$fetch_hand" "$(echo "$fetch_ours / $fetch_hand" | bc -l)"
printf 'shell peak memory: %d MB during an export, %d MB with the screen opened and closed\n' \
  "$(( $(sort -n "$work/shell-rss" | tail -n1) / 1024 ))" "$(( $(cat "$work/shell-idle") / 1024 ))"
echo "medians of $runs paired runs"
