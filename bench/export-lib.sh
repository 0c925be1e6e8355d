# Sourced by the export benches once project and build are set.
#   bench_options NAME ARGS...  reads --quick and --runs N into documents and runs
#   bench_prepare PREFIX TOOLS...
#                               installs the by-hand side's TOOLS as the project's scripts install
#                               packages, makes work (/tmp/PREFIX.XXXXXX) and stack in it, and on exit
#                               stops the stack and the by-hand FTP server and removes work
#   start_hand_ftp STACK        an FTP server for the by-hand side. The stack's own takes only the logins
#                               the application server makes for each export, so the by-hand fetches log
#                               in to a second server over the same folder, with the same certificate and
#                               over TLS as well; sets hand_ftp (the URL of the served root) and hand_curl
#                               (curl with the stack's CA, TLS required)
#   export_through_screen       one export of the year 2026 through the screen (automation mode) into the
#                               stack's target/BENCH; prints "export retrieval" seconds: Export click (first
#                               wait) -> success message, and the download's wait -> it. With
#                               SHELL_RSS_LOG set, appends the shell's peak memory (kB) to that file
#   seconds COMMAND...          the seconds COMMAND took, its output dropped
#   median                      the median of the numbers on standard input
#   ratio A B, verdict VALUE GOAL

# shellcheck source=tests/support/one-export.sh
. "$project/tests/support/one-export.sh"

bench_options() {
  local name=$1
  shift
  documents=2000000
  runs=3
  while [ $# -gt 0 ]; do
    case $1 in
      --quick) documents=200000 ;;
      --runs) runs=$2; shift ;;
      *) echo "usage: bench/$name [--quick] [--runs N]" >&2; exit 2 ;;
    esac
    shift
  done
}

bench_prepare() {
  local prefix=$1
  shift
  # shellcheck source=/dev/null
  . "$project/tools/bootstrap.sh"
  REDF_PACKAGES=("$@")
  redf_install_missing
  work=$(mktemp -d "/tmp/$prefix.XXXXXX")
  stack=$work/stack
  trap bench_cleanup EXIT
}

bench_cleanup() {
  stop_hand_ftp "$stack"
  BUILD_DIR=$build "$project/tools/stack.sh" stop "$stack" >/dev/null 2>&1 || true
  rm -rf "$work"
}
start_hand_ftp() {
  local stack=$1 port i
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  (umask 077 && /usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))' >"$stack/hand-ftp.secret")
  nohup /usr/bin/python3 "$project/tools/ftpserver.py" --port "$port" --root "$stack/served" --user hand \
    --password-file "$stack/hand-ftp.secret" --tls-cert "$stack/ftp.pem" --tls-key "$stack/ftp.key" \
    >"$stack/hand-ftp.log" 2>&1 &
  echo $! >"$stack/hand-ftp.pid"
  for i in $(seq 1 100); do
    /usr/bin/python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2)' \
      "$port" 2>/dev/null && break
    sleep 0.05
  done
  hand_ftp="ftp://hand:$(cat "$stack/hand-ftp.secret")@127.0.0.1:$port"
  hand_curl=(curl -s --ssl-reqd --cacert "$stack/ca.pem")
}

stop_hand_ftp() {
  if [ -f "$1/hand-ftp.pid" ]; then
    kill "$(cat "$1/hand-ftp.pid")" 2>/dev/null || true
    rm -f "$1/hand-ftp.pid"
  fi
}

export_through_screen() {
  local timed=()
  [ -z "${SHELL_RSS_LOG:-}" ] || timed=(/usr/bin/time -a -o "$SHELL_RSS_LOG" -f %M)
  rm -f "$stack/target/BENCH" "$stack/target/BENCH.zip"
  one_export BENCH 12/2026 |
    (cd "$stack" && "${timed[@]}" "$build/bin/redf-shell" --config "$stack/shell.ini" --script -) 2>/dev/null |
    /usr/bin/python3 -c '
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

seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

ratio() { echo "$1 / $2" | bc -l; }

verdict() {
  if [ "$(echo "$1 <= $2" | bc -l)" = 1 ]; then echo "met"; else echo "NOT met"; fi
}
