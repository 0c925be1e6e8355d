#!/usr/bin/env bash
# The automation mode as a script meets it: one message per refused Export, "refused" when a check holds
# the focus elsewhere, and status 2 with the line number for every script error.
source "$(dirname "$0")/e2e-lib.sh"
start_stack

# after_marker NAME: the lines printed after the last "app" line (the marker before the command tested)
after_marker() { awk '/^app /{n=NR} {l[NR]=$0} END{for(i=n+1;i<=NR;i++) print l[i]}' "$work/$1.out"; }

# expect_after NAME: the lines after the marker equal standard input
expect_after() {
  local want got
  want=$(cat)
  got=$(after_marker "$1")
  [ "$got" = "$want" ] || fail "$1: after the marker got:
$got
expected:
$want"
}

# 1. The measured refusals of Export: one message, and the focus in the check's field.
run_script company_left <<'SCRIPT'
open
type medCdEmpresa 88
app
click sbtImportExport
state medCdImposto medCdEmpresa
SCRIPT
expect_status company_left 0
expect_after company_left <<'LINES'
message error "Imposto deve ser informado. "
state medCdImposto text="" enabled=1 focused=1
state medCdEmpresa text="88" enabled=1 focused=0
LINES

run_script months_reversed <<'SCRIPT'
open
type medCdImposto 03
tab
type medCdEmpresa 01
tab
type depMesFinal 01/2026
type depMesInicial 03/2026
focus depMesFinal
app
click sbtImportExport
state depMesInicial depMesFinal
SCRIPT
expect_status months_reversed 0
expect_after months_reversed <<'LINES'
message error "Data inicial deve ser menor ou igual a data final."
state depMesInicial text="03/2026" enabled=1 focused=1
state depMesFinal text="01/2026" enabled=1 focused=0
LINES

# 2. A check holds the focus: "refused", and nothing is typed anywhere.
run_script last_month_empty <<'SCRIPT'
open
type medCdImposto 03
tab
type medCdEmpresa 01
tab
type depMesInicial 03/2026
app
click sbtImportExport
type medCdImposto 01
paste edtNmArquivo redf
clear depMesInicial
focus edtNmArquivo
state medCdImposto depMesFinal edtNmArquivo depMesInicial
SCRIPT
expect_status last_month_empty 0
expect_after last_month_empty <<'LINES'
message error "Data final deve ser informada."
message error "Data final deve ser informada."
refused medCdImposto focus=depMesFinal
message error "Data final deve ser informada."
refused edtNmArquivo focus=depMesFinal
message error "Data final deve ser informada."
refused depMesInicial focus=depMesFinal
message error "Data final deve ser informada."
refused edtNmArquivo focus=depMesFinal
state medCdImposto text="03" enabled=1 focused=0
state depMesFinal text="  /    " enabled=1 focused=1
state edtNmArquivo text="" enabled=1 focused=0
state depMesInicial text="03/2026" enabled=1 focused=0
LINES

# A control that takes no focus (disabled) is refused without a word from the screen.
run_script disabled <<'SCRIPT'
open
app
type edtNrInscricao 111
state edtNrInscricao
SCRIPT
expect_status disabled 0
expect_after disabled <<'LINES'
refused edtNrInscricao focus=medCdImposto
state edtNrInscricao text="" enabled=0 focused=0
LINES

# 3. Script errors: status 2 and the line number on standard error.
run_script unknown_command <<'SCRIPT'
# a comment
open
frobnicate
app
SCRIPT
expect_status unknown_command 2
grep -q '^linha 3: comando desconhecido "frobnicate"' "$work/unknown_command.err" || fail "unknown_command: no 'linha 3:' on standard error"
expect_no unknown_command '^app '

run_script unknown_control <<'SCRIPT'
open
type medCdNada 01
SCRIPT
expect_status unknown_control 2
grep -q '^linha 2: controle desconhecido medCdNada' "$work/unknown_control.err" || fail "unknown_control: reason"

# script_file NAME PATH: runs the shell on a script file that cannot be read
script_file() {
  (cd "$stack" && timeout 60 "$shell" --config "$stack/shell.ini" --script "$2" >"$work/$1.out" 2>"$work/$1.err")
  echo $? >"$work/$1.status"
}
script_file missing_file "$work/no-such.script"
expect_status missing_file 2
grep -q "^linha 1: não foi possível ler o roteiro $work/no-such.script" "$work/missing_file.err" || fail "missing_file: reason"
script_file directory "$work"
expect_status directory 2
grep -q '^linha 1: não foi possível ler o roteiro' "$work/directory.err" || fail "directory: reason"
finish
