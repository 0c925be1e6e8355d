# Sourced by ./run.sh and ./test.sh: installs what is missing, then configures and builds into build/.
# BUILD_DIR overrides the build folder.

REDF_PACKAGES=(qt6-base-dev qt6-base-private-dev libqt6sql6-sqlite libqt6sql6-psql libcurl4-openssl-dev libarchive-dev
  zlib1g-dev libisal-dev libsqlite3-dev libpq-dev libsodium-dev libssl-dev openssl pkg-config python3-pyftpdlib python3-openssl ccache xvfb xauth ninja-build cmake
  g++ postgresql haproxy clang-format clang-tidy clang libclang-rt-14-dev
  dpkg-dev file lintian systemd python3-seccomp) # the Debian packages: shlibdeps, lint, the service unit

redf_install_missing() {
  local missing=() p
  for p in "${REDF_PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} = 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || { echo "missing packages (${missing[*]}) and no sudo: install them as root" >&2; return 1; }
    sudo=(sudo)
  fi
  # A fresh machine may have empty package lists.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# redf_build [CMAKE_OPTION ...]: configures BUILD_DIR (default build/) with the options and builds it.
redf_build() {
  local build=${BUILD_DIR:-build} jobs=() werror=${REDF_WERROR:-OFF}
  # CI builds with warnings as errors.
  [ "${CI:-}" = true ] && werror=ON
  cmake -S . -B "$build" -G Ninja -DREDF_WERROR="$werror" "$@" >/dev/null
  # Two cores: ninja's default of cores + 2 jobs runs out of memory on Qt headers.
  [ "$(nproc)" -le 2 ] && jobs=(-j"$(nproc)")
  ninja -C "$build" "${jobs[@]}"
}
