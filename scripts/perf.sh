#!/usr/bin/env bash
# Builds the benchmarks and prints the performance table, each figure next
# to its goal (README: Performance):
#   - the program's own time per packet, from the read of an acknowledgement
#     to the write of the next packet (p50, p99), over the in-process
#     stand-in and, where umockdev is installed, over an emulated hidraw
#     node with the system hidapi; each with the GUI thread idle and kept
#     busy 50 ms in every 100 ms;
#   - the whole transfer of the largest image over the node against a bare
#     hidapi loop over the same node: the median of 10 alternated pairs, one
#     CPU;
#   - the shipped window idling without a lens and with one connected, and
#     its GUI thread while other programs mount volumes; lens-update waiting
#     for a lens;
#   - a lens plugged in to its information on screen; start to window shown,
#     offscreen and under Xvfb;
#   - host time per packet through the window; peak memory of both front
#     ends above the same program without an image; the end of a 14 MiB
#     download to the first byte written onto a U-disk lens.
#
#   scripts/perf.sh [--quick] [--no-build]
#       in the build tree "build" (LENS_PERF_DIR overrides)
#   --quick     every bench once, briefly, with small images: shows that each
#               still works (the table's figures mean nothing then); fails
#               when a bench fails. This is what the CTest row runs.
#   --no-build  the benchmarks are built already
#
# Run it on an otherwise idle machine: every figure is a wall-clock or CPU
# time of this machine. It takes about a quarter of an hour, most of it the forty
# transfers of the largest image over the node. Needs root for the mount
# namespaces and the FAT lens volume.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
quick=0 build=1
for arg in "$@"; do
    case "$arg" in
        --quick) quick=1 ;;
        --no-build) build=0 ;;
        *) echo "usage: $0 [--quick] [--no-build]" >&2; exit 2 ;;
    esac
done
if [ "$(id -u)" != 0 ]; then
    echo "perf.sh needs root (mount namespaces, lens volumes); skipped" >&2
    exit 77
fi
dir="${LENS_PERF_DIR:-$root/build}"
case "$dir" in /*) ;; *) dir="$root/$dir" ;; esac
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DLENS_WERROR=ON
fi
targets=(bench_perftable bench_windowprogress bench_terminal)
have_node_bench=0
if grep -q '^UMOCKDEV_FOUND:INTERNAL=1' "$dir/CMakeCache.txt" 2>/dev/null; then
    targets+=(bench_hidrawnode)
    have_node_bench=1
fi
if [ $build -eq 1 ]; then
    cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}" >/dev/null
fi
export QT_QPA_PLATFORM=offscreen QT_QPA_FONTDIR=/usr/share/fonts LANG=C.UTF-8
if [ $quick -eq 1 ]; then
    export LENS_BENCH_QUICK=1
fi
# n <full> <quick>: a count for this mode
n() { if [ $quick -eq 1 ]; then echo "$2"; else echo "$1"; fi; }

log="${LENS_PERF_LOG:-$dir/perf.log}"
: >"$log"
failed=()
# run <program> <args...>: its stdout (the figures), everything into the log.
# A bench that fails leaves its row without a figure and is named at the end.
run() {
    echo "== $*" >>"$log"
    local out status=0
    out="$("$@" 2>>"$log")" || status=$?
    echo "$out" >>"$log"
    echo "$out"
    return $status
}
field() { # <line> <key>: the number after key
    echo "$1" | tr ' ' '\n' | awk -v k="$2" 'f { print; exit } $0 == k { f = 1 }'
}
# ack <line>: "p50 / p99" from a bench_windowprogress line
ack_p50() { echo "$1" | sed -n 's/.*p50 \([0-9.]*\) us.*/\1/p'; }
ack_p99() { echo "$1" | sed -n 's/.*p99 \([0-9.]*\) us.*/\1/p'; }

# An X server of our own for the start-up under a display.
xvfb_pid="" xvfb_display=""
stop_xvfb() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi; }
trap stop_xvfb EXIT
if command -v Xvfb >/dev/null; then
    fifo="$(mktemp -u)"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$fifo" 2>>"$log" &
    xvfb_pid=$!
    if read -r -t 10 number <"$fifo"; then xvfb_display=":$number"; fi
    rm -f "$fifo"
fi

echo "measuring (details in $log; load before: $(uptime | sed 's/.*load average/load average/')) ..."
window="$dir/bench/windowprogress/bench_windowprogress"
perftable="$dir/bench/perftable/bench_perftable"
terminal="$dir/bench/terminal/bench_terminal"
node="$dir/bench/hidrawnode/bench_hidrawnode"

