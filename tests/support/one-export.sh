# The automation script of one export through the screen, for the end-to-end, office and bench scripts.
# one_export NAME LAST [BEFORE [AFTER]]: tax 01, company 01, registration 110042490114, from 01/2026 to
# LAST into the file NAME; BEFORE runs just before the click, AFTER after it
one_export() {
  cat <<SCRIPT
open
type medCdImposto 01
tab
type medCdEmpresa 01
tab
type edtNrInscricao 110042490114
tab
type depMesInicial 01/2026
type depMesFinal $2
type edtNmArquivo $1
${3:-}
click sbtImportExport
${4:-}
close
SCRIPT
}
