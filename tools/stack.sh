#!/usr/bin/env bash
# The local stack on loopback: demo company database, FTP server, application server, settings files.
#   tools/stack.sh start DIR [--postgres [--servers N]]
#                              make DIR, create everything in it, start the servers, record their pids;
#                              --postgres: the company and server tables on a throw-away PostgreSQL
#                              cluster (tools/pg.sh) instead of DIR/empresa.db (the server's) and
#                              DIR/desk.db (the shell's: the screen's tables); the servers connect as
#                              role redf_app with the rights of db/appserver_grants.sql only
#                              --servers N: N application servers (appserver-I.ini, .log, .pid) behind
#                              HAProxy (haproxy.cfg), which the shell connects to; they share the
#                              cluster's tables, the export root and the FTP server, which reads
#                              each one's export logins (ftp-I.logins)
#   tools/stack.sh stop DIR    end exactly the processes recorded in DIR (and its cluster)
# BUILD_DIR (default: <project>/build) is where bin/redf-appserver and lib/libPkg_Dcl47213.so are.
set -euo pipefail

project=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$project/build}
build=$(cd "$build" 2>/dev/null && pwd || echo "$build")
py=/usr/bin/python3
appserver=$build/bin/redf-appserver

die() { echo "stack: $*" >&2; exit 1; }

usage() { echo "usage: tools/stack.sh start DIR [--postgres [--servers N]] | stop DIR" >&2; exit 2; }

# A pid file names a live process of this stack only if its command line mentions DIR.
alive() { # pidfile dir
  local pid
  [ -f "$1" ] || return 1
  pid=$(cat "$1")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "$2"
}

# N free loopback ports, held together while chosen so that they differ.
free_ports() {
  "$py" - "$1" <<'PY'
import socket, sys
socks = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
}

# A free range of passive ports for the FTP server.
free_range() {
  "$py" - <<'PY'
import random, socket
for _ in range(200):
    low = random.randrange(30000, 60000)
    socks = []
    try:
        for p in range(low, low + 16):
            s = socket.socket()
            socks.append(s)
            s.bind(("127.0.0.1", p))
        print("%d-%d" % (low, low + 15))
        break
    except OSError:
        pass
    finally:
        for s in socks:
            s.close()
else:
    raise SystemExit("no free passive port range")
PY
}

wait_banner() { # port seconds
  "$py" - "$1" "$2" <<'PY'
import socket, sys, time
port, deadline = int(sys.argv[1]), time.time() + float(sys.argv[2])
while time.time() < deadline:
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            if s.recv(64).startswith(b"220"):
                sys.exit(0)
    except OSError:
        pass
    time.sleep(0.05)
sys.exit(1)
PY
}

# Tables first, then rows: schema.sql, db/server_*schema*.sql, demo.sql, the other db/server_*.sql,
# each group in name order.
sql_files() {
  local f
  echo "$project/db/schema.sql"
  for f in "$project"/db/server_*schema*.sql; do [ -e "$f" ] && echo "$f"; done
  echo "$project/db/demo.sql"
  for f in "$project"/db/server_*.sql; do [ -e "$f" ] && [[ $f != *schema* ]] && echo "$f"; done
  return 0
}

# The server's file holds every table; the shell's holds only the four tables the screen reads, so a
# desk cannot read the documents of a company the server would refuse it.
make_database() { # dir
  local files=() f
  while IFS= read -r f; do files+=("$f"); done < <(LC_ALL=C sql_files)
  rm -f "$1/empresa.db" "$1/desk.db"
  load_sqlite "$1/empresa.db" "${files[@]}"
  load_sqlite "$1/desk.db" "$project/db/schema.sql" "$project/db/demo.sql"
}

load_sqlite() { # file sql...
  "$py" - "$@" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for path in sys.argv[2:]:
    with open(path, encoding="utf-8") as f:
        db.executescript(f.read())
db.commit()
db.close()
PY
}

# The cluster of a --postgres stack lives in a folder of its own (PostgreSQL's user must reach it, and
# its socket path must stay short); DIR/pg.dir names it.
make_postgres() { # dir
  local pg
  pg=$(mktemp -d /tmp/redf-stack-pg.XXXXXX)
  echo "$pg" >"$1/pg.dir"
  "$project/tools/pg.sh" start "$pg" >/dev/null || die "PostgreSQL did not start (see $pg/postgres.log)"
  local files=() f
  while IFS= read -r f; do files+=("$f"); done < <(LC_ALL=C sql_files)
  "$project/tools/pg.sh" load "$pg" "${files[@]}"
  "$project/tools/pg.sh" role "$pg" redf_app
}

