#!/usr/bin/env bash
# The Debian packages as an administrator gets them: built by CPack from the build's install rules,
# lint-free, their service unit valid, their users and folders made by systemd's own tools, and the
# programs unpacked from them (nothing from the build tree) exporting through the local stack, the server
# under the unit's own sandbox.
source "$(dirname "$0")/../e2e/e2e-lib.sh"
py=/usr/bin/python3
pkgs="$work/packages"
root="$work/root"
unit_file=lib/systemd/system/redf-appserver.service
libdir="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/redf"

# 1. Build both packages from the build's install rules.
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$pkgs" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
arch=$(dpkg --print-architecture)
appserver_deb="$pkgs/redf-appserver_${version}_${arch}.deb"
shell_deb="$pkgs/redf-shell_${version}_${arch}.deb"
for deb in "$appserver_deb" "$shell_deb"; do
  [ -f "$deb" ] || { ls "$pkgs"; echo "missing package $deb"; exit 1; }
done

# 2. Lint: errors fail, warnings are shown.
if ! lintian --tag-display-limit 0 "$appserver_deb" "$shell_deb" >"$work/lintian.log" 2>&1; then
  fail "lintian finds errors:"
  grep -v 'running with root' "$work/lintian.log"
fi
grep '^W:' "$work/lintian.log" || true

# 3. Control data: versions from the project, dependencies from the libraries linked, conffiles.
field() { dpkg-deb -f "$1" "$2"; }
for deb in "$appserver_deb" "$shell_deb"; do
  [ "$(field "$deb" Version)" = "$version" ] || fail "$(basename "$deb"): version $(field "$deb" Version), $version expected"
done
for lib in libqt6core6 libqt6network6 libsodium23 libsqlite3-0 libqt6sql6-sqlite libqt6sql6-psql; do
  field "$appserver_deb" Depends | grep -qw "$lib" || fail "redf-appserver does not depend on $lib"
done
for lib in libqt6widgets6 libcurl4 libarchive13 libqt6sql6-sqlite; do
  field "$shell_deb" Depends | grep -qw "$lib" || fail "redf-shell does not depend on $lib"
done
dpkg-deb -e "$appserver_deb" "$work/appserver.control"
dpkg-deb -e "$shell_deb" "$work/shell.control"
grep -qxF /etc/redf/appserver.ini "$work/appserver.control/conffiles" || fail "appserver.ini is not a conffile"
grep -qxF /etc/redf/shell.ini "$work/shell.control/conffiles" || fail "shell.ini is not a conffile"

# 4. Unpack into a throwaway root; what each package holds.
dpkg-deb -x "$appserver_deb" "$root"
dpkg-deb -x "$shell_deb" "$root"
for f in usr/bin/redf-appserver "$unit_file" usr/lib/sysusers.d/redf-appserver.conf usr/lib/tmpfiles.d/redf-appserver.conf \
  etc/redf/appserver.ini usr/share/man/man8/redf-appserver.8.gz \
  usr/bin/redf-shell "$libdir/libPkg_Dcl47213.so" "$libdir/libredf_inhouse.so" etc/redf/shell.ini \
  usr/share/applications/redf-shell.desktop usr/share/icons/hicolor/48x48/apps/redf-shell.png \
  usr/share/icons/hicolor/256x256/apps/redf-shell.png; do
  [ -e "$root/$f" ] || fail "not in the packages: /$f"
done
grep -qxF "Path=/$libdir/libPkg_Dcl47213.so" "$root/etc/redf/shell.ini" || fail "shell.ini does not name the packaged plug-in"
"$py" - "$root/usr/share/icons/hicolor" <<'PY' || fail "an icon's size differs from its folder's"
import struct, sys, pathlib
for png in pathlib.Path(sys.argv[1]).glob("*/apps/redf-shell.png"):
    width, height = struct.unpack(">II", png.read_bytes()[16:24])
    assert png.parent.parent.name == f"{width}x{height}", (png, width, height)
