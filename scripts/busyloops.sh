#!/usr/bin/env bash
# Keeps the processor busy beside the tests, to see that they wait for what
# they check instead of counting on a quiet machine.
#
#   scripts/busyloops.sh run [-n N] COMMAND...   N loops (2) while COMMAND runs
#   scripts/busyloops.sh start [-n N]            N loops (2) until stop
#   scripts/busyloops.sh stop                    ends the loops start began
#
# e.g. scripts/busyloops.sh run ctest --test-dir build --repeat until-fail:3
# The loops started by start are listed in $XDG_RUNTIME_DIR (or /tmp)
# /lens-busyloops.pids; stop ends exactly those.
set -euo pipefail
pids_file="${XDG_RUNTIME_DIR:-/tmp}/lens-busyloops.pids"

start_loops() {
    local count="$1" i
    for ((i = 0; i < count; i++)); do
        # A shell that never sleeps: one processor's worth of work.
        bash -c 'while :; do :; done' &
        echo $! >>"$pids_file"
    done
}

stop_loops() {
    [ -f "$pids_file" ] || return 0
    local pid
    while read -r pid; do
        # Only our own loops: the listed process must still be such a shell.
        if [ -n "$pid" ] && grep -qa 'while :; do :; done' "/proc/$pid/cmdline" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
        fi
    done <"$pids_file"
    rm -f "$pids_file"
}

count=2
command="${1:-}"
shift || true
if [ "${1:-}" = "-n" ]; then
    count="$2"
    shift 2
fi
case "$command" in
    start)
        start_loops "$count"
        echo "$count busy loops running; scripts/busyloops.sh stop ends them"
        ;;
    stop)
        stop_loops
        ;;
    run)
        [ $# -gt 0 ] || { echo "usage: $0 run [-n N] COMMAND..." >&2; exit 2; }
        pids_file="$(mktemp "${TMPDIR:-/tmp}/lens-busyloops.XXXXXX")"
        trap stop_loops EXIT
        start_loops "$count"
        status=0
        "$@" || status=$?
        exit $status
        ;;
    *)
        sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
        exit 2
        ;;
esac
