#!/usr/bin/env bash
# Sets up, builds and runs every test. As a normal user the build and the
# suite run as that user; the tests labelled "root" (they mount lens volumes
# or install the package) then run once more through sudo, and without sudo
# their root-only rows say that they were skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
# Product code formatted as the root .clang-format says, before anything else.
"$root/scripts/format-check.sh"
"$root/scripts/build.sh" build -DLENS_WERROR=ON
(cd "$root/build" && ctest --output-on-failure --timeout 600 -j2)
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -v; then
        echo "Once more as root (sudo): the tests that mount lens volumes or install the package."
        status=0
        # A user's PATH often lacks the sbin folders, where mkfs.fat lives;
        # without it the U-disk rows would only say that they were skipped.
        (cd "$root/build" && sudo env "PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin" \
            ctest --output-on-failure --timeout 600 -j2 -L root) || status=$?
        # What those runs wrote into the build tree stays the user's.
        sudo chown -R "$(id -u):$(id -g)" "$root/build"
        [ $status -eq 0 ] || exit $status
    else
        echo "Neither root nor sudo: the U-disk rows (mounted lens volumes) and the package test were skipped."
    fi
fi
# Then the sanitizers over the suite, and each fuzz target for about 60 s.
"$root/scripts/sanitize.sh"
"$root/scripts/fuzz.sh"
