#!/usr/bin/env bash
# Builds the door and starts it in local mode on this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build-essential cmake pkg-config libgtest-dev libgmock-dev libvterm-dev \
  nettle-dev
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target trevallo -j"$(nproc)"
mkdir -p run
cd run
exec ../build/trevallo -L "$@"
