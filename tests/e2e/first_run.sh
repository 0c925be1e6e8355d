#!/usr/bin/env bash
# What a new user meets first: help without a display, the README's settings blocks as they are written,
# a value that cannot be read, relative paths, and a terminal free of notices nobody can act on.
source "$(dirname "$0")/e2e-lib.sh"
appserver="$BUILD_DIR/bin/redf-appserver"

# 1. Help and version need no display and no settings file, and speak Portuguese.
for program in "$shell" "$appserver"; do
  name=$(basename "$program")
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help 2>&1); status=$?
  [ $status = 0 ] || fail "$name --help: status $status: $out"
  grep -q "^Uso: $name --config ARQUIVO" <<<"$out" || fail "$name --help: $out"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version 2>&1); status=$?
  [ $status = 0 ] && [[ $out =~ ^$name\ [0-9] ]] || fail "$name --version: status $status: $out"
  out=$("$program" --nada 2>&1); status=$?
  [ $status = 2 ] && grep -q "opção desconhecida: --nada" <<<"$out" || fail "$name --nada: status $status: $out"
done

# 2. The README's settings blocks hold one key per line, and the shell reads its block as written.
awk '/^```/{inside=!inside; next} inside && /^[A-Za-z]+=.*[[:space:]][A-Za-z]+=/' "$project/README.md" >"$work/crowded"
[ ! -s "$work/crowded" ] || fail "README lines with several keys: $(cat "$work/crowded")"

start_stack
# 3. A value that cannot be read stops the shell and names file, section, key and value.
bad="$work/bad.ini"
sed 's/^\[Plugin\]/[Ftp]\nEpsv=maybe\n[Plugin]/' "$stack/shell.ini" >"$bad"
out=$(echo open | timeout 60 "$shell" --config "$bad" --script - 2>&1); status=$?
[ $status = 1 ] || fail "Epsv=maybe: status $status, 1 expected"
grep -qF "Valor inválido em $bad, seção [Ftp], chave Epsv: \"maybe\"" <<<"$out" || fail "Epsv=maybe: $out"

# 4. No notice a user cannot act on (root without XDG_RUNTIME_DIR, offscreen size hints) on the terminal.
(cd "$stack" && printf 'open\nstate medCdImposto\nclose\n' | env -u XDG_RUNTIME_DIR timeout 60 "$shell" \
  --config "$stack/shell.ini" --script - >"$work/quiet.out" 2>"$work/quiet.err")
[ ! -s "$work/quiet.err" ] || fail "notices on standard error: $(cat "$work/quiet.err")"
grep -q '^state medCdImposto ' "$work/quiet.out" || fail "quiet run did not run"

# 5. The server resolves relative paths against its settings file's folder, not where it is started.
conf="$work/conf"
mkdir -p "$conf/served" "$work/elsewhere"
cp "$stack/ftp.secret" "$conf/ftp.secret"
cp "$stack/empresa.db" "$conf/empresa.db"
cat >"$conf/appserver.ini" <<INI
[Server]
Host=127.0.0.1
Port=0
Tls=false
[Database]
Driver=QSQLITE
Name=empresa.db
[Ftp]
Address=127.0.0.1:1
Login=redf
PasswordFile=ftp.secret
Path=exports/
Root=served
[Client]
TargetDir=target
[Log]
File=server.log
INI
(cd "$work/elsewhere" && exec "$appserver" --config ../conf/appserver.ini >"$work/server.out" 2>&1) &
pid=$!
for _ in $(seq 1 100); do grep -q '^listening ' "$work/server.out" && break; sleep 0.05; done
grep -q '^listening ' "$work/server.out" || fail "relative server did not start: $(cat "$work/server.out")"
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
[ -d "$conf/served/exports" ] || fail "export folder not made beside the settings file"
[ -f "$conf/server.log" ] || fail "log not written beside the settings file"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the server wrote where it was started: $(ls -A "$work/elsewhere")"
finish
