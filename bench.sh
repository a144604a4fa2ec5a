#!/usr/bin/env bash
# Build and run one benchmark: ./bench.sh NAME (for example: ./bench.sh startup).
set -euo pipefail
. "$(dirname "$0")/scripts/common.sh"
name=${1:?usage: ./bench.sh NAME}
stelvano_setup
stelvano_build "$repo_root/build/bench" Release -DSTELVANO_TESTS=OFF -DSTELVANO_BENCH=ON -- "stelvano_bench_$name"
trap stelvano_stop_xvfb EXIT
stelvano_start_xvfb
export SDL_AUDIO_DRIVER=dummy
"$repo_root/build/bench/stage/bin/stelvano_bench_$name"
