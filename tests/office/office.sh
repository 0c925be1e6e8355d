#!/usr/bin/env bash
# The office on two hosts, set up from docs/deployment.md: the marked blocks of the doc are the accounts,
# certificates, database roles and grants, pg_hba.conf, appserver.ini, the PAM service, vsftpd.conf and
# shell.ini, with only addresses, paths and account names put in. Two network namespaces on a bridge with
# no uplink: the server host runs PostgreSQL, Debian's vsftpd and redf-appserver (as its own system
# user); the desk host runs the shell in automation mode, reaching them by host name. Everything it makes
# (namespaces, bridge, accounts, PAM service, files) goes at the end.
# Exit 77 (skipped) with the reason where it cannot run: not root, no network namespaces, no packages.
set -u
project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$project/build}
doc=$project/docs/deployment.md
export QT_QPA_PLATFORM=offscreen
pgbin=/usr/lib/postgresql/15/bin

skip() { echo "SKIP: $*"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(id -u)" = 0 ] || skip "the office test needs root (network namespaces, system accounts, vsftpd)"
command -v ip >/dev/null || skip "no ip command (iproute2)"
[ -x "$build/bin/redf-appserver" ] && [ -x "$build/bin/redf-shell" ] || skip "not built: $build"
[ -x "$pgbin/initdb" ] || skip "PostgreSQL 15 is not installed"

# Debian's vsftpd and PAM's pwdfile module, installed without starting the distribution's own vsftpd.
install_packages() {
  local missing=() p guard=""
  for p in vsftpd libpam-pwdfile vde2; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} = 0 ] && return 0
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d && chmod 755 /usr/sbin/policy-rc.d && guard=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
    { DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null 2>&1 &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null 2>&1; }
  [ -n "$guard" ] && rm -f /usr/sbin/policy-rc.d
  return 0
}
install_packages
command -v vsftpd >/dev/null || skip "vsftpd could not be installed"
[ -e /lib/x86_64-linux-gnu/security/pam_pwdfile.so ] || [ -e /lib/security/pam_pwdfile.so ] ||
  compgen -G "/lib/*/security/pam_pwdfile.so" >/dev/null || skip "libpam-pwdfile could not be installed"

tag=$$
srv=redf-srv-$tag
desk=redf-desk-$tag
br=rfbr$tag
net=10.231.0
srv_ip=$net.5
desk_ip=$net.20
srv_user=redf-server-$tag
ftp_user=redf-ftp-$tag
pam_service=vsftpd-redf-$tag
R=$(mktemp -d /tmp/redf-office.XXXXXX) # the server host's files
D=$R/desk                              # the desk's
W=$R/work                              # the test's own
chmod 755 "$R"
mkdir -p "$R/etc" "$R/var/lib" "$R/var/log" "$R/srv" "$D/target" "$W"
pids=()

cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  [ -f "$R/pg/data/postmaster.pid" ] &&
    ip netns exec "$srv" runuser -u postgres -- "$pgbin/pg_ctl" -D "$R/pg/data" -m immediate stop >/dev/null 2>&1
  BUILD_DIR=$build "$project/tools/stack.sh" stop "$W/stack" >/dev/null 2>&1
  [ -f "$W/wirefilter.pgid" ] && kill -- "-$(cat "$W/wirefilter.pgid")" 2>/dev/null
  [ -f "$W/vde.pid" ] && kill "$(cat "$W/vde.pid")" 2>/dev/null
  ip link del "rfta$tag" 2>/dev/null
  ip link del "rftb$tag" 2>/dev/null
  ip link del "rfbd$tag" 2>/dev/null
  ip netns del "$srv" 2>/dev/null
  ip netns del "$desk" 2>/dev/null
  ip link del "$br" 2>/dev/null
  rm -rf "/etc/netns/$srv" "/etc/netns/$desk" "/etc/pam.d/$pam_service"
  id "$srv_user" >/dev/null 2>&1 && userdel "$srv_user"
  id "$ftp_user" >/dev/null 2>&1 && userdel "$ftp_user"
  getent group "$ftp_user" >/dev/null && groupdel "$ftp_user"
  getent group "$srv_user" >/dev/null && groupdel "$srv_user"
  rm -rf "$R"
}
trap cleanup EXIT

