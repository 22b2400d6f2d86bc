#!/usr/bin/env bash
# Installs what building, running and testing need, but only what is missing.
# Debian 12, as root (or with sudo).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev qttools5-dev qttools5-dev-tools libqt5svg5-dev
    libhidapi-dev libudev-dev
    fonts-wqy-microhei fonts-wqy-zenhei
    clang libclang-rt-14-dev clang-format
    openssl libssl-dev
    xvfb xauth
    fuse3 fusefat dosfstools
    umockdev libumockdev-dev
    qttranslations5-l10n appstream
    dpkg-dev fakeroot file lintian man-db
    desktop-file-utils
    dbus-daemon libglib2.0-bin at-spi2-core
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Missing packages and neither root nor sudo: install them as root: apt-get install ${missing[*]}" >&2
            exit 1
        fi
        SUDO=sudo
    fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
