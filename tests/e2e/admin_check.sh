#!/usr/bin/env bash
# The administrator's check of the server's settings on the local stack: every item OK on the stack as
# it is made, then one fault at a time, each named on its own line with how to mend it, and status 1.
source "$(dirname "$0")/e2e-lib.sh"
appserver="$BUILD_DIR/bin/redf-appserver"
start_stack

# check NAME INI: runs the check on INI; its output in $work/NAME.out, its status in $work/NAME.status
check() {
  timeout 60 "$appserver" --config "$2" check >"$work/$1.out" 2>"$work/$1.err"
  echo $? >"$work/$1.status"
}
# expect_item NAME ITEM TEXT: the line of ITEM holds TEXT
expect_item() {
  grep -F -- "$2" "$work/$1.out" | grep -qF -- "$3" || fail "$1: no line '$2 ... $3'"
}
# variant NAME SED: a copy of the stack's appserver.ini edited by SED
variant() { sed "$2" "$stack/appserver.ini" >"$work/$1.ini"; echo "$work/$1.ini"; }

# untouched NAME: the check left the login file and the export folder as they were
cp -p "$stack/ftp.logins" "$work/logins.before"
untouched() {
  cmp -s "$stack/ftp.logins" "$work/logins.before" || fail "$1: the login file changed"
  [ "$(stat -c %a "$stack/ftp.logins")" = 600 ] || fail "$1: the login file's mode changed"
  [ -z "$(ls -A "$stack/served/exports")" ] || fail "$1: left in the export folder: $(ls -A "$stack/served/exports")"
}

check stack "$stack/appserver.ini"
expect_status stack 0
[ "$(grep -c ': OK' "$work/stack.out")" = 7 ] || fail "stack: 7 items OK expected"
expect_item stack "Logins FTP das exportações ($stack/ftp.logins, servidor 127.0.0.1:" ": OK (login de teste aceito com TLS e removido)"
[ ! -s "$work/stack.err" ] || fail "stack: standard error: $(cat "$work/stack.err")"
untouched stack

# The logins the file holds (the running server's exports) stay; a line that is not one is named.
echo '0123456789abcdef0123456789abcdef:$6$abcdefgh$notarealhash' >>"$stack/ftp.logins"
cp -p "$stack/ftp.logins" "$work/logins.before"
check kept "$stack/appserver.ini"
expect_status kept 0
untouched kept
echo 'sem dois pontos' >>"$stack/ftp.logins"
check badline "$stack/appserver.ini"
expect_status badline 1
expect_item badline "Logins FTP" "a linha 2 de $stack/ftp.logins não é LOGIN:HASH"
cp -p "$work/logins.before" "$stack/ftp.logins"

# One fault each. The settings file first: nothing else can be checked without it.
check misspelt "$(variant misspelt 's/^Port=/Prt=/')"
expect_status misspelt 1
expect_item misspelt "Configuração ($work/misspelt.ini)" "Chave desconhecida em $work/misspelt.ini, seção [Server]: Prt (quis dizer Port?)."
[ "$(wc -l <"$work/misspelt.out")" = 1 ] || fail "misspelt: one line expected"

check boolean "$(variant boolean 's/^Tls=true/Tls=sim/')"
expect_status boolean 1
expect_item boolean "Configuração" "esperado true, yes, on ou 1 para sim, false, no, off ou 0 para não"

check nodb "$(variant nodb "s#^Name=.*#Name=$work/nada.db#")"
expect_status nodb 1
expect_item nodb "Banco de dados da empresa ($work/nada.db)" "banco de dados da empresa não encontrado: $work/nada.db"
expect_item nodb "Logins FTP" ": OK" # the other items are still checked

cp "$stack/appserver.key" "$work/open.key" && chmod 644 "$work/open.key"
check openkey "$(variant openkey "s#^KeyFile=.*#KeyFile=$work/open.key#")"
expect_status openkey 1
expect_item openkey "Certificado TLS" "chmod 600 $work/open.key"