ip netns add "$srv" 2>/dev/null || skip "network namespaces are not available here (ip netns add failed)"
ip netns add "$desk" || skip "network namespaces are not available here"
ip link add "$br" type bridge || skip "no bridge device"
ip link set "$br" up
for host in srv desk; do
  ns=${!host}
  ip link add "rf$host$tag" type veth peer name "rf${host}b$tag" || skip "no veth device"
  ip link set "rf$host$tag" netns "$ns"
  ip link set "rf${host}b$tag" master "$br" up
  ip -n "$ns" link set lo up
  ip -n "$ns" link set "rf$host$tag" up
done
ip -n "$srv" addr add "$srv_ip/24" dev "rfsrv$tag"
ip -n "$desk" addr add "$desk_ip/24" dev "rfdesk$tag"
# Host names through each namespace's own hosts file; no name server (a name not there is unknown).
for ns in "$srv" "$desk"; do
  mkdir -p "/etc/netns/$ns"
  printf '127.0.0.1 localhost\n%s redf.escritorio.lan ftp.escritorio.lan db.escritorio.lan\n' "$srv_ip" \
    >"/etc/netns/$ns/hosts"
  printf 'nameserver 127.0.0.1\n' >"/etc/netns/$ns/resolv.conf"
done
on_srv() { ip netns exec "$srv" "$@"; }
on_desk() { ip netns exec "$desk" "$@"; }
as_server() { on_srv setpriv --reuid="$srv_user" --regid="$srv_user" --init-groups -- "$@"; }

# block NAME: the fenced block after "<!-- office: NAME -->" in the doc, with this test's places put in.
block() {
  awk -v name="$1" '
    $0 == "<!-- office: " name " -->" { want = 1; next }
    want == 1 && /^```/ { want = 2; next }
    want == 2 && /^```/ { exit }
    want == 2 { print }' "$doc" | sed \
    -e "s|/etc/redf|$R/etc/redf|g" -e "s|/srv/redf|$R/srv/redf|g" -e "s|/var/lib/redf|$R/var/lib/redf|g" \
    -e "s|/var/log/redf|$R/var/log/redf|g" -e "s|/var/log/vsftpd.log|$R/var/log/vsftpd.log|g" \
    -e "s|/root/redf-ca|$R/ca|g" -e "s|tools/certs.sh|$project/tools/certs.sh|g" \
    -e "s|redf-server|$srv_user|g" -e "s|redf-ftp|$ftp_user|g" -e "s|vsftpd-redf|$pam_service|g" \
    -e "s|192\.168\.10\.5/32|$srv_ip/32|g" -e "s|^Host=192\.168\.10\.5$|Host=$srv_ip|" -e "s|192\.168\.10\.0/24|$net.0/24|g" \
    -e "s|C:\\\\Users\\\\maria\\\\redf\\\\user.secret|$D/user.secret|g" \
    -e "s|C:\\\\REDF\\\\ca.pem|$D/ca.pem|g" -e "s|C:\\\\REDF\\\\db.secret|$D/db.secret|g" \
    -e "s|C:\\\\REDF|$D/target|g"
}
for name in accounts.sh certs.sh roles.sql grants.sql pg_hba.conf appserver.ini pam.d/vsftpd-redf vsftpd.conf shell.ini; do
  [ -n "$(block "$name")" ] || { echo "FAIL: docs/deployment.md has no block office: $name"; exit 1; }
done

