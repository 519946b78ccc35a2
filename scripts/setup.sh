#!/usr/bin/env bash
# Installs every Debian package the project needs that is not yet on the machine.
# Safe to run again: it installs only what is missing.  `scripts/setup.sh slurm` also
# installs what the one-node batch cluster of the Slurm sweep's test needs.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  libedit-dev libssl-dev
  libsqlite3-dev sqlite3
  libzstd-dev libxxhash-dev
  sox
  xvfb xdotool
  clang libclang-rt-14-dev
  dpkg-dev file lintian man-db desktop-file-utils
  parallel
)

if [ "${1:-}" = slurm ]; then
  packages+=(slurm-wlm munge)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q "${missing[@]}"
