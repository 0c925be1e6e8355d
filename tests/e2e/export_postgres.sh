#!/usr/bin/env bash
# One whole export through the screen with the company and server tables on PostgreSQL
# (tools/stack.sh start DIR --postgres): the shell's checks and the server's generation both read it.
source "$(dirname "$0")/e2e-lib.sh"
start_stack --postgres
target="$stack/target"
served="$stack/served/exports"
grep -q '^Driver=QPSQL$' "$stack/shell.ini" && grep -q '^Driver=QPSQL$' "$stack/appserver.ini" ||
  fail "the stack's settings do not name PostgreSQL"
[ ! -e "$stack/empresa.db" ] || fail "a SQLite database was made beside the cluster"

run_script pg <<'SCRIPT'
open
type medCdImposto 01
tab
type medCdEmpresa 01
tab
state edtNmEmpresa
type edtNrInscricao 110042490114
tab
type depMesInicial 01/2026
type depMesFinal 03/2026
type edtNmArquivo REDFPG
click sbtImportExport
close
SCRIPT
expect_status pg 0
# The shell's company check read the name from the cluster.
grep -q '^state edtNmEmpresa text="Comércio de Alimentos São João Ltda."' "$work/pg.out" ||
  fail "pg: the company's name was not read"
expect_line pg 'message information "Exportação foi concluída com sucesso.  "'
[ -f "$target/REDFPG" ] || fail "pg: register not extracted"
# Four documents of the registration in the period: the trailer counts them.
grep -qa $'^99000000004' "$target/REDFPG" || fail "pg: the register does not hold the four documents"
! compgen -G "$served/*/REDFPG*" >/dev/null || fail "pg: the server kept its copy"

pgdir=$(cat "$stack/pg.dir")
"$project/tools/stack.sh" stop "$stack" >/dev/null
[ ! -e "$pgdir" ] || fail "stop left the cluster's folder $pgdir"
finish