window_idle="$(run "$window" "$(n 3 1)")" || failed+=("windowprogress")
window_busy="$(run "$window" "$(n 3 1)" busy)" || failed+=("windowprogress busy")
packet="$(echo "$window_idle" | sed -n 's/^median host time per packet.*: \([0-9.]*\) us.*/\1/p')"
packet_best="$(echo "$window_idle" | sed -n 's/^median host time per packet.*best \([0-9.]*\) us.*/\1/p')"
sim_idle="$(echo "$window_idle" | grep '^acknowledgement to next packet' || true)"
sim_busy="$(echo "$window_busy" | grep '^acknowledgement to next packet' || true)"
idle_line="$(run "$perftable" idle "$(n 20 2)")" || failed+=("perftable idle")
mount_line="$(run "$perftable" foreignmount "$(n 20 5)")" || failed+=("perftable foreignmount")
startup_line="$(run "$perftable" startup "$(n 7 1)")" || failed+=("perftable startup")
xstartup_line=""
if [ -n "$xvfb_display" ]; then
    # As on a desktop, with a session bus: without one, every Qt program
    # under X forks to look for one (dbus-launch --autolaunch).
    session_bus=()
    if command -v dbus-run-session >/dev/null; then session_bus=(dbus-run-session --); fi
    xstartup_line="$(DISPLAY="$xvfb_display" run "${session_bus[@]}" "$perftable" startup "$(n 7 1)" display)" \
        || failed+=("perftable startup display")
fi
sim_plugin_line="$(run "$perftable" plugin "$(n 7 1)")" || failed+=("perftable plugin")
memory_line="$(run "$perftable" memory)" || failed+=("perftable memory")
memory_small_line="$(run "$perftable" memory small)" || failed+=("perftable memory small")
wait_line="$(run "$terminal" wait "$(n 20 2)")" || failed+=("terminal wait")
image_line="$(run "$terminal" image "$(n 7 1)")" || failed+=("terminal image")
node_packet_out="" node_ratio_line="" node_idle_line="" node_plugin_line=""
if [ $have_node_bench -eq 1 ]; then
    node_packet_out="$(run "$node" packet "$(n 20000 200)")" || failed+=("hidrawnode packet")
    node_idle_line="$(run "$node" idle "$(n 20 2)")" || failed+=("hidrawnode idle")
    node_plugin_line="$(run "$node" plugin "$(n 7 1)")" || failed+=("hidrawnode plugin")
    node_ratio_line="$(run "$node" ratio "$(n 20 1)")" || failed+=("hidrawnode ratio")
fi
load_after="$(uptime | sed 's/.*load average/load average/')"

verdict() { # <value> <limit>
    awk -v v="$1" -v l="$2" 'BEGIN { if (v == "") print "no figure"; else if (v + 0 <= l + 0) print "ok"; else print "OVER" }'
}
both() { # <p50> <p99>: verdict against 20 / 200 us
    local a b
    a="$(verdict "$1" 20)" b="$(verdict "$2" 200)"
    if [ "$a" = ok ] && [ "$b" = ok ]; then echo ok; elif [ "$a" = "no figure" ]; then echo "no figure"; else echo OVER; fi
}
row() { # <figure> <measured> <goal> <verdict and notes>
    printf '%-60s %18s %14s  %s\n' "$1" "$2" "$3" "$4"
}
calc() { awk "BEGIN { $1 }"; }

printf '\n'
if [ $quick -eq 1 ]; then
    echo "QUICK RUN: every bench once with small images; the figures mean nothing."
fi
row "Figure" "Measured" "Goal" ""
a="$(ack_p50 "$sim_idle")" b="$(ack_p99 "$sim_idle")"
row "ack to next packet, stand-in, GUI idle (p50 / p99)" "${a:-?} / ${b:-?} us" "20 / 200 us" \
    "$(both "$a" "$b") (max $(echo "$sim_idle" | sed -n 's/.*max \([0-9.]*\) us.*/\1/p') us)"
a="$(ack_p50 "$sim_busy")" b="$(ack_p99 "$sim_busy")"
row "ack to next packet, stand-in, GUI busy (p50 / p99)" "${a:-?} / ${b:-?} us" "20 / 200 us" \
    "$(both "$a" "$b") (max $(echo "$sim_busy" | sed -n 's/.*max \([0-9.]*\) us.*/\1/p') us)"
if [ $have_node_bench -eq 1 ]; then
    for gui in idle busy; do
        l="$(echo "$node_packet_out" | grep "^node_packet gui $gui" || true)"
        a="$(field "$l" p50_us)" b="$(field "$l" p99_us)"
        row "ack to next packet, hidraw node, GUI $gui (p50 / p99)" "${a:-?} / ${b:-?} us" "20 / 200 us" \
            "$(both "$a" "$b") (max $(field "$l" max_us) us, $(field "$l" packets) packets)"
    done
    r="$(field "$node_ratio_line" ratio)"
    row "largest image over the node / bare hidapi loop, one CPU" "${r:-?}" "<= 1.03" \
        "$(verdict "$r" 1.03) (median of $(field "$node_ratio_line" pairs) alternated pairs; quartiles $(field "$node_ratio_line" q1)-$(field "$node_ratio_line" q3), range $(field "$node_ratio_line" min)-$(field "$node_ratio_line" max))"
fi
c="$(field "$idle_line" idle_cpu_percent)"
row "window idle, no lens: CPU" "${c:-?} %" "<= 0.05 %" "$(verdict "$c" 0.05)"
w="$(field "$idle_line" outside_network_per_s)"
row "window idle, no lens: wake-ups, network probe aside" "${w:-?} /s" "<= 1 /s" \
    "$(verdict "$w" 1) (with the probe: $(field "$idle_line" wakeups_per_s) /s)"
