#!/usr/bin/env bash
# The stack's default trust (TLS, a user) through the screen and with the FTP account the server hands out: the demo
# user exports; a wrong password or a user without the company is told so in Portuguese; the handed-out
# FTP account fetches its own archive but may not store, delete, rename or list the export root.
source "$(dirname "$0")/e2e-lib.sh"
start_stack
served="$stack/served/exports"


# 1. The default stack: a user in shell.ini, a password file only its owner may read.
[ "$(stat -c %a "$stack/user.secret")" = 600 ] || fail "user.secret is not owner-only"
grep -qx 'User=demo' "$stack/shell.ini" || fail "shell.ini names no user"
one_export TRUST1 03/2026 | run_script ok
expect_line ok 'message information "Exportação foi concluída com sucesso.  "'
# The shell's database holds the screen's four tables and nothing else: the documents are the server's.
desk_db=$(sed -n 's/^Name=//p' "$stack/shell.ini")
tables=$(/usr/bin/python3 -c 'import sqlite3, sys; print(" ".join(sorted(r[0] for r in sqlite3.connect(sys.argv[1]).execute("SELECT name FROM sqlite_master WHERE type = '"'"'table'"'"'"))))' "$desk_db")
[ "$tables" = "EMPRESA IMPOSTO INSCRESTAD INSCRMUNICIP" ] || fail "the shell's database holds: $tables"

# 2. A wrong password: the screen opens silently, Export says the server refused the login.
wrong="$work/wrong.secret"; echo "nao-e-a-senha" >"$wrong"; chmod 600 "$wrong"
sed "s|^PasswordFile=.*|PasswordFile=$wrong|" "$stack/shell.ini" >"$work/wrong.ini"
one_export TRUST2 03/2026 | run_script wrong "$work/wrong.ini"
expect_line wrong 'message error "O servidor de aplicação recusou o login do usuário \"demo\": usuário ou senha inválidos, ou usuário desativado."'
expect_no wrong '^message information'
expect_no wrong 'conectar ao servidor' # opening the screen showed nothing of the failed connection
! compgen -G "$served/*/TRUST2*" >/dev/null || fail "wrong: a register was generated"

# 3. A user limited to company 04 asks for 01: the server's answer is shown verbatim.
"$BUILD_DIR/bin/redf-appserver" --config "$stack/appserver.ini" user add so04 --companies 04 <"$stack/user.secret" \
  || fail "user add so04"
sed "s|^User=.*|User=so04|" "$stack/shell.ini" >"$work/so04.ini"
one_export TRUST3 03/2026 | run_script so04 "$work/so04.ini"
expect_line so04 'message error "O usuário so04 não tem permissão para exportar a empresa 01."'

# 4. The handed-out FTP login: the export's own, read-only, confined to its folder, gone with the export;
# a disabled user's earlier login stops working.
"$BUILD_DIR/bin/redf-appserver" --config "$stack/appserver.ini" user add ana <"$stack/user.secret" || fail "user add ana"
/usr/bin/python3 - "$(cat "$stack/appserver.port")" "$(cat "$stack/user.secret")" "$served" "$stack/ca.pem" \
  "$BUILD_DIR/bin/redf-appserver" "$stack/appserver.ini" "$stack/appserver.log" <<'PY' >"$work/ftp.out" 2>&1 || fail "ftp account: $(cat "$work/ftp.out")"
import ftplib, io, json, os, socket, ssl, subprocess, sys, time
port, password, served, pem = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
appserver, ini, log = sys.argv[5], sys.argv[6], sys.argv[7]
# The stack's server speaks TLS only: a plain open gets no answer in clear text.
plain = socket.create_connection(("127.0.0.1", port), timeout=5)
plain.sendall(b'{"jsonrpc":"2.0","id":1,"method":"rpc.open","params":["Dcl47213.rdmRedf"]}\n')
try:
    assert b"result" not in plain.recv(4096), "plain TCP answered"
except (socket.timeout, ConnectionResetError):
    pass
plain.close()
context = ssl.create_default_context(cafile=pem)
s = context.wrap_socket(socket.create_connection(("127.0.0.1", port)), server_hostname="127.0.0.1")
f = s.makefile("rb")
def call(i, method, *params):
    s.sendall((json.dumps({"jsonrpc": "2.0", "id": i, "method": method, "params": list(params)}) + "\n").encode())
    while True:  # notifications (progress) carry no id: the answer is the next line that does
        message = json.loads(f.readline())
        if "id" in message:
            return message
