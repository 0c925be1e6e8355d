#!/usr/bin/env bash
# Retrieval faults through the screen: the application server generates its archive as usual, while the
# FTP server on its address is replaced by one that refuses the login, lacks the file, or serves a damaged
# or hostile archive. Each export ends with the reason shown, no success, the server's copy kept and
# nothing written outside the target directory.
source "$(dirname "$0")/e2e-lib.sh"
start_stack
target="$stack/target"
served="$stack/served/exports"
port=$(cat "$stack/ftp.port")
fake="$work/fake"
mkdir -p "$fake/exports"
kill "$(cat "$stack/ftp.pid")" 2>/dev/null
fake_pid=""

# serve PASSWORDFILE: the replacement FTP server on the stack's FTP port
serve() {
  [ -n "$fake_pid" ] && { kill "$fake_pid" 2>/dev/null; wait "$fake_pid" 2>/dev/null; }
  # Flat: the fake's files answer whatever private folder the application server names.
  /usr/bin/python3 "$project/tools/ftpserver.py" --port "$port" --root "$fake/exports" --flat --user redf \
    --password-file "$1" >"$work/fake-ftp.log" 2>&1 &
  fake_pid=$!
  /usr/bin/python3 - "$port" <<'PY' || fail "the replacement FTP server did not start"
import socket, sys, time
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2).close(); sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
PY
}
stop_fake() { [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null; }
trap 'stop_fake; cleanup' EXIT

export_as() { # NAME
  cat <<SCRIPT | run_script "$1"
open
type medCdImposto 01
tab
type medCdEmpresa 01
tab
type edtNrInscricao 110042490114
tab
type depMesInicial 01/2026
type depMesFinal 03/2026
type edtNmArquivo $1
click sbtImportExport
close
SCRIPT
}

# expect_failed NAME PATTERN: the error shown, no success, the server keeps its copy, no wait left
expect_failed() {
  grep -qE "^message error \"$2" "$work/$1.out" || fail "$1: no error matching $2"
  expect_no "$1" '^message information'
  compgen -G "$served/*/$1.zip" >/dev/null || fail "$1: the server's copy was deleted"
  [ "$(grep -c '^wait "' "$work/$1.out")" = "$(grep -c '^wait-end$' "$work/$1.out")" ] || fail "$1: a wait left showing"
}

wrong="$work/wrong.secret"; echo "not-the-password" >"$wrong"; chmod 600 "$wrong"

serve "$wrong"
export_as LOGIN
expect_failed LOGIN 'Login recusado'
[ ! -e "$target/LOGIN.zip" ] || fail "LOGIN: an archive was written"

serve "$stack/ftp.secret"
export_as MISSING
expect_failed MISSING 'Arquivo não encontrado'
[ ! -e "$target/MISSING.zip" ] || fail "MISSING: an archive was written"

/usr/bin/python3 - "$fake/exports" <<'PY'
import io, sys, zipfile
folder = sys.argv[1]
good = io.BytesIO()
with zipfile.ZipFile(good, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("CORRUPT", b"00 register\r\n" * 2000)
open(folder + "/CORRUPT.zip", "wb").write(good.getvalue()[: len(good.getvalue()) // 2])
with zipfile.ZipFile(folder + "/ESCAPE.zip", "w") as z:
    z.writestr("ESCAPE", b"00 register\r\n")
    z.writestr(zipfile.ZipInfo("../evil.txt"), b"outside\r\n")
PY
export_as CORRUPT
expect_failed CORRUPT 'Arquivo compactado'
[ ! -e "$target/CORRUPT" ] || fail "CORRUPT: a damaged entry was left in the target"

export_as ESCAPE
expect_failed ESCAPE 'O arquivo compactado contém um caminho inseguro'
[ ! -e "$stack/evil.txt" ] && [ ! -e "$target/../evil.txt" ] || fail "ESCAPE: a file was written outside the target"
[ ! -e "$target/ESCAPE" ] || fail "ESCAPE: entries were moved in from a refused archive"
[ -z "$(find "$target" -name '.redf-extract-*')" ] || fail "ESCAPE: a temporary folder was left"
finish
