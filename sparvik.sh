#!/usr/bin/env bash
# ./sparvik.sh run   set up, build and start Sparvik
# ./sparvik.sh test  set up, build and run every test
set -euo pipefail
cd "$(dirname "$0")"

build_dir=${SPARVIK_BUILD_DIR:-build}
# Let ccache share its cache between clones in different folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
jobs=$(nproc)

configure() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  fi
}

case "${1:-}" in
  run)
    tools/setup
    configure "$build_dir"
    cmake --build "$build_dir" --target Sparvik -j "$jobs"
    shift
    exec "$build_dir/app/Sparvik" "$@"
    ;;
  test)
    tools/setup
    configure "$build_dir"
    # A warning in our own sources fails the build here; the sanitizer
    # tree below and the clang fuzz builds keep warnings as warnings.
    cmake -S . -B "$build_dir" -DSPARVIK_WERROR=ON >/dev/null
    cmake --build "$build_dir" -j "$jobs"
    (cd "$build_dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")
    # The domain core once more, built by clang under the address and
    # undefined-behaviour sanitizers; the same tree builds every libFuzzer
    # target and runs each over its seeds once.
    CXX=clang++ configure "$build_dir-clang" -DSPARVIK_SANITIZE=ON -DSPARVIK_CORE_ONLY=ON
    cmake --build "$build_dir-clang" -j "$jobs"
    (cd "$build_dir-clang" && ctest --output-on-failure -j "$jobs")
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
