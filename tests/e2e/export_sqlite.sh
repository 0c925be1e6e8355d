#!/usr/bin/env bash
# Whole exports through the screen, with the real application server, FTP server and database.
source "$(dirname "$0")/e2e-lib.sh"
start_stack
target="$stack/target"
served="$stack/served/exports"

# entries COMPANY REGISTRATION NAME: a script that fills the screen for tax 01 and exports
entries() {
  cat <<SCRIPT
open
type medCdImposto 01
tab
type medCdEmpresa $1
tab
${2:+type edtNrInscricao $2}
${2:+tab}
type depMesInicial 01/2026
type depMesFinal 03/2026
type edtNmArquivo $3
click sbtImportExport
close
SCRIPT
}

# 1. Success: archive kept, register extracted whole, server copy gone, wait shown and hidden twice.
entries 01 110042490114 REDF0126 | run_script ok
expect_status ok 0
expect_line ok 'wait "Carregando dados do servidor..."'
expect_line ok 'wait "Baixando arquivo via FTP..."'
expect_line ok 'message information "Exportação foi concluída com sucesso.  "'
[ "$(grep -c '^wait "' "$work/ok.out")" = "$(grep -c '^wait-end$' "$work/ok.out")" ] || fail "ok: a wait left showing"
[ -f "$target/REDF0126.zip" ] || fail "ok: archive not kept in $target"
[ -f "$target/REDF0126" ] || fail "ok: register not extracted"
/usr/bin/python3 - "$target/REDF0126.zip" "$target/REDF0126" <<'PY' || fail "ok: extracted register differs from the archive's"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.namelist() == ["REDF0126"], z.namelist()
    data = z.read("REDF0126")
extracted = open(sys.argv[2], "rb").read()
assert data == extracted
assert extracted.startswith(b"00") and extracted.endswith(b"\r\n"), extracted[:20]
PY
! compgen -G "$served/*/REDF0126*" >/dev/null || fail "ok: the server kept its copy"
grep -qw "DelArquivo" "$stack/appserver.log" || fail "ok: no DelArquivo call"

# The same name again over a read-only archive and register of the last export: both are replaced.
chmod 444 "$target/REDF0126.zip" "$target/REDF0126"
echo "old" >>"$target/REDF0126" 2>/dev/null
entries 01 110042490220 REDF0126 | run_script again
expect_line again 'message information "Exportação foi concluída com sucesso.  "'
grep -q "110042490220" "$target/REDF0126" || fail "again: the register was not replaced by the new one"

# 2. PARAM: the company has no register parameters.
entries 02 3.456.789-0 REDF02 | sed 's/^type medCdImposto 01$/type medCdImposto 02/' | run_script param
expect_line param 'message error "Parâmetros para geração do arquivo magnético devem ser informados."'
expect_no param '^message information'
[ "$(grep -c '^wait "' "$work/param.out")" = 1 ] || fail "param: the retrieval phase ran"
expect_line param 'wait-end'

# 3. Any other answer is shown verbatim.
entries 03 0960123456 REDF03 | run_script answer
expect_line answer 'message error "Não há documentos fiscais da empresa 03, inscrição 0960123456, no período de 01/2026 a 03/2026."'
expect_no answer '^message information'

# 4. Stale local files in the current directory: the prefix runs up to and including the first dot.
for f in txt zip A.txt A.zip A.B.txt X.txt X.zip keep.txt; do echo stale >"$stack/$f"; done
entries 01 110042490114 NODOT | run_script stale1
[ ! -e "$stack/txt" ] && [ ! -e "$stack/zip" ] || fail "stale: 'txt'/'zip' not removed for a name without a dot"
entries 01 110042490114 A.B.C | run_script stale2
[ ! -e "$stack/A.txt" ] && [ ! -e "$stack/A.zip" ] || fail "stale: A.txt/A.zip not removed for A.B.C"
[ -e "$stack/A.B.txt" ] || fail "stale: A.B.txt removed for A.B.C"
entries 01 110042490114 X. | run_script stale3
[ ! -e "$stack/X.txt" ] && [ ! -e "$stack/X.zip" ] || fail "stale: X.txt/X.zip not removed for X."
[ -e "$stack/keep.txt" ] || fail "stale: an unrelated file was removed"
for n in stale1 stale2 stale3; do expect_line $n 'message information "Exportação foi concluída com sucesso.  "'; done

# 5. Dir_Inv: the target directory missing, then a file in its place.
mv "$target" "$target.away"
entries 01 110042490114 REDFDIR | run_script nodir
expect_line nodir 'message error "Diretório inválido para baixar arquivo."'
echo "not a directory" >"$target"
entries 01 110042490114 REDFDIR | run_script filedir
expect_line filedir 'message error "Diretório inválido para baixar arquivo."'
expect_no filedir '^message information'
rm -f "$target"; mv "$target.away" "$target"

# 6. The FTP server gone: the export ends with the reason, nothing extracted, the server keeps its copy.
stop_service ftp
entries 01 110042490114 REDFFTP | run_script noftp
grep -qE '^message error ".*FTP.*"$' "$work/noftp.out" || fail "noftp: no FTP error shown"
expect_no noftp '^message information'
compgen -G "$served/*/REDFFTP.zip" >/dev/null || fail "noftp: the server's copy was deleted"
[ ! -e "$target/REDFFTP" ] && [ ! -e "$target/REDFFTP.zip" ] || fail "noftp: something was written to the target"
[ "$(grep -c '^wait "' "$work/noftp.out")" = "$(grep -c '^wait-end$' "$work/noftp.out")" ] || fail "noftp: a wait left showing"
finish
