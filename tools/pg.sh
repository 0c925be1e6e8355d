#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for tests and the local stack.
#
#   tools/pg.sh start DIR           create a cluster in DIR, start it on 127.0.0.1 and a free port, print env
#   tools/pg.sh stop DIR            stop exactly the cluster of DIR (by its pid file)
#   tools/pg.sh load DIR FILE.sql.. run SQL files into database redf as role redf
#   tools/pg.sh role DIR NAME       add a login role NAME with no rights of its own; its password in
#                                   DIR/NAME.secret (mode 600)
#
# Layout of DIR: data/ (the cluster), postgres.log, the unix socket, pg.secret (the password of role
# redf, mode 600, owned by the caller) and pg.env (REDF_PG_* lines for the tests).
# As root the server runs as user postgres (PostgreSQL refuses to run as root).
set -euo pipefail

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
SUPERUSER=postgres

die() {
    echo "pg.sh: $*" >&2
    exit 1
}

usage() {
    echo "usage: $0 start DIR | stop DIR | load DIR FILE.sql... | role DIR NAME" >&2
    exit 2
}

# Runs a server-side command as the user that owns the cluster.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

free_port() {
    /usr/bin/python3 - <<'EOF'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
EOF
}

env_value() { # env_value DIR KEY
    sed -n "s/^$2=//p" "$1/pg.env" 2>/dev/null | head -n 1
}

is_running() { # is_running DATA
    as_owner "$PG_BIN/pg_ctl" status -D "$1" >/dev/null 2>&1
}

# The superuser's psql over the cluster's own socket (trust for local connections: only the owner of
# DIR can reach the socket).
psql_local() { # psql_local DIR PORT ARGS...
    local dir=$1 port=$2
    shift 2
    "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" "$@"
}

cmd_start() {
    local dir=$1 data port password pgopts attempt
    [ -x "$PG_BIN/initdb" ] || die "PostgreSQL 15 not found in $PG_BIN"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd -P)
    data=$dir/data
    # A unix socket path is limited to 107 bytes.
    [ ${#dir} -le 80 ] || die "directory path too long for a unix socket: $dir"

    if [ -f "$data/PG_VERSION" ]; then
        is_running "$data" && die "a cluster is already running in $dir (run: $0 stop $dir)"
        rm -rf "$data"
    fi
    rm -f "$dir/pg.env" "$dir/pg.secret"

    if [ "$(id -u)" -eq 0 ]; then
        chown postgres: "$dir"
        runuser -u postgres -- test -x "$dir" -a -w "$dir" ||
            die "user postgres cannot reach $dir (check the permissions of its parent folders)"
    fi
    chmod 700 "$dir"

    as_owner "$PG_BIN/initdb" -D "$data" -U "$SUPERUSER" -E UTF8 --locale=C --no-sync --no-instructions \
        --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 ||
        die "initdb failed, see $dir/initdb.log"

    # Throwaway data: no durability needed, so skip the syncs that make tests slow.
    cat >>"$data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
unix_socket_permissions = 0700
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 100
shared_buffers = 32MB
EOF

    # The free port may be taken between the probe and the start: try a few.
    port=
    for attempt in 1 2 3 4 5; do
        local candidate
        candidate=$(free_port)
        pgopts="-p $candidate"
        if as_owner "$PG_BIN/pg_ctl" start -D "$data" -l "$dir/postgres.log" -w -t 30 -s -o "$pgopts" \
            >/dev/null 2>&1; then
            port=$candidate
            break
        fi
        is_running "$data" && as_owner "$PG_BIN/pg_ctl" stop -D "$data" -m immediate -w -s >/dev/null 2>&1 || true
    done
    [ -n "$port" ] || die "the server did not start, see $dir/postgres.log"
    # Later starts (pg_ctl restart) keep the port.
    echo "port = $port" >>"$data/postgresql.conf"

    password=$(od -An -tx1 -N24 /dev/urandom | tr -d ' \n')
    (
        umask 077
        printf '%s\n' "$password" >"$dir/pg.secret"
    )
    chmod 600 "$dir/pg.secret"

    # Through standard input, so the password never shows in a process list.
    psql_local "$dir" "$port" -U "$SUPERUSER" -d postgres -f - <<EOF >/dev/null
CREATE ROLE redf LOGIN CREATEDB PASSWORD '$password';
CREATE DATABASE redf OWNER redf;
EOF

    cat >"$dir/pg.env" <<EOF
REDF_PG_HOST=127.0.0.1
REDF_PG_PORT=$port
REDF_PG_USER=redf
REDF_PG_DB=redf
REDF_PG_PASSWORDFILE=$dir/pg.secret
EOF
    cat "$dir/pg.env"
}

cmd_stop() {
    local dir=$1 data
    [ -d "$dir" ] || die "no such directory: $dir"
    dir=$(cd "$dir" && pwd -P)
    data=$dir/data
    [ -f "$data/PG_VERSION" ] || die "no cluster in $dir"
    if ! is_running "$data"; then
        echo "pg.sh: the cluster in $dir is not running" >&2
        return 0
    fi
    as_owner "$PG_BIN/pg_ctl" stop -D "$data" -m fast -w -t 30 -s
}

cmd_load() {
    local dir=$1 port file
    shift
    [ -d "$dir" ] || die "no such directory: $dir"
    dir=$(cd "$dir" && pwd -P)
    port=$(env_value "$dir" REDF_PG_PORT)
    [ -n "$port" ] || die "no running cluster recorded in $dir/pg.env"
    [ $# -gt 0 ] || usage
    for file in "$@"; do
        [ -r "$file" ] || die "cannot read $file"
        # As role redf, so the tables belong to the role the tests connect as.
        psql_local "$dir" "$port" -U redf -d redf -1 -f "$file" >/dev/null ||
            die "loading $file failed"
    done
}

cmd_role() {
    local dir=$1 name=$2 port password
    [[ $name =~ ^[a-z_][a-z0-9_]{0,30}$ ]] || die "not a role name: $name"
    dir=$(cd "$dir" && pwd -P)
    port=$(env_value "$dir" REDF_PG_PORT)
    [ -n "$port" ] || die "no running cluster recorded in $dir/pg.env"
    password=$(od -An -tx1 -N24 /dev/urandom | tr -d ' \n')
    (
        umask 077
        printf '%s\n' "$password" >"$dir/$name.secret"
    )
    chmod 600 "$dir/$name.secret"
    psql_local "$dir" "$port" -U "$SUPERUSER" -d postgres -f - <<EOF >/dev/null
CREATE ROLE $name LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE PASSWORD '$password';
EOF
}

[ $# -ge 2 ] || usage
command=$1
shift
case "$command" in
start) [ $# -eq 1 ] || usage; cmd_start "$1" ;;
stop) [ $# -eq 1 ] || usage; cmd_stop "$1" ;;
load) cmd_load "$@" ;;
role) [ $# -eq 2 ] || usage; cmd_role "$1" "$2" ;;
*) usage ;;
esac
