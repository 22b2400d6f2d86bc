#!/bin/sh
# Runs a test program as a screen reader would see it: under Xvfb, with an
# AT-SPI bus of its own and Qt's bridge to it switched on, so that the
# program's accessibility events reach its update handler.
#   with-a11y-bridge.sh <program> [arguments...]
# Under AddressSanitizer, strict string checks stay off here: the X11 keymap
# library hands strndup() names that are not NUL-terminated, as strndup()
# allows, and the strict check reads past them.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
    export ASAN_OPTIONS
fi
exec dbus-run-session -- sh -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    launcher=$!
    if ! gdbus wait --session --timeout 30 org.a11y.Bus; then
        kill "$launcher"
        echo "no AT-SPI bus came up" >&2
        exit 1
    fi
    QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LENS_A11Y_BRIDGE=1 \
        xvfb-run -a -s "-screen 0 1280x800x24" "$@"
    rc=$?
    kill "$launcher"
    exit "$rc"' sh "$@"
