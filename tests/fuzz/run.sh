#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for SECONDS (default 5)
# from its committed corpus. New inputs go to a scratch folder, so the committed corpus stays as it is;
# a failing input is kept in the build folder and its path printed.
#   tests/fuzz/run.sh [SECONDS] [TARGET ...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "${BUILD_DIR:-$root/build}"
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)/fuzz
seconds=${1:-5}
shift || true
targets=("$@")
[ ${#targets[@]} = 0 ] && targets=(fuzz_connect_string fuzz_rpc_frames fuzz_archive_paths fuzz_zip_directory)

command -v clang++ >/dev/null || { echo "fuzz: clang++ not installed, skipped"; exit 0; }
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" >/dev/null

scratch=$(mktemp -d /tmp/redf-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
status=0
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target"
  if (cd "$build" && "./$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/$target-" "$scratch/$target" "$here/corpus/$target" \
        >"$build/$target.log" 2>&1); then
    echo "fuzz: $target ok ($(grep -o 'Done [0-9]* runs' "$build/$target.log" || echo 'no summary'))"
  else
    echo "fuzz: $target FAILED, see $build/$target.log"
    grep -E 'ERROR|check failed|Test unit written' "$build/$target.log" | head -5 || true
    status=1
  fi
done
exit $status
