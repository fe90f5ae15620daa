#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
echo "==> configuring (build/)"
cmake --preset default
echo "==> building tavrin (the first build takes a few minutes)"
cmake --build --preset default --target tavrin
echo "==> starting"
exec ./build/apps/tavrin/tavrin "$@"
