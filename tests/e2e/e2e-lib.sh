# Shared by the end-to-end scripts: a local stack in a temporary folder and the shell's automation mode.
set -u
project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$project/build}
export QT_QPA_PLATFORM=offscreen
shell="$BUILD_DIR/bin/redf-shell"
work=$(mktemp -d)
stack="$work/stack"
failures=0

ftp_pid="" # a replacement FTP server (serve_ftp)

cleanup() {
  [ -n "$ftp_pid" ] && kill "$ftp_pid" 2>/dev/null
  "$project/tools/stack.sh" stop "$stack" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

start_stack() {
  "$project/tools/stack.sh" start "$stack" "$@" >"$work/stack.out" 2>&1 || { cat "$work/stack.out"; echo "stack did not start"; exit 1; }
}

# run_script NAME [CONFIG]: runs the script on standard input through the shell, with the stack's
# shell.ini or CONFIG; its output goes to $work/NAME.out
run_script() {
  (cd "$stack" && timeout 120 "$shell" --config "${2:-$stack/shell.ini}" --script - >"$work/$1.out" 2>"$work/$1.err")
  echo $? >"$work/$1.status"
}

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# shellcheck source=tests/support/one-export.sh
. "$project/tests/support/one-export.sh"

# expect_line NAME LINE: the output holds exactly that line
expect_line() { grep -qxF -- "$2" "$work/$1.out" || fail "$1: missing line: $2"; }
expect_no() { ! grep -qE -- "$2" "$work/$1.out" || fail "$1: unexpected line matching $2"; }
expect_status() { [ "$(cat "$work/$1.status")" = "$2" ] || fail "$1: exit status $(cat "$work/$1.status"), $2 expected"; }

# count_log WORD: lines of the application server's log with that word
count_log() { grep -cw -- "$1" "$stack/appserver.log" 2>/dev/null || true; }
# count_logs NAME TEXT: lines of the log of server NAME (appserver-1, ...) holding TEXT
count_logs() { grep -cF -- "$2" "$stack/$1.log" 2>/dev/null || true; }

# stop_service NAME: ends the stack's process NAME (its pid file) and waits until it is gone
stop_service() {
  local pid tries=0
  pid=$(cat "$stack/$1.pid")
  kill "$pid" 2>/dev/null
  while kill -0 "$pid" 2>/dev/null && [ $tries -lt 300 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
}

# serve_ftp LOG [--plain] ARGS...: tools/ftpserver.py ARGS (--root, --logins...) on the
# stack's FTP port, over TLS with the stack's FTP certificate (plain FTP with --plain), in place of the FTP server there before (the stack's own or an earlier replacement);
# returns once it accepts connections. Its output goes to $work/LOG.
serve_ftp() {
  local log=$1 port tries=0 tls=(--tls-cert "$stack/ftp.pem" --tls-key "$stack/ftp.key")
  shift
  [ "${1:-}" = --plain ] && { tls=(); shift; }
  port=$(cat "$stack/ftp.port")
  if [ -n "$ftp_pid" ]; then
    kill "$ftp_pid" 2>/dev/null
    wait "$ftp_pid" 2>/dev/null
  else
    stop_service ftp
  fi
  /usr/bin/python3 "$project/tools/ftpserver.py" --port "$port" "${tls[@]}" "$@" >"$work/$log" 2>&1 &
  ftp_pid=$!
  until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { fail "the replacement FTP server did not start (see $log)"; return 1; }
    sleep 0.05
  done
}

# await_log WORD N: waits (up to 30 s) until the server's log holds at least N lines with WORD; the
# server writes them after the client has gone, so a count taken at once can come too early
await_log() {
  local tries=0
  while [ "$(count_log "$1")" -lt "$2" ] && [ $tries -lt 300 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
}

finish() {
  if [ $failures = 0 ]; then echo "PASS"; exit 0; fi
  for f in "$work"/*.out; do echo "--- $f"; cat "$f"; done
  for f in "$work"/*.err; do echo "--- $f"; tail -20 "$f"; done
  exit 1
}