step() { echo "-- $*"; }
die() { echo "FAIL: $*"; for f in "$W"/*.log "$R"/*.out; do [ -f "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done; exit 1; }

# The server host: accounts, folders, certificates (RSA, as an office authority usually issues).
step "accounts and certificates"
block accounts.sh >"$W/accounts.sh"
bash -e "$W/accounts.sh" >"$W/accounts.log" 2>&1 || die "the accounts block failed: $(cat "$W/accounts.log")"
block certs.sh >"$W/certs.sh"
KEY=rsa bash -e "$W/certs.sh" >"$W/certs.log" 2>&1 || die "the certificates block failed: $(cat "$W/certs.log")"
cp "$R/ca/ca.pem" "$D/ca.pem"

# PostgreSQL on the server host, listening on its LAN address; the doc's roles, tables and grants.
step "PostgreSQL"
install -d -o postgres -m 0700 "$R/pg"
runuser -u postgres -- "$pgbin/initdb" -D "$R/pg/data" -U postgres -E UTF8 --locale=C --no-sync \
  --auth-local=trust --auth-host=scram-sha-256 >"$W/initdb.log" 2>&1 || die "initdb failed"
printf "listen_addresses = '%s'\nport = 5432\nunix_socket_directories = '%s'\n" "$srv_ip" "$R/pg" \
  >>"$R/pg/data/postgresql.conf"
block pg_hba.conf >>"$R/pg/data/pg_hba.conf"
on_srv runuser -u postgres -- "$pgbin/pg_ctl" -D "$R/pg/data" -l "$R/pg/postgres.log" -w start >/dev/null ||
  die "PostgreSQL did not start: $(tail -5 "$R/pg/postgres.log")"
psql_admin() { on_srv runuser -u postgres -- "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$R/pg" "$@"; }
block roles.sql >"$W/roles.sql"
block grants.sql >"$W/grants.sql"
chmod 644 "$W"/*.sql
chmod 755 "$W"
app_pw=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
desk_pw=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
psql_admin -f "$W/roles.sql" >"$W/sql.log" 2>&1 || die "roles.sql failed: $(cat "$W/sql.log")"
owner_pw=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
psql_admin -c "ALTER ROLE redf_app PASSWORD '$app_pw'" -c "ALTER ROLE redf_desk PASSWORD '$desk_pw'" \
  -c "ALTER ROLE redf_admin PASSWORD '$owner_pw'" >/dev/null || die "cannot set the roles' passwords"
psql_admin -d redf -c 'SET ROLE redf_admin' -f "$project/db/schema.sql" -f "$project/db/server_schema.sql" \
  -f "$project/db/demo.sql" -f "$project/db/server_demo.sql" -f "$project/tests/office/documents.sql" \
  >>"$W/sql.log" 2>&1 || die "the tables could not be made: $(tail -5 "$W/sql.log")"

# The application server as its own user, from the doc's appserver.ini; owner.ini is the same as the
# tables' owner, for init and the user commands.
step "application server"
block appserver.ini >"$R/etc/redf/appserver.ini"
sed -e 's/^User=redf_app$/User=redf_admin/' -e 's#^PasswordFile=\(.*\)/db\.secret$#PasswordFile=\1/owner.secret#' \
  "$R/etc/redf/appserver.ini" >"$R/etc/redf/owner.ini"
grep -q '^PasswordFile=.*/owner\.secret$' "$R/etc/redf/owner.ini" || die "appserver.ini names no redf_app"
for f in appserver.ini owner.ini; do
  chown "root:$srv_user" "$R/etc/redf/$f"
  chmod 640 "$R/etc/redf/$f"
done
(umask 077 && echo "$app_pw" >"$R/etc/redf/db.secret" && echo "$owner_pw" >"$R/etc/redf/owner.secret")
chown "$srv_user:$srv_user" "$R/etc/redf/db.secret" "$R/etc/redf/owner.secret"
appserver=$build/bin/redf-appserver
as_server "$appserver" --config "$R/etc/redf/owner.ini" init >"$W/init.log" 2>&1 ||
  die "init failed: $(cat "$W/init.log")"
psql_admin -d redf -f "$W/grants.sql" >>"$W/sql.log" 2>&1 || die "grants.sql failed: $(cat "$W/sql.log")"
user_pw=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
(umask 077 && echo "$user_pw" >"$D/user.secret" && echo "$desk_pw" >"$D/db.secret")
server_ini=$R/etc/redf/appserver.ini
for u in maria jose; do
  echo "$user_pw" | as_server "$appserver" --config "$R/etc/redf/owner.ini" user add "$u" >>"$W/users.log" 2>&1 ||
    die "user add $u failed: $(cat "$W/users.log")"
done
# ip netns exec, setpriv and sh each exec the next: the pid is the server's own.
ip netns exec "$srv" setpriv --reuid="$srv_user" --regid="$srv_user" --init-groups -- \
  sh -c 'umask 027; exec "$0" --config "$1"' "$appserver" "$server_ini" >"$R/appserver.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do grep -q '^listening ' "$R/appserver.out" && break; sleep 0.05; done
grep -q "^listening $srv_ip:7090" "$R/appserver.out" || die "the application server did not start"

# Debian's vsftpd with the doc's PAM service and vsftpd.conf.
step "vsftpd"
block pam.d/vsftpd-redf >"/etc/pam.d/$pam_service"
block vsftpd.conf >"$R/etc/vsftpd.conf"
ftp_pid=""
start_vsftpd() { # extra -o options
  [ -n "$ftp_pid" ] && { kill "$ftp_pid" 2>/dev/null; wait "$ftp_pid" 2>/dev/null; }
  ip netns exec "$srv" vsftpd "$R/etc/vsftpd.conf" -obackground=NO "$@" >"$R/vsftpd.out" 2>&1 &
  ftp_pid=$!
  pids+=("$ftp_pid")
  on_desk /usr/bin/python3 - <<'PY' || die "vsftpd does not answer: $(cat "$R/vsftpd.out")"
import socket, sys, time
deadline = time.time() + 10
while time.time() < deadline:
    try:
        with socket.create_connection(("ftp.escritorio.lan", 21), timeout=1) as s:
            if s.recv(64).startswith(b"220"):
                sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
PY
}
start_vsftpd

# The desk: the doc's shell.ini with the plug-in of this build.
block shell.ini >"$D/shell.ini"
printf '\n[Plugin]\nPath=%s\n' "$build/lib/libPkg_Dcl47213.so" >>"$D/shell.ini"

# shellcheck source=tests/support/one-export.sh
. "$project/tests/support/one-export.sh"
desk_export() { # NAME [CONFIG]
  one_export "$1" 03/2026 | (cd "$D" && on_desk timeout 300 "$build/bin/redf-shell" --config "${2:-$D/shell.ini}" \
    --script - >"$W/$1.out" 2>"$W/$1.err")
}
success='message information "Exportação foi concluída com sucesso.  "'

# 1. 100,000 documents over TLS to both servers, by host name; the register as on the loopback stack.
step "row: export over TLS by host name"
desk_export OFFICE
if grep -qxF "$success" "$W/OFFICE.out"; then
  echo "ok: 100,000-document export over TLS"
else
  fail "export: $(grep '^message' "$W/OFFICE.out") $(tail -3 "$W/OFFICE.err")"
fi
grep -q '^progress generation ' "$W/OFFICE.out" && grep -q '^progress download ' "$W/OFFICE.out" ||
  fail "export: no progress lines"
# The archive's end is fetched first (REST over TLS) and the register unpacked as the rest arrives.
grep -q 'the register unpacked during the download' "$W/OFFICE.err" ||
  fail "export: the register was not unpacked during the download: $(grep -i 'fetched first\|unpack' "$W/OFFICE.err" | tail -2)"
[ "$(stat -c %a "$D/target/OFFICE" 2>/dev/null)" = 600 ] || fail "the register on the desk is not owner-only: $(stat -c %a "$D/target/OFFICE" 2>&1)"
BUILD_DIR=$build "$project/tools/stack.sh" start "$W/stack" --postgres >"$W/stack.log" 2>&1 || die "loopback stack did not start"
"$project/tools/pg.sh" load "$(cat "$W/stack/pg.dir")" "$project/tests/office/documents.sql" >>"$W/stack.log" 2>&1 ||
  die "documents not loaded on the loopback stack"
one_export OFFICE 03/2026 | (cd "$W/stack" && timeout 300 "$build/bin/redf-shell" --config "$W/stack/shell.ini" \
  --script - >"$W/loopback.out" 2>"$W/loopback.err")
grep -qxF "$success" "$W/loopback.out" || fail "loopback export: $(grep '^message' "$W/loopback.out")"
if cmp -s "$D/target/OFFICE" "$W/stack/target/OFFICE"; then
  echo "ok: register byte-identical to the loopback stack's ($(stat -c %s "$D/target/OFFICE") bytes)"
else
  fail "the office's register differs from the loopback stack's"
fi
BUILD_DIR=$build "$project/tools/stack.sh" stop "$W/stack" >/dev/null 2>&1

# 2. The FTP server's certificate not trusted: no download, the dialog says why.
step "row: FTP certificate not trusted"
mkdir -p "$W/other"
"$project/tools/certs.sh" ca "$W/other" >/dev/null
sed "/^\[Ftp\]/,/^\[/ s|^CaFile=.*|CaFile=$W/other/ca.pem|" "$D/shell.ini" >"$W/untrusted.ini"
desk_export UNTRUSTED "$W/untrusted.ini"
if grep -qF 'message error "O certificado do servidor FTP ftp.escritorio.lan não é confiável' "$W/UNTRUSTED.out" &&
  [ ! -e "$D/target/UNTRUSTED" ] && [ ! -e "$D/target/UNTRUSTED.zip" ]; then
  echo "ok: untrusted FTP certificate refused, named in the dialog"
else
  fail "untrusted FTP certificate: $(grep '^message' "$W/UNTRUSTED.out")"
fi

# 3. A plain-only FTP server while the desk requires TLS: the dialog names the setting.
step "row: plain FTP server, TLS required"
start_vsftpd -ossl_enable=NO
desk_export PLAIN
if grep -qF 'não aceita conexão segura (TLS), exigida por [Ftp] RequireTls=true.' "$W/PLAIN.out"; then
  echo "ok: plain FTP server refused, the setting named"
else
  fail "plain FTP server: $(grep '^message' "$W/PLAIN.out")"
fi
start_vsftpd

# 4. Each export's own login: it sees its folder alone, not the root nor another export's folder, and
# stops working once its export is deleted; a disabled user's earlier login stops working too.
step "row: export logins"
on_desk /usr/bin/python3 - "$D/ca.pem" "$user_pw" "$R/var/log/redf/appserver.log" "$appserver" "$R/etc/redf/owner.ini" \
  "$srv" "$srv_user" <<'PY' >"$W/logins.log" 2>&1 && echo "ok: export logins confined, revoked with the export and the user" || fail "export logins: $(cat "$W/logins.log")"
import ftplib, io, json, socket, ssl, subprocess, sys, time
ca, password, log, appserver, ini, srv, srv_user = sys.argv[1:8]
context = ssl.create_default_context(cafile=ca)
ftp_context = ssl.create_default_context(cafile=ca)
ftp_context.maximum_version = ssl.TLSVersion.TLSv1_2  # Python resumes a TLS 1.3 session too late


class ReusingFTP(ftplib.FTP_TLS):
    """vsftpd requires the data connection to resume the control connection's TLS session."""

    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        if self._prot_p:
            conn = self.context.wrap_socket(conn, server_hostname=self.host, session=self.sock.session)
        return conn, size


class Session:
    def __init__(self, user):
        self.s = context.wrap_socket(socket.create_connection(("redf.escritorio.lan", 7090)),
                                     server_hostname="redf.escritorio.lan")
        self.f = self.s.makefile("rb")
        self.id = 0
        assert self.call("rpc.open", "Dcl47213.rdmRedf", user, password) is True

    def call(self, method, *params):
        self.id += 1
        self.s.sendall((json.dumps({"jsonrpc": "2.0", "id": self.id, "method": method, "params": list(params)}) + "\n").encode())
        while True:
            message = json.loads(self.f.readline())
            if "id" in message:
                assert "result" in message, message
                return message["result"]

    def export(self, name):
        assert self.call("GetRegistro", "01", "01", "110042490114", "2026-01-01", "2026-01-31", name) == "OK"
        return dict(item.split("=", 1) for item in self.call("GetConnectString")[0].split("&"))

def ftp(items):
    client = ReusingFTP(context=ftp_context)
    client.connect(items["Address"], 21, timeout=10)
    client.login(items["Login"], items["Password"])
    client.prot_p()
    return client

def login_works(items):
    try:
        ftp(items).quit()
        return True
    except ftplib.error_perm:
        return False

maria = Session("maria")
a, b = maria.export("LOGA"), maria.export("LOGB")
assert a["Login"] != b["Login"] and a["Password"] != b["Password"]
client = ftp(a)
def names(listing):
    return sorted(name.rsplit("/", 1)[-1] for name in listing)
assert names(client.nlst()) == ["LOGA.zip"], client.nlst()
assert names(client.nlst("/")) == ["LOGA.zip"], "more than its own folder is listed: %r" % client.nlst("/")
assert names(client.nlst("..")) == ["LOGA.zip"], "more than its own folder is listed: %r" % client.nlst("..")
for path in ("../" + b["Login"] + "/LOGB.zip", "/" + b["Login"] + "/LOGB.zip", "/../" + b["Login"] + "/LOGB.zip"):
    try:
        client.retrbinary("RETR " + path, io.BytesIO().write)
        raise AssertionError("read another export's archive through " + path)
    except ftplib.error_perm:
        pass
data = io.BytesIO()
client.retrbinary("RETR LOGA.zip", data.write)
assert data.getvalue().startswith(b"PK"), "not the archive"
client.quit()
assert maria.call("DelArquivo", "LOGA") is None
assert not login_works(a), "the login of a deleted export still works"
assert login_works(b), "another export's login stopped working"

jose = Session("jose")
j = jose.export("LOGJ")
assert login_works(j)
subprocess.run(["ip", "netns", "exec", srv, "setpriv", "--reuid=" + srv_user, "--regid=" + srv_user, "--init-groups",
                "--", appserver, "--config", ini, "user", "disable", "jose"], check=True, stdout=subprocess.DEVNULL)
for _ in range(300):
    with open(log, encoding="utf-8") as text:
        if "revoked an export of disabled user jose" in text.read():
            break
    time.sleep(0.1)
assert not login_works(j), "a disabled user's earlier login still works"
PY

# The administrator's check, as the server's user: its throw-away export login works through PAM and
# vsftpd over TLS, and the login file is as it was after.
step "row: the server's check"
cp -p "$R/var/lib/redf/ftp.logins" "$W/logins.before"
as_server "$appserver" --config "$server_ini" check >"$W/check.log" 2>&1
check_status=$?
if [ $check_status = 0 ] && grep -q '^Logins FTP das exportações .*: OK' "$W/check.log" &&
  cmp -s "$R/var/lib/redf/ftp.logins" "$W/logins.before"; then
  echo "ok: check passes, its export login tried through vsftpd and removed"
else
  fail "check: status $check_status: $(cat "$W/check.log")"
fi

# 5. The desks' database role reads the screen's tables, never the documents.
step "row: the desks' database role"
desk_sql() { on_desk env PGPASSWORD="$desk_pw" "$pgbin/psql" -X -h db.escritorio.lan -U redf_desk -d redf -tA -c "$1" 2>&1; }
companies=$(desk_sql 'SELECT count(*) FROM EMPRESA')
documents=$(desk_sql 'SELECT count(*) FROM DOCFISCAL')
parameters=$(desk_sql 'SELECT count(*) FROM PARAMREDF')
if [[ $companies =~ ^[0-9]+$ ]] && [[ $documents == *"permission denied"* ]] && [[ $parameters == *"permission denied"* ]]; then
  echo "ok: redf_desk reads EMPRESA ($companies rows), not DOCFISCAL nor PARAMREDF"
else
  fail "redf_desk: EMPRESA: $companies; DOCFISCAL: $documents; PARAMREDF: $parameters"
fi

# 6. The server's user writes only into its export root, its log and its own state.
step "row: the server's user"
wrote=()
for path in "$R/etc/redf/x" "$R/etc/redf/appserver.ini" "$R/etc/redf/ftp.key" "$R/srv/redf/x" "$R/etc/x" \
  "/etc/pam.d/$pam_service" "$R/var/log/x" "$project/x"; do
  as_server sh -c ': >>"$1"' sh "$path" 2>/dev/null && wrote+=("$path")
done
as_server sh -c ': >>"$1" && rm "$1"' sh "$R/srv/redf/exports/probe" || fail "the server cannot write its export root"
as_server sh -c ': >>"$1" && rm "$1"' sh "$R/var/log/redf/probe" || fail "the server cannot write its log folder"
as_server ls "$R/srv/redf/exports" >/dev/null 2>&1 || fail "the server cannot list its export root"
on_srv setpriv --reuid="$ftp_user" --regid="$ftp_user" --init-groups -- ls "$R/srv/redf/exports" >/dev/null 2>&1 &&
  fail "the FTP account lists the export root"
if [ ${#wrote[@]} = 0 ]; then echo "ok: the server's user writes nowhere else"; else fail "the server's user wrote ${wrote[*]}"; fi

# 7. 25 ms of delay each way on the desk's link (this kernel has no netem: a vde hub on a tap, wirefilter
# between it and a tap on the office's bridge): the export still completes, with its progress lines.
step "row: 25 ms each way on the desk's link"
if command -v vde_switch >/dev/null && command -v wirefilter >/dev/null; then
  ip link add "rfbd$tag" type bridge && ip link set "rfbd$tag" up
  ip tuntap add "rfta$tag" mode tap && ip tuntap add "rftb$tag" mode tap
  ip link set "rfdeskb$tag" nomaster && ip link set "rfdeskb$tag" master "rfbd$tag"
  ip link set "rfta$tag" master "rfbd$tag" up
  ip link set "rftb$tag" master "$br" up
  vde_switch --daemon --hub --tap "rfta$tag" --sock "$W/vde" --pidfile "$W/vde.pid" </dev/null >"$W/vde.log" 2>&1
  setsid -f sh -c 'echo $$ >"$1"; sleep infinity | wirefilter -v "$2:tap://$3" -d 25' sh "$W/wirefilter.pgid" \
    "$W/vde" "rftb$tag" </dev/null >"$W/wirefilter.log" 2>&1
  # The link carries again once wirefilter has joined both ends; a connection then takes two delayed trips.
  rtt=$(on_desk /usr/bin/python3 - <<'PY'
import socket, time
deadline = time.time() + 20
while time.time() < deadline:
    start = time.time()
    try:
        socket.create_connection(("redf.escritorio.lan", 7090), timeout=2).close()
        print(int((time.time() - start) * 1000))
        break
    except OSError:
        time.sleep(0.1)
PY
)
  if [ -z "$rtt" ] || [ "$rtt" -lt 50 ]; then
    fail "the delayed link is not delayed (connect took ${rtt:-no answer} ms)"
  else
    desk_export DELAYED
    if grep -qxF "$success" "$W/DELAYED.out" && grep -q '^progress download ' "$W/DELAYED.out" &&
      cmp -s "$D/target/DELAYED" "$D/target/OFFICE"; then
      echo "ok: export over a link with ${rtt} ms round trips, with progress lines"
    else
      fail "delayed export: $(grep '^message' "$W/DELAYED.out")"
    fi
  fi
else
  echo "skipped: vde2 is not installed"
fi

if [ $failures = 0 ]; then echo PASS; exit 0; fi
for f in "$R/appserver.out" "$R/var/log/redf/appserver.log" "$R/vsftpd.out" "$R/var/log/vsftpd.log" "$W"/*.err; do
  [ -f "$f" ] && { echo "--- $f"; tail -15 "$f"; }
done
exit 1
