#!/usr/bin/env bash
# The whole test run: installs what is needed, builds, starts the Firebird test servers, runs every
# test, stops the servers and exits with the tests' result.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export DEBIAN_FRONTEND=noninteractive

tools/install-deps.sh --tests
tools/test-servers.sh install

build=${MARLO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j2

# Servers started here are stopped at the end; servers that were already up (other work on this
# machine uses them) are left running.
if ! tools/test-servers.sh status >/dev/null 2>&1; then
  trap 'tools/test-servers.sh stop' EXIT
fi
tools/test-servers.sh start
# The program finds 2.5/gbak and 4.0/gbak under its own folder.
tools/test-servers.sh link-gbak "$build/src/app"

status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j2 --timeout 900 || status=$?

# The core tests (no windows) once more, built with AddressSanitizer and UndefinedBehaviorSanitizer;
# a report ends the test that made it, so it fails the run. Only the tests are built (and what they
# need); they replay the fuzz corpora too (docs/fuzzing.md).
sanitize=${MARLO_SANITIZE_BUILD_DIR:-$build-sanitize}
cmake -S . -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARLO_SANITIZE=ON -DMARLO_BUILD_APP=OFF
cmake --build "$sanitize" -j2 --target marlo_tests
# use_tls=0: GCC 12's LeakSanitizer takes a garbage range (beginning at a few hundred bytes) for the
# dynamic TLS of a library loaded with dlopen (the Firebird client or a plugin of it) and crashes
# while scanning it ("Tracer caught signal 11", after every test had passed), depending only on the
# binary's layout. Without TLS as roots the check can only report more, never hide a leak.
ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
LSAN_OPTIONS=use_tls=0:suppressions=$root/tools/sanitizers/lsan.supp \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$sanitize" --output-on-failure -j2 --timeout 900 || status=$?
exit $status