# The [Database] section of the settings files: the owner's as role redf, the servers' as ROLE, the
# shell's with "desk" (PostgreSQL: as redf; SQLite: the file of the screen's tables).
database_ini() { # dir [role|desk]
  local pg role=${2:-redf} secret
  [ "$role" = desk ] && role=redf
  if [ -f "$1/pg.dir" ]; then
    pg=$(cat "$1/pg.dir")
    secret=$pg/pg.secret
    [ "$role" = redf ] || secret=$pg/$role.secret
    printf '[Database]\nDriver=QPSQL\nName=redf\nHost=127.0.0.1\nPort=%s\nUser=%s\nPasswordFile=%s\n' \
      "$(sed -n 's/^REDF_PG_PORT=//p' "$pg/pg.env")" "$role" "$secret"
  else
    local file=empresa.db
    [ "${2:-}" = desk ] && file=desk.db
    printf '[Database]\nDriver=QSQLITE\nName=%s\n' "$1/$file"
  fi
}

stop_postgres() { # dir
  local pg
  [ -f "$1/pg.dir" ] || return 0
  pg=$(cat "$1/pg.dir")
  case $pg in /tmp/redf-stack-pg.*) ;; *) die "unexpected cluster folder in $1/pg.dir: $pg" ;; esac
  if [ -f "$pg/data/PG_VERSION" ]; then "$project/tools/pg.sh" stop "$pg" >/dev/null 2>&1 || true; fi
  rm -rf "$pg" "$1/pg.dir"
}

summary() { # dir
  local d=$1 f name
  echo "stack in $d"
  if [ -f "$d/pg.dir" ]; then
    echo "  database    PostgreSQL redf on 127.0.0.1:$(sed -n 's/^REDF_PG_PORT=//p' "$(cat "$d/pg.dir")/pg.env")"
  else
    echo "  database    $d/empresa.db (the shell reads $d/desk.db: the screen's tables only)"
  fi
  echo "  ftp         127.0.0.1:$(cat "$d/ftp.port") over TLS (pid $(cat "$d/ftp.pid"), root $d/served)"
  if [ -f "$d/haproxy.pid" ]; then
    echo "  balancer    127.0.0.1:$(cat "$d/appserver.port") (pid $(cat "$d/haproxy.pid"), $d/haproxy.cfg)"
  fi
  for f in "$d"/appserver*.pid; do
    name=$(basename "$f" .pid)
    echo "  $(printf '%-11s' "$name") 127.0.0.1:$(cat "$d/$name.port") (pid $(cat "$f"), log $d/$name.log)"
  done
  echo "  user        demo (password in $d/user.secret)"
  echo "  shell       $build/bin/redf-shell --config $d/shell.ini"
}

# server_ini DIR FILE PORT LOG ROLE LOGINS [TRUSTED]: the settings of one application server, whose
# exports' FTP logins go to DIR/LOGINS; behind the balancer every desk of the stack is 127.0.0.1, so the
# budgets per address are those of many desks
server_ini() {
  local d=$1 balanced=""
  [ -z "${7:-}" ] ||
    balanced=$(printf 'TrustedProxies=%s\nMaxClientsPerPeer=32\nMaxPreLoginPerPeer=16\nLoginQueuePerPeer=16' "$7")
  cat >"$d/$2" <<INI
[Server]
Host=127.0.0.1
Port=$3
Tls=true
CertFile=$d/appserver.pem
KeyFile=$d/appserver.key
$balanced

$(database_ini "$d" "$5")

[Ftp]
Address=127.0.0.1:$(cat "$d/ftp.port")
LoginFile=$d/$6
Path=exports/
Root=$d/served
CaFile=$d/ca.pem

[Client]
TargetDir=$d/target

[Log]
File=$d/$4
INI
}

# start_server DIR NAME: runs the server of DIR/NAME.ini, records NAME.pid and, once it listens,
# NAME.port
start_server() {
  local d=$1 name=$2 port="" i
  : >"$d/$name.out"
  nohup "$appserver" --config "$d/$name.ini" >"$d/$name.out" 2>&1 &
  echo $! >"$d/$name.pid"
  for i in $(seq 1 200); do
    port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]\+\).*/\1/p' "$d/$name.out" | head -n1)
    [ -n "$port" ] && break
    alive "$d/$name.pid" "$d" || break
    sleep 0.05
  done
  [ -n "$port" ] || return 1
  echo "$port" >"$d/$name.port"
}

