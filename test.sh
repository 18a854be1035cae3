#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/common.sh"
install_packages
BUILD_DIR="${ZEPHRA_TEST_BUILD_DIR:-$ROOT/build-test}"
WERROR=OFF
[ -n "${CI:-}" ] && WERROR=ON
build_project Debug "$BUILD_DIR" -DZEPHRA_BUILD_TESTS=ON -DZEPHRA_BUILD_BENCH=ON -DZEPHRA_WERROR=$WERROR
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
ctest --output-on-failure -j 2 ${ZEPHRA_CTEST_ARGS:-}
