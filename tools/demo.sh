#!/usr/bin/env bash
# Installs what is needed, builds the program into build/ and starts it. Arguments are passed on to
# the program (for example Etap=ODTWARZANIE or ConfigXML=/path/config.xml).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-deps.sh

build=${MARLO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target marlo-migrator -j"$(nproc)"

program="$build/src/app/marlo-migrator"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "No display found: starting the program on a virtual X screen (xvfb-run); end it with Ctrl+C." >&2
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$program" "$@"
fi
exec "$program" "$@"
