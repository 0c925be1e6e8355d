#!/usr/bin/env bash
# Many desks, two application servers behind HAProxy, one PostgreSQL (tools/stack.sh start DIR
# --postgres --servers 2): sixteen desks export at once; one server is killed while exports run; a
# guessing loop from one desk's address; the shared users, audit and exports afterwards.
source "$(dirname "$0")/e2e-lib.sh"
start_stack --postgres --servers 2
target="$stack/target"
served="$stack/served/exports"
appserver="$BUILD_DIR/bin/redf-appserver"
pgdir=$(cat "$stack/pg.dir")
balancer=$(cat "$stack/appserver.port")
client=(/usr/bin/python3 "$project/tests/e2e/rpc_client.py")

sql() { # the owner's psql on the stack's cluster, unaligned rows
  /usr/lib/postgresql/15/bin/psql -X -q -At -v ON_ERROR_STOP=1 -h "$pgdir" \
    -p "$(sed -n 's/^REDF_PG_PORT=//p' "$pgdir/pg.env")" -U redf -d redf -c "$1"
}

# Documents of registration 110042490114: a few thousand from January to July, 300,000 in August.
cat >"$work/bulk.sql" <<'SQL'
INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO)
SELECT '01', '7', n, '110042490114', DATE '2026-01-01' + (n % 210), '98765432000110', n % 1000 + 0.5, n % 1000, (n % 100) * 0.18
FROM generate_series(1, 21000) AS n;
INSERT INTO DOCFISCAL (CDEMPRESA, CDSERIE, NRDOCUMENTO, CDINSCRICAO, DTEMISSAO, NRCNPJCPF, VLTOTAL, VLBASE, VLIMPOSTO)
SELECT '01', '8', n, '110042490114', DATE '2026-08-01' + (n % 31), '11222333000181', n % 5000 + 0.25, n % 5000, (n % 300) * 0.18
FROM generate_series(1, 300000) AS n;
SQL
"$project/tools/pg.sh" load "$pgdir" "$work/bulk.sql" || fail "the documents were not loaded"

# desk I exports months FIRST to LAST of 2026 into D<I>: sixteen different registers
period() { local i=$1; echo "$((1 + i % 4)) $((1 + i % 4 + i / 4))"; }
desk_script() { # name first last
  one_export "$1" "$(printf '%02d' "$3")/2026" "$(printf 'type depMesInicial %02d/2026' "$2")"
}
export_desk() { # label name first last
  desk_script "$2" "$3" "$4" | run_script "$1"
}

# The reference registers, one desk at a time.
for i in $(seq 0 15); do
  read -r first last <<<"$(period "$i")"
  export_desk "ref$i" "D$i" "$first" "$last"
  expect_line "ref$i" 'message information "Exportação foi concluída com sucesso.  "'
  mv "$target/D$i" "$work/D$i.ref" 2>/dev/null || fail "ref$i: no register"
  rm -f "$target/D$i.zip"
done

# Sixteen desks at once, each its own register, each the same byte for byte as one alone.
for i in $(seq 0 15); do
  read -r first last <<<"$(period "$i")"
  export_desk "desk$i" "D$i" "$first" "$last" &
done
wait
for i in $(seq 0 15); do
  expect_status "desk$i" 0
  expect_line "desk$i" 'message information "Exportação foi concluída com sucesso.  "'
  cmp -s "$target/D$i" "$work/D$i.ref" || fail "desk$i: its register differs from the one made alone"
done
for i in 1 2; do
  [ "$(count_logs "appserver-$i" 'done GetRegistro answer')" -gt 0 ] || fail "server $i generated nothing"
done
[ "$(sort -u "$work"/D*.ref | wc -l)" -gt 0 ] && [ "$(md5sum "$work"/D*.ref | awk '{print $1}' | sort -u | wc -l)" = 16 ] ||
  fail "the sixteen registers are not sixteen different ones"

