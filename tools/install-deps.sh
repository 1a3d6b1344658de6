#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build and run the program and its tests.
# Quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libxml2-dev nettle-dev
  firebird-dev libfbclient2
  libgtest-dev
  xvfb xauth
)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Runs a command up to three times: package mirrors sometimes drop a connection.
retry() {
  local n
  for n in 1 2 3; do
    "$@" && return 0
    ((n < 3)) || break
    echo "install-deps: failed (try $n of 3), trying again: $*" >&2
    sleep $((n * 5))
  done
  return 1
}

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  retry apt-get update -qq
  DEBIAN_FRONTEND=noninteractive retry apt-get install -y -qq --no-install-recommends \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}"
fi
