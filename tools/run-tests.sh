#!/usr/bin/env bash
# The whole test run: installs what is needed, builds, starts the Firebird test servers, runs every
# test, stops the servers and exits with the tests' result.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-deps.sh --tests
tools/test-servers.sh install

build=${MARLO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"

tools/test-servers.sh start
trap 'tools/test-servers.sh stop' EXIT

status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j2 || status=$?
exit $status