# An export of user demo made straight on server 1 and left there, to be confirmed after its restart.
demo_on() { # server source calls...
  local port=$1 source=$2
  shift 2
  "${client[@]}" 127.0.0.1 "$port" "$stack/ca.pem" "$source" demo "$stack/user.secret" "$@"
}
port1=$(cat "$stack/appserver-1.port")
port2=$(cat "$stack/appserver-2.port")
demo_on "$port1" 127.0.0.7 "gen LIVE" >"$work/live.out" 2>&1
grep -qx 'gen LIVE OK' "$work/live.out" || fail "live: no export on server 1"

# Eight desks export a large register; server 1 is killed while its share runs.
for i in $(seq 1 8); do
  one_export "K$i" 08/2026 "type depMesInicial 08/2026" | run_script "kill$i" &
done
tries=0
until grep -q 'call GetRegistro.*"K[0-9]"' "$stack/appserver-1.log" || [ $tries -ge 600 ]; do
  sleep 0.05
  tries=$((tries + 1))
done
kill -KILL "$(cat "$stack/appserver-1.pid")"
wait
# the message the desk got after its click (the month check before it is the script's own doing)
lost_message() { sed -n '/^wait "Carregando/,$p' "$work/kill$1.out" | grep '^message ' | head -n1; }
lost=()
for i in $(seq 1 8); do
  if grep -qxF 'message information "Exportação foi concluída com sucesso.  "' "$work/kill$i.out"; then
    continue
  fi
  lost+=("$i")
  lost_message "$i" | grep -q . || fail "kill$i: no message for the lost server"
  [ ! -e "$target/K$i" ] && [ ! -e "$target/K$i.zip" ] || fail "kill$i: a file was left from the lost server"
