#!/usr/bin/env bash
# Build and run one benchmark: ./bench.sh NAME (for example: ./bench.sh startup).
set -euo pipefail
. "$(dirname "$0")/scripts/common.sh"
name=${1:?usage: ./bench.sh NAME}
stelvano_setup
build_dir=${STELVANO_BENCH_BUILD:-$repo_root/build/bench}  # another tree keeps parallel work apart
stelvano_build "$build_dir" Release -DSTELVANO_TESTS=OFF -DSTELVANO_BENCH=ON -- "stelvano_bench_$name"
trap stelvano_stop_xvfb EXIT
stelvano_start_xvfb
export SDL_AUDIO_DRIVER=dummy
"$build_dir/stage/bin/stelvano_bench_$name"
