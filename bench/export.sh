#!/usr/bin/env bash
# The whole export through the screen, and the retrieval alone, against doing it by hand, in paired runs
# on the local stack over a company of DOCUMENTS documents under one registration.
#
#   bench/export.sh [--quick] [--runs N]     default 2,000,000 documents; --quick 200,000
#
# ours:    Export click (first wait) -> success message, read from the automation transcript's times;
#          retrieval: the "Baixando" wait (GetConnectString) -> success message.
# by hand: sqlite3 -csv of the same rows + zip + curl (FTP) + unzip; the best pipeline by hand,
#          sqlite3 -csv | pigz -1 on the server and curl | unpigz on the desk; the register's own layout
#          (fixed-width records from sqlite3's printf) through the same pigz pipeline; retrieval: curl +
#          unzip of the archive the screen fetched, and curl | unpigz of the register gzipped.
# memory:  the shell's peak during an export against the screen opened and closed; the generation's own
#          peak (bench_generation once) at a tenth, half and all of the documents.
# session: bench/session.py, the set-up of the screen's connection and the calls around the documents.
# limits:  this machine's, in the same run: deflate level 1 and inflate MB/s on one core (pigz -p 1)
#          times the cores, FTP over loopback, writing to the page cache; their sum over the 2 M export's
#          bytes is the lower bound printed beside our figure.
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$project/build}
# shellcheck source=bench/export-lib.sh
. "$project/bench/export-lib.sh"
bench_options export.sh "$@"
bench_prepare redf-bench-export pigz bc curl zip unzip sqlite3 time
BUILD_DIR=$build "$project/tools/stack.sh" start "$stack" >/dev/null
"$build/bin/bench_generation" make "$stack/empresa.db" "$documents" --one-registration

# The stack's FTP account reads only inside a private folder, as the server's own exports are.
hand_folder=00000000000000000000000000000bench
mkdir -p "$stack/served/exports/$hand_folder"
start_hand_ftp "$stack"
ftp="$hand_ftp/exports/$hand_folder"
sql="SELECT CDINSCRICAO, DTEMISSAO, NRDOCUMENTO, CDSERIE, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO FROM DOCFISCAL \
WHERE CDEMPRESA = '01' AND DTEMISSAO >= '2026-01-01' AND DTEMISSAO <= '2026-12-31' \
AND CDINSCRICAO = '110042490114' ORDER BY DTEMISSAO, NRDOCUMENTO, CDSERIE"
# The register's detail records by hand: the same fields at the same widths, CR LF ended.
layout_sql="SELECT printf('10%-16.16s%s%09d%-3.3s%s%014d%015d%015d%015d', CDINSCRICAO, \
replace(DTEMISSAO, '-', ''), NRDOCUMENTO, CDSERIE, CASE length(NRCNPJCPF) WHEN 14 THEN 'J' WHEN 11 THEN 'F' ELSE ' ' END, \
CAST(NRCNPJCPF AS INTEGER), CAST(round(VLTOTAL * 100) AS INTEGER), CAST(round(VLBASE * 100) AS INTEGER), \
CAST(round(VLIMPOSTO * 100) AS INTEGER)) || char(13)${sql#SELECT CDINSCRICAO, DTEMISSAO, NRDOCUMENTO, CDSERIE, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO}"



by_hand() {
  cd "$work" && rm -rf byhand && mkdir byhand && cd byhand
  sqlite3 -csv "$stack/empresa.db" "$sql" >BENCH.csv
  zip -q BENCH.zip BENCH.csv && mv BENCH.zip "$stack/served/exports/$hand_folder/HAND.zip" && rm BENCH.csv
  "${hand_curl[@]}" -o HAND.zip "$ftp/HAND.zip" && unzip -q -o HAND.zip
}

by_hand_retrieval() {
  cd "$work" && rm -rf fetched && mkdir fetched && cd fetched
  "${hand_curl[@]}" -o BENCH.zip "$ftp/COPY.zip" && unzip -q -o BENCH.zip
}

# The fastest a user could do it: stream the rows through pigz on the server, then through unpigz here.
by_hand_pigz() { # mode sql
  cd "$work" && rm -rf piped && mkdir piped && cd piped
  sqlite3 "$1" "$stack/empresa.db" "$2" | pigz -1 >"$stack/served/exports/$hand_folder/PIPE.gz"
  "${hand_curl[@]}" "$ftp/PIPE.gz" | unpigz >BENCH
}

