#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian packages redf-appserver and redf-shell in the
# build folder (BUILD_DIR, default build/); prints their paths.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/bootstrap.sh
redf_install_missing
redf_build
build=${BUILD_DIR:-build}
cmake --build "$build" --target package >"$build/package.log" 2>&1 || { cat "$build/package.log"; exit 1; }
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$build/package.log"
