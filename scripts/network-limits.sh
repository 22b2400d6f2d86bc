#!/usr/bin/env bash
# Peak resident memory and time to end of the built programs against a
# firmware server that misbehaves, in a private network namespace (nothing
# leaves the machine):
#   - lens-update check, over an emulated HID lens, against a version-query
#     reply that never ends, and against one that drips a byte every 5 s;
#   - the idle window (no lens) against a connectivity-probe reply that
#     never ends, reached through a local CONNECT proxy as the tests do.
#   scripts/network-limits.sh [build-dir] [window-seconds]
# Needs root (network namespace, emulated hidraw node) and python3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
window_seconds="${2:-40}"
if [ "${LENS_LIMITS_NETNS:-}" != 1 ]; then
    # A network of its own, and IPC of its own for the window's one-instance guard.
    exec unshare -n -i env LENS_LIMITS_NETNS=1 "$0" "$build" "$window_seconds"
fi
ip link set lo up

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "${LENS_LIMITS_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/models/SIM85"
head -c 4096 /dev/zero >"$work/models/SIM85/picture.png"
head -c 65536 /dev/zero >"$work/models/SIM85/firmware.dat"
cat >"$work/models/SIM85/reply.json" <<'EOF'
{"code":200,"data":{"vendor":"Zemtar","model":"AF 85mm F1.8 SIM","nickname":"AF85","version":"V1.2.0",
 "img":"picture.png","dat":"firmware.dat","content":"<p>Faster focus.</p>"}}
EOF

port=8443
# A program without limits of its own does not take the machine with it.
vm_limit_kb=$((2 * 1024 * 1024))
certs="$build/tools/programdriver/certs" # names the compiled-in hosts too
server() { # fault...
    local args=()
    for fault in "$@"; do args+=(--fault "$fault"); done
    "$build/tools/fwserver/lens-fwserver" --models "$work/models" --port "$port" \
        --cert "$certs/server.pem" --key "$certs/server.key" "${args[@]}" >"$work/server.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do grep -q Serving "$work/server.log" 2>/dev/null && return; sleep 0.1; done
    echo "lens-fwserver did not start" >&2
    exit 1
}
stop_server() {
    kill "${pids[-1]}" 2>/dev/null || true
    wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
}

check() { # label
    local start end
    start=$(date +%s.%N)
    (ulimit -v "$vm_limit_kb"; exec timeout 90 "$build/tools/hidrawlens/lens-hidraw-testbed" -- \
        /usr/bin/time -f '%M' -o "$work/time" \
        "$build/cli/lens-update" check --server "https://127.0.0.1:$port" --ca-file "$certs/ca.pem" \
        --volumes-under "$work") >"$work/check.out" 2>&1 </dev/null && status=0 || status=$?
    end=$(date +%s.%N)
    printf '%-44s exit %s, %6.1f s, peak RSS %s MB: %s\n' "$1" "$status" "$(echo "$end - $start" | bc)" \
        "$(awk '/^[0-9]+$/ {kb = $1} END {print int(kb / 1024)}' "$work/time" 2>/dev/null || echo '?')" \
        "$(grep -m1 -i 'server\|memory\|bad_alloc' "$work/check.out" | sed 's/^ *//')"
}

server query=endless
check "check, endless version-query reply"
stop_server
server query=drip:5000
check "check, reply dripping 1 byte per 5 s"
stop_server

# The window's compiled-in probe address, through a CONNECT proxy to the server.
cat >"$work/proxy.py" <<'EOF'
import socket, sys, threading
target = ("127.0.0.1", int(sys.argv[2]))
def pipe(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    finally:
        for s in (a, b):
            try: s.shutdown(socket.SHUT_RDWR)
            except OSError: pass
def serve(client):
    head = b""
    while b"\r\n\r\n" not in head:
        data = client.recv(4096)
        if not data:
            return
        head += data
    upstream = socket.create_connection(target)
    client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    threading.Thread(target=pipe, args=(client, upstream), daemon=True).start()
    pipe(upstream, client)
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(16)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
EOF
python3 "$work/proxy.py" 3128 "$port" &
pids+=($!)
server page=endless
(ulimit -v "$vm_limit_kb"
    LD_PRELOAD="$build/tools/programdriver/liblens_windowshim.so" LENS_SHIM_CA="$certs/ca.pem" \
        LENS_SHIM_PROXY=127.0.0.1:3128 QT_QPA_PLATFORM=offscreen XDG_STATE_HOME="$work/state" \
        exec "$build/app/lens-updater") >"$work/window.log" 2>&1 </dev/null &
window=$!
pids+=($window)
sleep "$window_seconds"
probes=$(grep -c 'GET / ' "$work/server.log" || true)
if [ -r "/proc/$window/status" ]; then
    printf '%-44s %s s, %s probes, peak RSS %s MB, now %s MB\n' "idle window, endless probe reply" \
        "$window_seconds" "$probes" "$(($(awk '/VmHWM/ {print $2}' /proc/$window/status) / 1024))" \
        "$(($(awk '/VmRSS/ {print $2}' /proc/$window/status) / 1024))"
else
    printf '%-44s ended within %s s (%s)\n' "idle window, endless probe reply" "$window_seconds" \
        "$(grep -m1 -i 'memory\|bad_alloc\|abort' "$work/window.log" || echo "see its log")"
fi