# Whether something listens on the loopback TCP port (without connecting, which the balancer would pass on).
listening() { # port
  "$py" - "$1" <<'PY'
import sys
port = "%04X" % int(sys.argv[1])
for line in open("/proc/net/tcp"):
    fields = line.split()
    if len(fields) > 3 and fields[1].endswith(":" + port) and fields[3] == "0A":
        sys.exit(0)
sys.exit(1)
PY
}

# HAProxy in TCP mode in front of the servers: TLS passes through unchanged, and each server learns the
# desk's address from the PROXY v2 header. A server that does not answer is skipped.
start_balancer() { # dir port server-ports...
  local d=$1 port=$2 i=1 p
  shift 2
  {
    cat <<CFG
global
    maxconn 1024

defaults
    mode tcp
    timeout connect 3s
    timeout client 15m
    timeout server 15m
    retries 2
    option redispatch 1

frontend desks
    bind 127.0.0.1:$port
    default_backend appservers

backend appservers
    balance leastconn
CFG
    for p in "$@"; do
      echo "    server app$i 127.0.0.1:$p send-proxy-v2 check inter 2s"
      i=$((i + 1))
    done
  } >"$d/haproxy.cfg"
  command -v haproxy >/dev/null || die "haproxy missing (apt-get install haproxy)"
  haproxy -c -q -f "$d/haproxy.cfg" || die "haproxy refuses $d/haproxy.cfg"
  nohup haproxy -db -f "$d/haproxy.cfg" >"$d/haproxy.out" 2>&1 &
  echo $! >"$d/haproxy.pid"
  for i in $(seq 1 200); do
    listening "$port" && { echo "$port" >"$d/appserver.port"; return 0; }
    alive "$d/haproxy.pid" "$d" || break
    sleep 0.05
  done
  return 1
}

