#!/usr/bin/env bash
# The screen's lifecycle through the shell's automation mode, against the real application server.
source "$(dirname "$0")/e2e-lib.sh"
start_stack

run_script lifecycle <<'SCRIPT'
app
open
app
state btpInscricao lblInscricao edtNrInscricao
minimize
open
app
maximize
open
app
close
app
open
app
close
app
SCRIPT
expect_status lifecycle 0
out="$work/lifecycle.out"
mapfile -t apps < <(grep '^app ' "$out")
[ "${apps[0]:-}" = "app screens=0 boIdCriado=0 frmRedf=0 cursor=0" ] || fail "before open: ${apps[0]:-}"
[ "${apps[1]:-}" = "app screens=1 boIdCriado=1 frmRedf=1 cursor=0" ] || fail "after open: ${apps[1]:-}"
[ "${apps[2]:-}" = "app screens=1 boIdCriado=1 frmRedf=1 cursor=0" ] || fail "open after minimize: ${apps[2]:-}"
[ "${apps[3]:-}" = "app screens=1 boIdCriado=1 frmRedf=1 cursor=0" ] || fail "open after maximize: ${apps[3]:-}"
[ "${apps[4]:-}" = "app screens=0 boIdCriado=0 frmRedf=1 cursor=0" ] || fail "after close: ${apps[4]:-}"
[ "${apps[5]:-}" = "app screens=1 boIdCriado=1 frmRedf=1 cursor=0" ] || fail "open after close: ${apps[5]:-}"
[ "${apps[6]:-}" = "app screens=0 boIdCriado=0 frmRedf=1 cursor=0" ] || fail "after second close: ${apps[6]:-}"
expect_line lifecycle 'state btpInscricao text="" enabled=0 focused=0 title="Inscrição" emptyError="Não há inscrição cadastrada para a empresa informada." dataSource=none'
grep -qE '^state lblInscricao text="Inscrição" enabled=0 ' "$out" || fail "lblInscricao disabled at start"
grep -qE '^state edtNrInscricao text="" enabled=0 ' "$out" || fail "edtNrInscricao disabled at start"
expect_no lifecycle '^message '
# Two screens, two connections, two disconnects: minimize/maximize/open made none.
await_log disconnect 2
[ "$(count_log connect)" = 2 ] || fail "connections: $(count_log connect), 2 expected"
[ "$(count_log disconnect)" = 2 ] || fail "disconnects: $(count_log disconnect), 2 expected"

# With the application server down the screen still opens, unconnected, and says nothing.
stop_service appserver
run_script down <<'SCRIPT'
open
app
close
SCRIPT
expect_status down 0
expect_line down "app screens=1 boIdCriado=1 frmRedf=1 cursor=0"
expect_no down '^message '
finish
