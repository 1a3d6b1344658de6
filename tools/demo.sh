#!/usr/bin/env bash
# The demo, on a fresh Debian 12 machine as root: installs what is needed, builds the program into
# build/, brings up the local Firebird servers (3.0 on port 3053 stands for the old 2.5 server, 4.0 on
# port 3054 is the new one), makes a sample Marlo SQL installation (tools/make-sample.sh) and opens
# the program on its config.xml. Arguments are passed on to the program.
#
# Settings (environment): MARLO_BUILD_DIR (default build), MARLO_SAMPLE_DIR (default
# /var/tmp/marlo-sample; remade on every run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export DEBIAN_FRONTEND=noninteractive

tools/install-deps.sh
tools/test-servers.sh install

build=${MARLO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target marlo-migrator -j"$(nproc)"

# Servers that already run are left as they are.
tools/test-servers.sh start
# shellcheck disable=SC1091
source "${MARLO_TEST_SERVERS_DIR:-/var/tmp/marlo-test-servers}/servers.env"

program_dir="$build/src/app"
# The program finds the old gbak in 2.5/ and the new one in 4.0/ under its own folder.
tools/test-servers.sh link-gbak "$program_dir"

sample=${MARLO_SAMPLE_DIR:-/var/tmp/marlo-sample}
tools/make-sample.sh "$sample"
config="$sample/Marlo SQL/BIN/config.xml"

cat <<EOF

The program opens on the sample installation ($config).
  1. Both configurations are ticked. In each, under "Bazy docelowe", set Port to $MARLO_FB_NEW_PORT
     (the Firebird 4.0 server); the target folders default to the source folders followed by "4".
  2. Press "Kopiuj bazy": every database is backed up (company 2 of "Biuro Kraków" has no company
     database, which the log notes).
  3. Press "Odtwórz bazy" and answer "Tak". Asked for the new server's administrator, enter sysdba
     and masterkey. The databases are restored on the 4.0 server and freed of their UDFs; config.xml
     then names the new server, port and folders, and the program ends.
  The log is $program_dir/Konwersja.log; README.md shows how to look at the result with isql.

EOF

program="$program_dir/marlo-migrator"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "No display found: starting the program on a virtual X screen (xvfb-run); end it with Ctrl+C." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "ConfigXML=$config" "$@"
fi
exec "$program" "ConfigXML=$config" "$@"