check nocert "$(variant nocert "s#^CertFile=.*#CertFile=$work/nenhum.pem#")"
expect_status nocert 1
expect_item nocert "Certificado TLS" "[Server] CertFile $work/nenhum.pem não existe"

# A certificate that expired in 2020 (openssl req cannot date one back; python3-openssl's cryptography can).
/usr/bin/python3 - "$work/old.pem" "$work/old.key" <<'PY' || fail "cannot make the expired certificate"
import datetime, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
key = ec.generate_private_key(ec.SECP256R1())
name = x509.Name([x509.NameAttribute(x509.oid.NameOID.COMMON_NAME, "127.0.0.1")])
cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
        .serial_number(1).not_valid_before(datetime.datetime(2020, 1, 1))
        .not_valid_after(datetime.datetime(2020, 1, 2)).sign(key, hashes.SHA256()))
open(sys.argv[1], "wb").write(cert.public_bytes(serialization.Encoding.PEM))
open(sys.argv[2], "wb").write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                                serialization.NoEncryption()))
PY
chmod 600 "$work/old.key"
check expired "$(variant expired "s#^CertFile=.*#CertFile=$work/old.pem#; s#^KeyFile=.*#KeyFile=$work/old.key#")"
expect_status expired 1
expect_item expired "Certificado TLS" "o certificado venceu em 2020-01-02"

chmod 755 "$stack/served/exports"
check listable "$stack/appserver.ini"
expect_status listable 1
expect_item listable "Pasta de exportação ($stack/served/exports)" "rode: chmod 750 $stack/served/exports"
chmod 770 "$stack/served/exports"
check groupwrite "$stack/appserver.ini"
expect_item groupwrite "Pasta de exportação" "pode ser alterada pelo grupo ou por outros usuários"
chmod 750 "$stack/served/exports"

check nofolder "$(variant nofolder 's#^Path=exports/#Path=nada/#')"
expect_status nofolder 1
expect_item nofolder "Pasta de exportação ($stack/served/nada)" "não existe; crie-a"
expect_item nofolder "Logins FTP" "não foi possível criar uma pasta de teste em $stack/served/nada"
untouched nofolder

# The FTP server's certificate: signed by another authority, or not the pinned one; the pin alone is
# enough when it is the FTP server's.
mkdir -p "$work/other-ca" && "$project/tools/certs.sh" ca "$work/other-ca" >/dev/null || fail "cannot make another CA"
check wrongca "$(variant wrongca "s#^CaFile=.*#CaFile=$work/other-ca/ca.pem#")"
expect_status wrongca 1
expect_item wrongca "Logins FTP" "não é confiável: não emitido pelas autoridades de [Ftp] CaFile"
untouched wrongca
zeros=0000000000000000000000000000000000000000000000000000000000000000
check wrongpin "$(variant wrongpin "s#^CaFile=.*#Fingerprint=$zeros#")"
expect_item wrongpin "Logins FTP" "não é o esperado ([Ftp] Fingerprint)"
pin=$(openssl x509 -in "$stack/ftp.pem" -noout -fingerprint -sha256 | cut -d= -f2)
check pinned "$(variant pinned "s#^CaFile=.*#Fingerprint=$pin#")"
expect_item pinned "Logins FTP" ": OK"

check ftpdown "$(variant ftpdown "s#^Address=.*#Address=127.0.0.1:1#")"
expect_status ftpdown 1
expect_item ftpdown "Logins FTP" "não foi possível conectar ao servidor FTP 127.0.0.1:1"
untouched ftpdown

