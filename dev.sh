#!/usr/bin/env bash
# Build and run scanlink.
#   ./dev.sh scan              build everything and run the main job
#   ./dev.sh test [--sanitize] build and run every test (optionally under ASan/UBSan)
#   ./dev.sh test --tsan       build under ThreadSanitizer and run the tests that share state between threads
set -euo pipefail
cd "$(dirname "$0")"

what=${1:-}
shift || true
sanitize=0
tsan=0
for arg in "$@"; do
  case $arg in
    --sanitize) sanitize=1 ;;
    --tsan) tsan=1 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

jobs=$(nproc)
# The tests that share connections between threads: GIOP, IIOP, USB and the connection model,
# the thread primitives under them, and a host calling one session from two threads.
tsan_tests='^(Golden|Giop|Iiop|Connection|TcpStreams|Bootstrap|TwoTransports|Usb|ServerStop|TvmMutex|TvmThread|CondVar|Semaphore|ThreadCreate|CindralCounter|DeviceLayer|CallLock|HostThreads)[A-Za-z]*\.'

if [ "$tsan" = 1 ]; then
  build=build/tsan
  options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCANLINK_TSAN=ON -DSCANLINK_BENCH=OFF)
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
elif [ "$sanitize" = 1 ]; then
  build=build/sanitize
  options=(-DCMAKE_BUILD_TYPE=Debug -DSCANLINK_SANITIZE=ON -DSCANLINK_BENCH=OFF)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
  build=build/release
  options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCANLINK_WERROR=ON)
fi

configure_and_build() {
  tools/install-packages.sh
  cmake -S . -B "$build" -G Ninja "${options[@]}" >/dev/null
  cmake --build "$build" -j "$jobs"
}

# The main job: a simulated network scanner on a free loopback port, registered
# in a private registry the way the driver's installer would, and one A4
# colour page scanned from it through libscanlink.so's exports.
scan_demo() {
  local build=$1
  local out port log
  # Global: the exit trap needs them after this function has returned.
  demo_work= demo_pid=
  demo_work=$(mktemp -d "${TMPDIR:-/tmp}/scanlink-demo.XXXXXX")
  # Under set -e a failing kill (the simulator already gone) would end the
  # trap before the folder is removed.
  trap '[ -z "$demo_pid" ] || { kill "$demo_pid" || true; wait "$demo_pid" || true; } 2>/dev/null; rm -rf "$demo_work"' EXIT
  out=$PWD/$build/scanned
  mkdir -p "$out"
  export SCANLINK_REGISTRY_DIR=$demo_work/registry SCANLINK_LOCK_DIR=$demo_work/locks
  log=$demo_work/scansim.log
  "$build/sim/scansim" --bootstrap-port 0 >"$log" 2>&1 &
  demo_pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's/^bootstrap on port \([0-9]*\),.*/\1/p' "$log")
    [ -n "$port" ] && break
    kill -0 "$demo_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$port" ] || { echo "scansim did not start" >&2; exit 1; }
  export SCANLINK_BOOTSTRAP_PORT=$port
  echo "simulated scanner listening on 127.0.0.1:$port"
  "$build/scanner/scanhost" --add-device ScanSim --host 127.0.0.1 --port "$port"
  "$build/scanner/scanhost" -d ScanSim --mode Color --resolution 300 -x 210 -y 297 -p -o "$out/page.png"
  echo "Scanned an A4 colour page at 300 dpi: $out/page.png"
}

case $what in
  scan)
    configure_and_build
    scan_demo "$build"
    ;;
  test)
    configure_and_build
    if [ "$tsan" = 1 ]; then
      ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 -R "$tsan_tests"
    else
      ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 120
    fi
    ;;
  *)
    sed -n '2,4p' "$0" | sed 's/^# //'
    exit 2
    ;;
esac