done
[ ${#lost[@]} -gt 0 ] || fail "no desk was on the killed server while it generated"
echo "desks on the killed server: ${lost[*]}; they were told: $(lost_message "${lost[0]}")"
# A second try goes through the balancer to the server that is left.
for i in "${lost[@]}"; do
  one_export "K$i" 08/2026 "type depMesInicial 08/2026" | run_script "retry$i"
  expect_line "retry$i" 'message information "Exportação foi concluída com sucesso.  "'
done
for i in $(seq 2 8); do
  cmp -s "$target/K$i" "$target/K1" || fail "K$i differs from K1"
done
[ "$(grep -ac '' "$target/K1")" -gt 300000 ] || fail "K1 does not hold the August documents"

# The killed server comes back: it still knows whose LIVE is, and its half-made folders go.
nohup "$appserver" --config "$stack/appserver-1.ini" >"$stack/appserver-1.out" 2>&1 &
echo $! >"$stack/appserver-1.pid"
tries=0
until grep -q '^listening' "$stack/appserver-1.out" || [ $tries -ge 200 ]; do
  sleep 0.05
  tries=$((tries + 1))
done
demo_on "$port1" 127.0.0.7 "del LIVE" >"$work/live-del.out" 2>&1
grep -qx 'del LIVE ok' "$work/live-del.out" || fail "the restarted server did not know whose LIVE is"
leftover=$(find "$served" -mindepth 1 | head -5)
[ -z "$leftover" ] || fail "the export root holds more than live exports: $leftover"
[ "$(sql 'SELECT COUNT(*) FROM REDFEXPORT')" = 0 ] || fail "exports are still recorded"

# A user added once logs in through either server.
printf 'segredo-da-ana\n' >"$work/ana.secret"
chmod 600 "$work/ana.secret"
"$appserver" --config "$stack/owner.ini" user add ana <"$work/ana.secret" || fail "ana not added"
for port in "$port1" "$port2"; do
  "${client[@]}" 127.0.0.1 "$port" "$stack/ca.pem" 127.0.0.8 ana "$work/ana.secret" >"$work/ana-$port.out"
  grep -qx 'open ok' "$work/ana-$port.out" || fail "ana cannot log in through 127.0.0.1:$port"
done

# The audit, the same through both servers: each successful export exactly once.
"$appserver" --config "$stack/appserver-1.ini" audit >"$work/audit1.csv" || fail "no audit through server 1"
"$appserver" --config "$stack/appserver-2.ini" audit >"$work/audit2.csv" || fail "no audit through server 2"
cmp -s "$work/audit1.csv" "$work/audit2.csv" || fail "the servers show different audits"
for name in $(for i in $(seq 0 15); do echo "D$i"; done; for i in $(seq 1 8); do echo "K$i"; done) LIVE; do
  n=$(awk -F, -v f="$name" '$2 == "generation" && $10 == f && $13 == "OK"' "$work/audit1.csv" | wc -l)
  expected=1
  [[ $name == D* ]] && expected=2 # the reference and the desk at once
  [ "$n" = "$expected" ] || fail "audit: $n successful generations of $name, $expected expected"
done
# Changing or deleting the audit is refused by the database, even to the tables' owner.
! sql "DELETE FROM REDFAUDIT" 2>/dev/null || fail "the audit could be deleted"
! sql "UPDATE REDFAUDIT SET OUTCOME = 'x'" 2>/dev/null || fail "the audit could be changed"

# A guessing loop through the balancer from 127.0.0.5 slows that address, not 127.0.0.6.
printf 'errada\n' >"$work/wrong.secret"
chmod 600 "$work/wrong.secret"
# The other desk tries another name: the pace of one name holds across servers and addresses.
guess() { "${client[@]}" 127.0.0.1 "$balancer" "$stack/ca.pem" "$1" "$2" "$work/wrong.secret"; }
for i in $(seq 1 8); do guess 127.0.0.5 demo >>"$work/guess.out"; done
[ "$(grep -cx 'open refused' "$work/guess.out")" = 8 ] || fail "the guesses were not refused"
(guess 127.0.0.5 demo >/dev/null; echo guesser >>"$work/order.out") &
guesser=$!
guess 127.0.0.6 ana >/dev/null
echo other >>"$work/order.out"
wait "$guesser"
echo "answers in order: $(tr '\n' ' ' <"$work/order.out")"
[ "$(head -n1 "$work/order.out")" = other ] || fail "a wrong password from another desk waited behind the guesser"
grep -q 'refuse login user=ana peer=127\.0\.0\.6:' "$stack"/appserver-*.log || fail "the servers did not see the desk's address"
! grep -q 'refuse login user=demo peer=127\.0\.0\.1:' "$stack"/appserver-*.log || fail "a refusal counted the balancer's address"

# Guesses at one user name straight at both servers, six each, every one from an address of its own:
# together they keep the pace of one name (a burst of 5, then 25 a minute), which the shared table holds.
since=$(date -u +%Y-%m-%dT%H:%M:%S)
pids=()
for s in 1 2; do
  port=$(cat "$stack/appserver-$s.port")
  (for n in $(seq 1 6); do
    "${client[@]}" 127.0.0.1 "$port" "$stack/ca.pem" "127.0.$s.$n" eva "$work/wrong.secret"
  done >"$work/eva-$s.out" 2>&1) &
  pids+=($!)
done
wait "${pids[@]}"
[ "$(cat "$work"/eva-*.out | grep -cx 'open refused')" = 12 ] || fail "the guesses at eva were not all refused"
"$appserver" --config "$stack/appserver-2.ini" audit --since "$since" >"$work/eva.csv" || fail "no audit"
awk -F, '$2 == "login" && $3 == "eva" { print $1 }' "$work/eva.csv" >"$work/eva.times"
checks=$(wc -l <"$work/eva.times")
[ "$checks" = 12 ] || fail "audit: $checks refused logins of eva, 12 expected"
first=$(date -u -d "$(head -n1 "$work/eva.times")" +%s)
last=$(date -u -d "$(tail -n1 "$work/eva.times")" +%s)
allowed=$((5 + 25 * (last - first + 1) / 60 + 1))
echo "eva: $checks checks through two servers in $((last - first)) s; the pace of one name allows $allowed"
[ "$checks" -le "$allowed" ] || fail "the guesses at eva through two servers passed the limit of one name"
finish
