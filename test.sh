#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless:
# first on the optimised build users run, then under AddressSanitizer + UBSan.
#   ZEPHRA_SKIP_SANITIZE=1 ./test.sh   skips the sanitizer pass (quicker local runs)
#   ZEPHRA_CTEST_ARGS="-R Name"        passes arguments to both ctest runs
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/common.sh"
source "$ROOT/scripts/pg-cluster.sh"
install_packages
WERROR=OFF
[ -n "${CI:-}" ] && WERROR=ON
export QT_QPA_PLATFORM=offscreen

BUILD_DIR="${ZEPHRA_TEST_BUILD_DIR:-$ROOT/build-test}"
SAN_DIR="${ZEPHRA_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"
status=0

# Includes point down the layers only (core rooms: base <- datastore <- the rest; gui above).
"$ROOT/scripts/check-includes.sh" || status=1

# The data-layer, store and start-up tests also run on PostgreSQL: a throw-away cluster of
# this run only, removed at the end whatever the outcome.
PG_DIR="$(mktemp -d /tmp/zephra-pg.XXXXXX)"
trap 'pg_cluster_stop "$PG_DIR"' EXIT
trap 'exit 130' INT TERM HUP
pg_cluster_start "$PG_DIR"

start=$SECONDS
build_project Release "$BUILD_DIR" -DZEPHRA_BUILD_TESTS=ON -DZEPHRA_BUILD_BENCH=ON -DZEPHRA_WERROR=$WERROR
(cd "$BUILD_DIR" && ctest --output-on-failure -j 2 ${ZEPHRA_CTEST_ARGS:-}) || status=1
echo "test.sh: optimised build and tests took $((SECONDS - start)) s"

if [ -z "${ZEPHRA_SKIP_SANITIZE:-}" ]; then
  start=$SECONDS
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:exitcode=23"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
  build_project RelWithDebInfo "$SAN_DIR" -DZEPHRA_BUILD_TESTS=ON -DZEPHRA_BUILD_BENCH=OFF \
    -DZEPHRA_WERROR=$WERROR -DZEPHRA_SANITIZE=ON
  (cd "$SAN_DIR" && ctest --output-on-failure -j 2 ${ZEPHRA_CTEST_ARGS:-}) || status=1
  echo "test.sh: sanitizer build and tests took $((SECONDS - start)) s"
fi
exit $status
