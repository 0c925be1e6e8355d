#!/usr/bin/env bash
# The plug-in's exported boundary: IniProc undecorated, the exported data, the screen class and its
# creation routine; loading it creates nothing and both variables are zero.
set -u
project=$(cd "$(dirname "$0")/../.." && pwd)
lib=${BUILD_DIR:-$project/build}/lib/libPkg_Dcl47213.so
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -f "$lib" ] || { echo "FAIL: no $lib"; exit 1; }

symbols=$(nm -D --defined-only "$lib")
has() { grep -qE "$1" <<<"$symbols" || fail "no exported symbol matching $1"; }
has ' T IniProc$'
has ' [BD] boIdCriado$'
has ' [BD] frmRedf$'
has ' T _ZN12Cli_Dcl472138CriaRedfEv$'
has ' V _ZTI8TfrmRedf$'
has ' D _ZN8TfrmRedf16staticMetaObjectE$'
has ' T GetPackageInfoTable$'
# Nothing else of the screen's code: the retrieval helpers and the layout stay inside the plug-in.
! grep -qE 'FtpRetrieval|RedfLayout' <<<"$symbols" || fail "the plug-in exports its helpers"

# A sanitizer build's plug-in needs its runtime loaded first; python's own leaks are not ours.
preload=$(ldd "$lib" | awk '/lib(asan|ubsan)\.so/ {printf "%s%s", sep, $3; sep=":"}')
LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 /usr/bin/python3 - "$lib" <<'PY' || fail "loading the plug-in changed its state"
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
assert ctypes.c_bool.in_dll(lib, "boIdCriado").value is False
assert ctypes.c_void_p.in_dll(lib, "frmRedf").value is None
PY
[ $failures = 0 ] && echo PASS || exit 1
