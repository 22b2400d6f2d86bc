#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build -DLENS_WERROR=ON
cd "$root/build"
ctest --output-on-failure --timeout 600 -j2