start() {
  local d=$1 postgres=$2 servers=$3
  mkdir -p "$d"
  d=$(cd "$d" && pwd)
  if alive "$d/ftp.pid" "$d" && compgen -G "$d/appserver*.pid" >/dev/null; then
    summary "$d"
    return 0
  fi
  stop "$d" >/dev/null

  [ -x "$appserver" ] || die "application server not found: $appserver (build first: ninja -C $build)"
  [ -x "$py" ] && "$py" -c 'import pyftpdlib' 2>/dev/null || die "pyftpdlib missing for $py (apt-get install python3-pyftpdlib)"

  local role=redf
  if [ "$postgres" = yes ]; then
    make_postgres "$d"
    role=redf_app
  else
    make_database "$d"
  fi
  mkdir -p "$d/served/exports" "$d/target"
  chmod 750 "$d/served/exports" # the server's check refuses an export folder anyone may list
  (umask 077 && "$py" -c 'import secrets; print(secrets.token_urlsafe(24))' >"$d/ftp.secret")
  chmod 600 "$d/ftp.secret"

  # The stack's own certificate authority (ca.pem) signs the application server's and the FTP server's
  # certificates; the shell trusts exactly it, for both.
  rm -f "$d/ca.pem" "$d/ca.key"
  DAYS=30 "$project/tools/certs.sh" ca "$d" || die "cannot make the certificate authority"
  DAYS=30 "$project/tools/certs.sh" server "$d" appserver 127.0.0.1 || die "cannot make the TLS certificate"
  DAYS=30 "$project/tools/certs.sh" server "$d" ftp 127.0.0.1 || die "cannot make the FTP certificate"
  rm -f "$d/ca.key" # nothing more to sign

  local ports ftp_port balancer_port range i
  read -r -a ports <<<"$(free_ports $((servers + 2)))"
  ftp_port=${ports[0]}
  balancer_port=${ports[1]}
  range=$(free_range)

  # The FTP log names every export's private folder: its owner's only.
  rm -f "$d/ftp.log" && (umask 077 && : >"$d/ftp.log") && chmod 600 "$d/ftp.log"
  # Each export's own login, from the application servers' password files, confined to its folder.
  local logins=() file
  if [ "$servers" = 1 ]; then
    logins=("$d/ftp.logins")
  else
    for i in $(seq 1 "$servers"); do logins+=("$d/ftp-$i.logins"); done
  fi
  for file in "${logins[@]}"; do (umask 077 && : >"$file"); done
  nohup "$py" "$project/tools/ftpserver.py" --port "$ftp_port" --root "$d/served/exports" \
    "${logins[@]/#/--logins=}" --passive-ports "$range" \
    --tls-cert "$d/ftp.pem" --tls-key "$d/ftp.key" >"$d/ftp.log" 2>&1 &
  echo $! >"$d/ftp.pid"
  echo "$ftp_port" >"$d/ftp.port"
  wait_banner "$ftp_port" 10 || die "FTP server did not answer on 127.0.0.1:$ftp_port (see $d/ftp.log)"

  # The servers' settings; owner.ini (PostgreSQL) is the same as the role that owns the tables, for
  # init and the user commands.
  local names=() admin
  if [ "$servers" = 1 ]; then
    names=(appserver)
    server_ini "$d" appserver.ini "${ports[2]}" appserver.log "$role" ftp.logins
  else
    for i in $(seq 1 "$servers"); do
      names+=("appserver-$i")
      server_ini "$d" "appserver-$i.ini" "${ports[$((i + 1))]}" "appserver-$i.log" "$role" "ftp-$i.logins" \
        127.0.0.1
    done
  fi
  admin=$d/${names[0]}.ini
  if [ "$postgres" = yes ]; then
    server_ini "$d" owner.ini "${ports[2]}" owner.log redf ftp.logins
    admin=$d/owner.ini
  fi
  "$appserver" --config "$admin" init >/dev/null || die "cannot make the server's tables"
  if [ "$postgres" = yes ]; then
    "$project/tools/pg.sh" load "$(cat "$d/pg.dir")" "$project/db/appserver_grants.sql"
  fi

  # One demo user; its password only in an owner-only file that shell.ini names.
  rm -f "$d/users.db"
  (umask 077 && "$py" -c 'import secrets; print(secrets.token_urlsafe(24))' >"$d/user.secret")
  "$appserver" --config "$admin" user add demo <"$d/user.secret" || die "cannot add the demo user"

  local name server_ports=()
  for name in "${names[@]}"; do
    start_server "$d" "$name" || { stop "$d" >/dev/null; die "application server did not start (see $d/$name.out)"; }
    server_ports+=("$(cat "$d/$name.port")")
  done
  if [ "$servers" != 1 ]; then
    start_balancer "$d" "$balancer_port" "${server_ports[@]}" ||
      { stop "$d" >/dev/null; die "the balancer did not start (see $d/haproxy.out)"; }
  fi

  cat >"$d/shell.ini" <<INI
$(database_ini "$d" desk)

[AppServer]
Host=127.0.0.1
Port=$(cat "$d/appserver.port")
User=demo
PasswordFile=$d/user.secret
Tls=true
CaFile=$d/ca.pem

[Ftp]
RequireTls=true
CaFile=$d/ca.pem

[Plugin]
Path=$build/lib/libPkg_Dcl47213.so
INI
  summary "$d"
}

stop() {
  local d=$1 f pid pids=()
  [ -d "$d" ] || return 0
  d=$(cd "$d" && pwd)
  for f in "$d"/*.pid; do
    [ -e "$f" ] || continue
    if alive "$f" "$d"; then
      pid=$(cat "$f")
      kill -TERM "$pid" 2>/dev/null || true
      pids+=("$pid")
    fi
  done
  for _ in $(seq 1 30); do
    local left=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && left=1; done
    [ $left = 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -f "$d"/*.pid
  stop_postgres "$d"
  echo "stack in $d stopped"
}

[ $# -ge 2 ] || usage
case $1 in
  start)
    dir=$2 postgres=no servers=1
    shift 2
    while [ $# -gt 0 ]; do
      case $1 in
        --postgres) postgres=yes; shift ;;
        --servers) [ $# -ge 2 ] && [[ $2 =~ ^[1-9]$ ]] || usage; servers=$2; shift 2 ;;
        *) usage ;;
      esac
    done
    # Servers share their tables only through PostgreSQL (a SQLite file is one server's).
    [ "$servers" = 1 ] || [ $postgres = yes ] || die "--servers needs --postgres"
    start "$dir" "$postgres" "$servers"
    ;;
  stop) [ $# = 2 ] || usage; stop "$2" ;;
  *) usage ;;
esac