by_hand_pigz_retrieval() {
  cd "$work" && rm -rf piped && mkdir piped && cd piped
  "${hand_curl[@]}" "$ftp/COPY.gz" | unpigz >BENCH
}


: >"$work/ours" ; : >"$work/hand" ; : >"$work/hand-retrieval" ; : >"$work/shell-rss"
: >"$work/pigz" ; : >"$work/layout" ; : >"$work/pigz-retrieval"
# The shell's peak memory with the screen opened and closed, to hold the export's against.
printf 'open\nclose\n' | (cd "$stack" && /usr/bin/time -o "$work/shell-idle" -f %M \
  "$build/bin/redf-shell" --config "$stack/shell.ini" --script - >/dev/null 2>&1)
for _ in $(seq "$runs"); do
  SHELL_RSS_LOG=$work/shell-rss export_through_screen >>"$work/ours"
  cp "$stack/target/BENCH.zip" "$stack/served/exports/$hand_folder/COPY.zip"
  seconds by_hand >>"$work/hand"
  seconds by_hand_retrieval >>"$work/hand-retrieval"
  seconds by_hand_pigz -csv "$sql" >>"$work/pigz"
  seconds by_hand_pigz -list "$layout_sql" >>"$work/layout"
  [ -f "$work/register" ] || { unzip -p "$stack/target/BENCH.zip" >"$work/register"
    pigz -1 <"$work/register" >"$stack/served/exports/$hand_folder/COPY.gz"; }
  seconds by_hand_pigz_retrieval >>"$work/pigz-retrieval"
done
export_ours=$(cut -d' ' -f1 "$work/ours" | median)
fetch_ours=$(cut -d' ' -f2 "$work/ours" | median)
export_hand=$(median <"$work/hand")
fetch_hand=$(median <"$work/hand-retrieval")
export_pigz=$(median <"$work/pigz")
export_layout=$(median <"$work/layout")
fetch_pigz=$(median <"$work/pigz-retrieval")
size=$(stat -c %s "$stack/target/BENCH.zip")
plain=$(stat -c %s "$work/register")

# The machine's limits, measured now on the same register.
cores=$(nproc)
rate() { # bytes seconds -> MB/s
  echo "$1 / $2 / 1000000" | bc -l
}
limit_runs=3
: >"$work/deflate" ; : >"$work/inflate" ; : >"$work/loopback" ; : >"$work/pagecache"
pigz -1 -p 1 <"$work/register" >"$work/register.gz"
for _ in $(seq "$limit_runs"); do
  seconds sh -c "pigz -1 -p 1 <'$work/register' >/dev/null" >>"$work/deflate"
  seconds sh -c "pigz -d -p 1 <'$work/register.gz' >/dev/null" >>"$work/inflate"
  seconds "${hand_curl[@]}" -o /dev/null "$ftp/COPY.zip" >>"$work/loopback"
  seconds sh -c "dd if='$work/register' of='$work/pagecache.out' bs=1M 2>/dev/null; rm -f '$work/pagecache.out'" >>"$work/pagecache"
done
deflate_core=$(rate "$plain" "$(median <"$work/deflate")")
inflate_core=$(rate "$plain" "$(median <"$work/inflate")")
loopback=$(rate "$size" "$(median <"$work/loopback")")
pagecache=$(rate "$plain" "$(median <"$work/pagecache")")
# Deflating and inflating on every core, the archive over loopback and the register into the page cache.
bound=$(echo "$plain / ($deflate_core * $cores * 1000000) + $size / ($loopback * 1000000) + \
$plain / ($inflate_core * $cores * 1000000) + $plain / ($pagecache * 1000000)" | bc -l)