# The login file: open to others; in a folder that is not there; one the FTP server does not read,
# which the check leaves as absent as it found it.
chmod 640 "$stack/ftp.logins"
check openlogins "$stack/appserver.ini"
expect_status openlogins 1
expect_item openlogins "Logins FTP" "rode: chmod 600 $stack/ftp.logins"
chmod 600 "$stack/ftp.logins"
check loginfolder "$(variant loginfolder "s#^LoginFile=.*#LoginFile=$work/nada/ftp.logins#")"
expect_item loginfolder "Logins FTP" "a pasta $work/nada de [Ftp] LoginFile não existe"
check otherlogins "$(variant otherlogins "s#^LoginFile=.*#LoginFile=$work/other.logins#")"
expect_status otherlogins 1
expect_item otherlogins "Logins FTP" "recusou o login"
expect_item otherlogins "Logins FTP" "se o servidor FTP lê os logins de [Ftp] LoginFile"
[ ! -e "$work/other.logins" ] || fail "otherlogins: the check left $work/other.logins behind"
untouched otherlogins

check nousers "$(variant nousers "s#^\[Log\]#[Users]\nFile=$work/vazio.db\n[Log]#")"
expect_status nousers 1
expect_item nousers "Banco do servidor" "nenhum usuário cadastrado"
[ ! -e "$work/vazio.db" ] || fail "nousers: the check created the server's database"

# The start refuses what the check found, naming it; so does a wrong command line, with status 2.
timeout 30 "$appserver" --config "$work/nodb.ini" >"$work/start_nodb.out" 2>"$work/start_nodb.err"
[ $? = 1 ] || fail "start with no database: status 1 expected"
grep -qF "banco de dados da empresa não encontrado: $work/nada.db" "$work/start_nodb.err" || fail "start with no database: reason"
grep -q '^listening' "$work/start_nodb.out" && fail "start with no database: it listened"
timeout 30 "$appserver" --config "$stack/appserver.ini" verifica >/dev/null 2>"$work/unknown.err"
[ $? = 2 ] || fail "unknown command: status 2 expected"
grep -q 'comando desconhecido' "$work/unknown.err" || fail "unknown command: reason"

# The shared login of a server without [Ftp] LoginFile, over TLS unless RequireTls=false.
serve_ftp shared-ftp.log --root "$stack/served" --user redf --password-file "$stack/ftp.secret"
# shared_ini NAME [PASSWORDFILE [SED]]: the stack's settings with the shared login (and its users)
shared_ini() {
  variant "$1" "/^LoginFile=/d; s#^\[Ftp\]#[Ftp]\nLogin=redf\nPasswordFile=${2:-$stack/ftp.secret}#;
    s#^\[Log\]#[Users]\nFile=$stack/users.db\n[Log]#; ${3:-}"
}
check shared "$(shared_ini shared)"
expect_status shared 0
expect_item shared "Login FTP (redf em 127.0.0.1:" ": OK"
(umask 077 && echo errada >"$work/wrong.secret")
check ftppass "$(shared_ini ftppass "$work/wrong.secret")"
expect_status ftppass 1
expect_item ftppass "Login FTP" "recusou o login redf com a senha dada"
check sharedfolder "$(shared_ini sharedfolder "" 's#^Path=exports/#Path=nada/#')"
expect_item sharedfolder "Login FTP" "a pasta nada/ não existe no servidor FTP"
serve_ftp plain-ftp.log --plain --root "$stack/served" --user redf --password-file "$stack/ftp.secret"
check plain "$(shared_ini plain)"
expect_status plain 1
expect_item plain "Login FTP" "não aceita conexão segura (TLS), exigida por [Ftp] RequireTls=true"
check plainallowed "$(shared_ini plainallowed "" 's#^CaFile=.*#RequireTls=false#')"
expect_status plainallowed 0
expect_item plainallowed "Login FTP" ": OK"

# The shell refuses its own misspelt keys the same way.
sed 's/^Port=/Prt=/' "$stack/shell.ini" >"$work/shell-misspelt.ini"
echo app | timeout 60 "$shell" --config "$work/shell-misspelt.ini" --script - >"$work/shell_misspelt.out" 2>"$work/shell_misspelt.err"
[ $? = 1 ] || fail "shell misspelt key: status 1 expected"
grep -qF "Chave desconhecida em $work/shell-misspelt.ini, seção [AppServer]: Prt (quis dizer Port?)." "$work/shell_misspelt.err" \
  || fail "shell misspelt key: $(cat "$work/shell_misspelt.err")"
finish
