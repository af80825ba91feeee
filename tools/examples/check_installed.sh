#!/bin/sh
# Installs the build into a scratch prefix, builds the tarn-run example out
# of the tree against it, once through the CMake package and once through
# pkg-config, and runs each build against the test server.
#   check_installed.sh BUILD_DIR CXX "FLAGS"
# FLAGS are those the libraries were built with that a program linking them
# must share (the sanitizers).
set -eu
build=$1
cxx=$2
flags=$3
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

cmake -S "$here/installed" -B "$scratch/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$scratch/cmake" >/dev/null
python3 "$here/check_example.py" run "$scratch/cmake"

mkdir "$scratch/pkgconfig"
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name tarnlink.pc)")
export PKG_CONFIG_PATH
# shellcheck disable=SC2046,SC2086
"$cxx" $flags $(pkg-config --cflags tarnlink) "$here/run.cpp" -o "$scratch/pkgconfig/tarn-run" \
  $(pkg-config --libs tarnlink)
python3 "$here/check_example.py" run "$scratch/pkgconfig"