# The goals set for every core are not judged when the run is pinned to two, and the reverse.
wide_verdict() { # value goal
  if [ "$cores" -le 2 ]; then echo "judged on every core, not under taskset"; else verdict "$1" "$2"; fi
}
r_hand=$(ratio "$export_ours" "$export_hand")
r_pigz=$(ratio "$export_ours" "$export_pigz")
r_layout=$(ratio "$export_ours" "$export_layout")
r_fetch=$(ratio "$fetch_ours" "$fetch_hand")
r_fetch_pigz=$(ratio "$fetch_ours" "$fetch_pigz")
# The server's generation alone in a process of its own (bench_generation once), its peak memory against
# the number of documents: 200 k, 1 M and the stack's own.
"$build/bin/bench_generation" make "$work/docs-200k.db" $((documents / 10)) --one-registration >/dev/null 2>&1
"$build/bin/bench_generation" make "$work/docs-1m.db" $((documents / 2)) --one-registration >/dev/null 2>&1
generation_peak() { # db -> MB, the median of three
  for _ in 1 2 3; do "$build/bin/bench_generation" once "$1" 2>/dev/null | awk '{print int($2 / 1024)}'; done | median
}
peak_small=$(generation_peak "$work/docs-200k.db")
peak_half=$(generation_peak "$work/docs-1m.db")
peak_full=$(generation_peak "$stack/empresa.db")
session=$(/usr/bin/python3 "$project/bench/session.py" "$stack" 7)

shell_peak=$(( $(sort -n "$work/shell-rss" | tail -n1) / 1024 ))
shell_idle=$(( $(cat "$work/shell-idle") / 1024 ))
server_peak=$(awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$(cat "$stack/appserver.pid")/status" 2>/dev/null || echo 0)

printf 'machine, %d cores: deflate level 1 %.0f MB/s a core, inflate %.0f MB/s a core, FTP over loopback %.0f MB/s, page cache write %.0f MB/s\n' \
  "$cores" "$deflate_core" "$inflate_core" "$loopback" "$pagecache"
printf 'export click -> success, %d documents: ours %.3f s (register %.1f MB, archive %.1f MB)\n' \
  "$documents" "$export_ours" "$(echo "$plain / 1000000" | bc -l)" "$(echo "$size / 1000000" | bc -l)"
printf '  lower bound of this machine %.3f s: ours %.1fx it\n' "$bound" "$(ratio "$export_ours" "$bound")"
printf '  by hand: sqlite3 + zip + curl + unzip %.3f s, ratio %.2f\n' "$export_hand" "$r_hand"
printf '  by hand: sqlite3 -csv | pigz -1, curl | unpigz %.3f s, ratio %.2f (%.1fx the lower bound)   goal <= 0.25: %s\n' \
  "$export_pigz" "$r_pigz" "$(ratio "$export_pigz" "$bound")" "$(wide_verdict "$r_pigz" 0.25)"
printf '  by hand: the register layout through pigz %.3f s, ratio %.2f   goal on two cores <= 0.3: %s%s\n' \
  "$export_layout" "$r_layout" "$(verdict "$r_layout" 0.3)" "$([ "$cores" -le 2 ] || echo " (judged under taskset -c 0,1)")"
printf 'retrieval GetConnectString -> success: ours %.3f s; curl + unzip %.3f s, ratio %.2f; curl | unpigz %.3f s, ratio %.2f   goal <= 0.2: %s\n' \
  "$fetch_ours" "$fetch_hand" "$r_fetch" "$fetch_pigz" "$r_fetch_pigz" "$(wide_verdict "$r_fetch_pigz" 0.2)"
printf '  the archive over FTP alone (curl -o /dev/null, its login included) %.3f s: ours %.1fx it\n' \
  "$(median <"$work/loopback")" "$(ratio "$fetch_ours" "$(median <"$work/loopback")")"
printf 'shell peak memory: %d MB during an export, %d MB with the screen opened and closed   goal within 32 MiB: %s\n' \
  "$shell_peak" "$shell_idle" "$(verdict "$((shell_peak - shell_idle))" 32)"
printf 'server peak memory over the runs: %d MB (with the logins: Argon2id takes 64 MiB each)\n' "$server_peak"
printf 'generation peak memory: %d MB at %d documents, %d MB at %d, %d MB at %d   goal flat (within the pipeline window, 8 MiB): %s\n' \
  "$peak_small" $((documents / 10)) "$peak_half" $((documents / 2)) "$peak_full" "$documents" \
  "$(verdict "$((peak_full - peak_small))" 8)"
echo "$session"
echo "medians of $runs paired runs"
