#!/usr/bin/env bash
# Cancelling a long export through the screen, with the real servers: in the generation and in the
# middle of a download over a slow link. Each ends with the information dialog, the fields and the focus
# as they were, nothing new in the target folder, the server copy kept only when it was whole, and a new
# export that works at once. Progress lines only grow and end at their phase's total.
source "$(dirname "$0")/e2e-lib.sh"
start_stack
target="$stack/target"
served="$stack/served/exports"
# Enough documents that the generation and the download each last a few progress rounds.
"$BUILD_DIR/bin/bench_generation" make "$stack/empresa.db" 300000 --one-registration >"$work/make.out" 2>&1 ||
  { cat "$work/make.out"; fail "the documents could not be made"; finish; }

# export_script NAME [PHASE]: one export of NAME, Cancelar armed for PHASE when given
export_script() { one_export "$1" 12/2026 "${2:+cancel $2}" 'state edtNmArquivo medCdEmpresa'; }

# grows NAME PHASE: the phase's progress lines never go back
grows() {
  awk -v phase="$2" '$1 == "progress" && $2 == phase { if ($3 < last) bad = 1; last = $3 } END { exit bad }' \
    "$work/$1.out" || fail "$1: $2 progress went back"
}

# ends_at_total NAME PHASE: the phase's last progress line is its total
ends_at_total() {
  local line
  line=$(grep "^progress $2 " "$work/$1.out" | tail -1)
  [ -n "$line" ] || { fail "$1: no $2 progress"; return; }
  read -r _ _ done total <<<"$line"
  [ "$done" = "$total" ] && [ "$total" -gt 0 ] || fail "$1: last $2 progress $done of $total"
}

expect_cancelled() { # NAME
  expect_line "$1" 'message information "Exportação cancelada pelo usuário."'
  expect_no "$1" '^message information "Exportação foi concluída'
  # Leaving the first month before the last one is typed is refused on its own; nothing else is.
  ! grep '^message error' "$work/$1.out" | grep -vqxF 'message error "Data final deve ser informada."' ||
    fail "$1: an error was shown: $(grep '^message error' "$work/$1.out")"
  expect_line "$1" "state edtNmArquivo text=\"$1\" enabled=1 focused=1"
  [ -z "$(find "$target" -name "$1*" -o -name '.redf-*')" ] || fail "$1: files left in the target: $(ls -a "$target")"
}

# 1. Cancelled while the server generates: it stops and removes what it had written.
export_script GERA generation | run_script GERA
expect_status GERA 0
grep -q '^progress generation ' "$work/GERA.out" || fail "GERA: no generation progress"
expect_no GERA '^progress download '
expect_cancelled GERA
grows GERA generation
await_log "cancel GetRegistro by the client" 1
[ -z "$(find "$served" -name 'GERA*')" ] || fail "GERA: the server kept a cancelled generation"

# 2. A new export right after works, and its progress ends at each phase's total.
export_script GERA | run_script GERA2
expect_line GERA2 'message information "Exportação foi concluída com sucesso.  "'
for phase in generation download; do grows GERA2 $phase; ends_at_total GERA2 $phase; done
[ -f "$target/GERA" ] || fail "GERA2: no register"

# 3. Cancelled in the middle of a download over a slow link: the partial file goes, nothing is
# extracted, the server keeps its copy for a retry and is not asked to delete it.
serve_ftp slow-ftp.log --root "$stack/served/exports" --logins "$stack/ftp.logins" --rate 1000000
deletes=$(count_log DelArquivo)
export_script BAIXA download | run_script BAIXA
expect_status BAIXA 0
grep -q '^progress download ' "$work/BAIXA.out" || fail "BAIXA: no download progress"
expect_cancelled BAIXA
grows BAIXA download
compgen -G "$served/*/BAIXA.zip" >/dev/null || fail "BAIXA: the server's copy was deleted"
[ "$(count_log DelArquivo)" = "$deletes" ] || fail "BAIXA: DelArquivo was called"
finish
