#!/bin/sh
# Installs the build into a fresh prefix, builds the example host against it
# (through the CMake package, and through pkg-config), and runs both against
# the installed scansim, registered with the installed scanhost.
#   host_against_install.sh BUILD_DIR WORK_DIR EXAMPLE_DIR CXX [CXXFLAGS]
set -eu
build=$1 work=$2 example=$3 cxx=$4 flags=${5:-}
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"
sim_pid=
trap '[ -z "$sim_pid" ] || { kill "$sim_pid"; wait "$sim_pid"; } 2>/dev/null || true' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/scanhost bin/scansim lib/libscanlink.so lib/libscanlink_platform.so include/scanlink/exports.h \
    include/scanlink/interfaces.h include/scanlink/records.h include/scanlink/values.h include/scanlink/results.h \
    include/scanlink/platform/com.h include/scanlink/platform/win_types.h lib/cmake/scanlink/scanlinkConfig.cmake \
    lib/cmake/scanlink/scanlinkConfigVersion.cmake lib/pkgconfig/scanlink.pc; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done

cmake -S "$example" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
# shellcheck disable=SC2046,SC2086  # pkg-config's words are meant to split
"$cxx" $flags -o "$work/scanmodel-pc" "$example/scanmodel.cc" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs scanlink)

export SCANLINK_REGISTRY_DIR="$work/registry" SCANLINK_LOCK_DIR="$work/locks" SCANLINK_ONEWAY_PAUSE_MS=5
"$prefix/bin/scansim" --bootstrap-port 0 >"$work/scansim.log" 2>&1 &
sim_pid=$!
port=
for _ in $(seq 200); do
  port=$(sed -n 's/^bootstrap on port \([0-9]*\),.*/\1/p' "$work/scansim.log")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { cat "$work/scansim.log" >&2; exit 1; }
export SCANLINK_BOOTSTRAP_PORT=$port
"$prefix/bin/scanhost" --add-device Office --host 127.0.0.1 >/dev/null

# The component's own exit line ("table = 0") follows the host's.
expected="ScanSim FB-ADF 1: 75 to 1200 dpi"
for host in cmake-build/scanmodel scanmodel-pc; do
  # CMake gives its build a run path; the pkg-config build finds the libraries so.
  libs=
  [ "$host" = scanmodel-pc ] && libs=$prefix/lib
  out=$(LD_LIBRARY_PATH=$libs "$work/$host" Office)
  got=$(printf '%s\n' "$out" | sed -n 1p)
  [ "$got" = "$expected" ] || { echo "$host printed '$out', not '$expected'" >&2; exit 1; }
done
echo "built and ran a host against $prefix"
