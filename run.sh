#!/usr/bin/env bash
# Set up, build (Release) and start Stelvano: ./run.sh [picture, video or disc]
set -euo pipefail
. "$(dirname "$0")/scripts/common.sh"
stelvano_setup
stelvano_build "$repo_root/build/release" Release -DSTELVANO_TESTS=OFF -DSTELVANO_BENCH=OFF -- stelvano
exec "$repo_root/build/release/stage/bin/stelvano" "$@"