assert call(1, "rpc.open", "Dcl47213.rdmRedf", "demo", password)["result"] is True
assert call(2, "GetRegistro", "01", "01", "", "2026-01-01", "2026-03-31", "FTPRO")["result"] == "OK"
connect, target, announced = call(3, "GetConnectString")["result"]
items = dict(item.split("=", 1) for item in connect.split("&"))
host, ftp_port = items["Address"].split(":")
# The FTP server refuses a plain login, and speaks TLS with a certificate of the stack's authority.
plain_ftp = ftplib.FTP()
plain_ftp.connect(host, int(ftp_port))
try:
    plain_ftp.login(items["Login"], items["Password"])
    raise AssertionError("plain FTP login accepted")
except ftplib.error_perm:
    pass
plain_ftp.close()
ftp = ftplib.FTP_TLS(context=context)
ftp.connect(host, int(ftp_port)); ftp.login(items["Login"], items["Password"]); ftp.prot_p()
data = io.BytesIO(); ftp.retrbinary("RETR " + items["Path"] + "FTPRO.zip", data.write)
assert "Size=%d&" % len(data.getvalue()) in announced, announced
def refused(what, *args):
    try:
        what(*args)
    except ftplib.error_perm as e:
        return str(e).startswith("550")
    return False
assert refused(ftp.storbinary, "STOR " + items["Path"] + "FTPRO.zip", io.BytesIO(b"forged")), "STOR over the archive"
assert refused(ftp.storbinary, "STOR exports/new.zip", io.BytesIO(b"x")), "STOR in the root"
assert refused(ftp.delete, items["Path"] + "FTPRO.zip"), "DELE"
assert refused(ftp.rename, items["Path"] + "FTPRO.zip", items["Path"] + "X.zip"), "RNFR/RNTO"
assert refused(ftp.mkd, "exports/mine"), "MKD"
assert refused(ftp.nlst, "exports"), "NLST of the export root"
assert refused(ftp.retrlines, "LIST exports"), "LIST of the export root"
assert ftp.nlst("/") == ["FTPRO.zip"], "the login sees more than its own folder"
assert items["Login"] in os.listdir(served) and items["Path"] == "", items
ftp.quit()

def login_works(items):
    client = ftplib.FTP_TLS(context=context)
    client.connect(host, int(ftp_port))
    try:
        client.login(items["Login"], items["Password"])
        return True
    except ftplib.error_perm:
        return False
    finally:
        client.close()

# A second export gets a login of its own, which cannot read the first one's folder.
assert call(5, "GetRegistro", "01", "01", "", "2026-01-01", "2026-02-28", "FTPRO2")["result"] == "OK"
second = dict(item.split("=", 1) for item in call(6, "GetConnectString")["result"][0].split("&"))
assert second["Login"] != items["Login"] and second["Password"] != items["Password"]
other = ftplib.FTP_TLS(context=context)
other.connect(host, int(ftp_port)); other.login(second["Login"], second["Password"]); other.prot_p()
assert refused(other.retrbinary, "RETR ../" + items["Login"] + "/FTPRO.zip", io.BytesIO().write), "another export's folder"
assert refused(other.retrbinary, "RETR /" + items["Login"] + "/FTPRO.zip", io.BytesIO().write), "another export's folder"
other.quit()
# The archive is untouched and the server confirms and deletes it itself; its login goes with it.
assert call(4, "DelArquivo", "FTPRO")["result"] is None
assert not any(os.path.exists(os.path.join(served, d, "FTPRO.zip")) for d in os.listdir(served))
assert not login_works(items), "the login of a deleted export still works"
assert login_works(second), "the other export's login stopped working"

# A disabled user's earlier export: its login stops working once the server sees the user disabled.
s2 = context.wrap_socket(socket.create_connection(("127.0.0.1", port)), server_hostname="127.0.0.1")
s, f = s2, s2.makefile("rb")
assert call(1, "rpc.open", "Dcl47213.rdmRedf", "ana", password)["result"] is True
assert call(2, "GetRegistro", "01", "01", "", "2026-01-01", "2026-03-31", "ANA")["result"] == "OK"
ana = dict(item.split("=", 1) for item in call(3, "GetConnectString")["result"][0].split("&"))
assert login_works(ana)
subprocess.run([appserver, "--config", ini, "user", "disable", "ana"], check=True, stdout=subprocess.DEVNULL)
for _ in range(300):  # the server checks its users every few seconds and logs each revocation
    with open(log, encoding="utf-8") as text:
        if "revoked an export of disabled user ana" in text.read():
            break
    time.sleep(0.1)
assert not login_works(ana), "a disabled user's export login still works"
PY
[ "$(stat -c %a "$stack/ftp.logins")" = 600 ] || fail "ftp.logins is not owner-only"
! grep -q "$(cat "$stack/user.secret")" "$stack/ftp.logins" || fail "ftp.logins holds a password in clear"
grep -qE '^[0-9a-f]{32}:\$6\$' "$stack/ftp.logins" || fail "ftp.logins holds no hashed login: $(cut -c1-40 "$stack/ftp.logins")"

finish
