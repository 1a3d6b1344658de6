#!/usr/bin/env bash
# Takes the pictures of docs/ under a virtual X server: the main window on the sample installation,
# stage 1 in progress and the login dialog. Needs what tools/demo.sh sets up (it is run here too,
# without opening the program): the build, the test servers and the sample installation.
#
#   tools/screenshots.sh [OUTPUT_FOLDER] [SCALE]     default docs/ and 1 (2 for 200 %)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

output=$(realpath -m "${1:-docs}")
scale=${2:-1}
build=${MARLO_BUILD_DIR:-build}

tools/install-deps.sh
tools/test-servers.sh install
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target marlo-screenshots -j"$(nproc)"
tools/test-servers.sh start
# shellcheck disable=SC1091
source "${MARLO_TEST_SERVERS_DIR:-/var/tmp/marlo-test-servers}/servers.env"

sample=${MARLO_SAMPLE_DIR:-/var/tmp/marlo-sample}
tools/make-sample.sh "$sample" >/dev/null
tool_folder=$(mktemp -d)
trap 'rm -rf "$tool_folder"' EXIT
tools/test-servers.sh link-gbak "$tool_folder"

mkdir -p "$output"
width=$((1400 * scale))
height=$((1100 * scale))
QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 ${width}x${height}x24" \
  "$build/tools/screenshots/marlo-screenshots" "$sample/Marlo SQL/BIN/config.xml" "$output" "$tool_folder" \
  "$MARLO_FB_NEW_PORT"
echo "screenshots: $(ls "$output"/*.png | tr '\n' ' ')"