g="$(field "$mount_line" gui_wakeups)"
row "window: GUI-thread wake-ups while others mount volumes" "${g:-?}" "0" \
    "$(verdict "$g" 0) ($(field "$mount_line" mounts) mounts and unmounts; quiet stretch as long: $(field "$mount_line" gui_quiet); other threads: $(field "$mount_line" other_threads_wakeups))"
c="$(field "$wait_line" cpu_percent)" w="$(field "$wait_line" wakeups_per_s)"
row "lens-update waiting for a lens: CPU" "${c:-?} %" "<= 0.02 %" "$(verdict "$c" 0.02)"
row "lens-update waiting for a lens: wake-ups" "${w:-?} /s" "<= 1 /s" "$(verdict "$w" 1)"
if [ $have_node_bench -eq 1 ]; then
    w="$(field "$node_idle_line" wakeups_per_s)"
    row "window idle, lens connected (node): wake-ups" "${w:-?} /s" "<= 5 /s" \
        "$(verdict "$w" 5) (CPU $(field "$node_idle_line" cpu_percent) %; probe aside $(field "$node_idle_line" outside_network_per_s) /s)"
    p="$(field "$node_plugin_line" from_node_ms)"
    row "plug-in to information painted (node, udev; median)" "${p:-?} ms" "<= 330 ms" \
        "$(verdict "$p" 330) (from the simulated plug: median $(field "$node_plugin_line" node_plugin_ms), max $(field "$node_plugin_line" max) ms)"
fi
row "plug-in to information, stand-in (median)" "$(field "$sim_plugin_line" plugin_ms) ms" "<= 500 ms" \
    "$(verdict "$(field "$sim_plugin_line" max)" 500) (max $(field "$sim_plugin_line" max) ms; painted: $(field "$sim_plugin_line" painted_ms) ms)"
# Another process on the machine shows up in the median; the best of the
# three runs is the host's own cost.
row "host time per packet through the window (best of 3)" "${packet_best:-?} us" "<= 20 us" \
    "$(verdict "${packet_best:-$packet}" 20) (median ${packet:-?} us)"
row "start to window shown, offscreen (median)" "$(field "$startup_line" startup_ms) ms" "<= 300 ms" \
    "$(verdict "$(field "$startup_line" max)" 300) (max $(field "$startup_line" max) ms)"
if [ -n "$xvfb_display" ]; then
    s="$(field "$xstartup_line" startup_ms)"
    row "start to window shown, Xvfb (median)" "${s:-?} ms" "<= 80 ms" \
        "$(verdict "$s" 80) (max $(field "$xstartup_line" max) ms)"
else
    row "start to window shown, Xvfb" "?" "<= 80 ms" "no figure (no Xvfb)"
fi
f="$(field "$image_line" first_write_ms)"
row "end of a $(calc "printf \"%.1f\", $(field "$image_line" image_bytes | grep . || echo 0) / 1048576") MiB download to first byte written" "${f:-?} ms" "<= 25 ms" \
    "$(verdict "$f" 25) (lens-update, U-disk; max $(field "$image_line" max) ms)"
peak="$(field "$memory_line" peak_rss_mb)"
lens_copy="$(field "$memory_line" lens_copy_mb)"
window_peak="$(calc "if (\"$peak\" != \"\") printf \"%.1f\", $peak - ${lens_copy:-0}")"
row "window peak memory, transfer of the largest image" "${window_peak:-?} MB" "<= 60 MB" \
    "$(verdict "$window_peak" 60) (process ${peak} MB incl. the simulated lens's ${lens_copy} MB)"
small_peak="$(field "$memory_small_line" peak_rss_mb)" small_copy="$(field "$memory_small_line" lens_copy_mb)"
image_bytes="$(field "$memory_line" image_bytes)" small_bytes="$(field "$memory_small_line" image_bytes)"
above="" per_image=""
if [ -n "$peak" ] && [ -n "$small_peak" ]; then
    above="$(calc "printf \"%.1f\", ($peak - $lens_copy) - ($small_peak - $small_copy)")"
    per_image="$(calc "printf \"%.2f\", $above * 1048576 / ($image_bytes - $small_bytes)")"
fi
row "window (HID) peak memory above it without an image" "${per_image:-?} x image" "<= 1.1 x" \
    "$(verdict "$per_image" 1.1) (${above:-?} MB for $(calc "printf \"%.1f\", ${image_bytes:-0} / 1048576") MiB)"
per_image="$(field "$image_line" above_per_image)"
row "lens-update (U-disk) peak memory above it without an image" "${per_image:-?} x image" "<= 1.1 x" \
    "$(verdict "$per_image" 1.1) ($(field "$image_line" above_mb) MB; peak $(field "$image_line" peak_mb) MB, with a 64 KiB image $(field "$image_line" peak_small_mb) MB)"
echo
echo "load after: $load_after"
if [ ${#failed[@]} -gt 0 ]; then
    echo "benches that failed (see $log): ${failed[*]}" >&2
    exit 1
fi