PY
for elf in usr/bin/redf-appserver usr/bin/redf-shell "$libdir"/*.so; do
  ! readelf -d "$root/$elf" | grep -F "$BUILD_DIR" || fail "/$elf still points into the build tree"
done
ldd "$root/usr/bin/redf-shell" >"$work/ldd.out"
grep -q "libredf_inhouse.so => $root/usr/bin/../${libdir#usr/}/libredf_inhouse.so" "$work/ldd.out" ||
  fail "the unpacked shell does not find its libraries beside it: $(grep redf "$work/ldd.out")"
! grep -q "not found" "$work/ldd.out" || fail "the unpacked shell misses libraries: $(grep 'not found' "$work/ldd.out")"

# 5. The service unit, with its programs where they were unpacked and its manual page found there.
sed "s|/usr/bin/redf-appserver|$root/usr/bin/redf-appserver|g" "$root/$unit_file" >"$work/redf-appserver.service"
MANPATH="$root/usr/share/man" systemd-analyze verify "$work/redf-appserver.service" >"$work/verify.log" 2>&1 ||
  fail "systemd-analyze verify: $(cat "$work/verify.log")"
grep -q '^ExecStartPre=/usr/bin/redf-appserver --config /etc/redf/appserver.ini check$' "$root/$unit_file" ||
  fail "the unit does not check the settings before it starts the server"

# 6. The system user and the folders, made in the throwaway root by systemd's tools from the packaged
# configuration: the users and export root belong to the server's user, the export root is not listable.
systemd-sysusers --root="$root" >"$work/sysusers.log" 2>&1 || fail "systemd-sysusers: $(cat "$work/sysusers.log")"
uid=$(awk -F: '$1 == "_redf-appserver" { print $3 }' "$root/etc/passwd")
[ -n "$uid" ] || fail "systemd-sysusers made no user _redf-appserver"
systemd-tmpfiles --root="$root" --create >"$work/tmpfiles.log" 2>&1 || fail "systemd-tmpfiles: $(cat "$work/tmpfiles.log")"
for entry in "var/lib/redf-appserver 750 $uid" "var/spool/redf-appserver 755 $uid" "var/spool/redf-appserver/exports 711 $uid" \
  "etc/redf/appserver 750 0"; do
  read -r dir mode owner <<<"$entry"
  [ "$(stat -c '%a %u' "$root/$dir" 2>/dev/null)" = "$mode $owner" ] ||
    fail "/$dir: $(stat -c '%a %u' "$root/$dir" 2>&1), mode $mode owner $owner expected"
done
for dir in $(sed -n 's/^ReadWritePaths=//p' "$root/$unit_file"); do
  [ -d "$root$dir" ] || fail "ReadWritePaths $dir is not made by tmpfiles.d"
done

# 7. The sandbox has teeth: what the unit forbids is refused under it.
sandbox=("$py" "$project/tests/packaging/unit-sandbox.py" "$root/$unit_file")
"${sandbox[@]}" "$py" - >"$work/sandbox.out" 2>&1 <<'PY'
import mmap, socket
for what, attempt in [("netlink", lambda: socket.socket(socket.AF_NETLINK, socket.SOCK_RAW)),
                      ("write+execute", lambda: mmap.mmap(-1, 4096, prot=7))]:
    try:
        attempt()
        print(what, "allowed")
    except OSError:
        print(what, "refused")
PY
for what in netlink write+execute; do
  grep -qxF "$what refused" "$work/sandbox.out" || fail "the sandbox allows $what: $(cat "$work/sandbox.out")"
done

# 8. One export with the unpacked programs: the stack's database, FTP server and settings; its server
# replaced by the unpacked one under the unit's restrictions; the unpacked shell and its plug-in.
start_stack
stop_service appserver
: >"$stack/appserver.out"
"${sandbox[@]}" "$root/usr/bin/redf-appserver" --config "$stack/appserver.ini" >"$stack/appserver.out" 2>&1 &
echo $! >"$stack/appserver.pid"
tries=0
until grep -q '^listening ' "$stack/appserver.out" || [ $tries -ge 300 ]; do
  kill -0 "$(cat "$stack/appserver.pid")" 2>/dev/null || break
  sleep 0.05
  tries=$((tries + 1))
done
grep -q '^listening ' "$stack/appserver.out" || { cat "$stack/appserver.out"; echo "the unpacked server did not start"; exit 1; }
[ "$(readlink "/proc/$(cat "$stack/appserver.pid")/exe")" = "$root/usr/bin/redf-appserver" ] || fail "the server running is not the unpacked one"

sed "s|^Path=.*|Path=$root/$libdir/libPkg_Dcl47213.so|" "$stack/shell.ini" >"$stack/packaged-shell.ini"
shell="$root/usr/bin/redf-shell"
one_export PACOTE 03/2026 | run_script export "$stack/packaged-shell.ini"
expect_status export 0
expect_line export 'message information "Exportação foi concluída com sucesso.  "'
[ -f "$stack/target/PACOTE" ] && [ -f "$stack/target/PACOTE.zip" ] || fail "export: the register is not in $stack/target"
await_log DelArquivo 1
[ "$(count_log DelArquivo)" -ge 1 ] || fail "export: the unpacked server logged no DelArquivo"
kill -0 "$(cat "$stack/appserver.pid")" 2>/dev/null || fail "the unpacked server ended: $(cat "$stack/appserver.out")"
finish
