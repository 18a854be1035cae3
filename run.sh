#!/usr/bin/env bash
# Installs what is missing, builds, and starts ZEPHRA Contacts on a data directory.
#   ./run.sh [DATA_DIR] [program switches such as /fr]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/common.sh"
install_packages
build_project Release "$ROOT/build" -DZEPHRA_BUILD_TESTS=OFF -DZEPHRA_BUILD_BENCH=OFF

DATA_DIR="${1:-$HOME/ZephraData}"
[ $# -gt 0 ] && shift
# A new data directory is shared by the users of one group, as its files are.
[ -d "$DATA_DIR" ] || { mkdir -p "$DATA_DIR" && chmod 0770 "$DATA_DIR"; }
cd "$DATA_DIR"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$ROOT/build/src/app/zephra" "$@"
fi
exec "$ROOT/build/src/app/zephra" "$@"
