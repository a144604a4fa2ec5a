#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang 14 and libFuzzer in a tree of
# their own, replays their seeds and regression inputs, then fuzzes every target
# at once for a bounded time. Exits non-zero when any target fails.
#
#   scripts/run_fuzzers.sh [BUILD-DIR [SECONDS]]
#
# BUILD-DIR defaults to build/fuzz, SECONDS (each target's -max_total_time) to
# STELVANO_FUZZ_SECONDS or 100. The corpus that the runs grow is kept in
# BUILD-DIR/corpus/<target>, so later runs start where earlier ones ended. An
# input that fails is written to BUILD-DIR/artifacts/<target>/; once its fault is
# mended it belongs in tests/fuzz/regressions/<target>/.
set -euo pipefail
. "$(dirname "$0")/common.sh"

dir=$(realpath -m "${1:-$repo_root/build/fuzz}")
seconds=${2:-${STELVANO_FUZZ_SECONDS:-100}}
[ -n "${STELVANO_DEPS:-}" ] || stelvano_setup

CC=clang-14 CXX=clang++-14 stelvano_build "$dir" RelWithDebInfo -DSTELVANO_FUZZ=ON
ctest --test-dir "$dir" --output-on-failure -j "$build_jobs" -L fuzz

mkdir -p "$dir/logs"
names=() pids=()
for bin in "$dir"/stage/bin/fuzz_*; do
    name=$(basename "$bin")
    [ "$name" = fuzz_write_seeds ] && continue
    mkdir -p "$dir/corpus/$name" "$dir/artifacts/$name"
    extra=()
    [ -d "$repo_root/tests/fuzz/regressions/$name" ] && extra+=("$repo_root/tests/fuzz/regressions/$name")
    # New inputs go into the first folder only; the seeds and regressions are
    # read. Inputs stay short (a large regression input would lengthen them
    # all), yet past the 4096 bytes of a path.
    "$bin" -max_total_time="$seconds" -max_len=8192 -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/$name/" \
        "$dir/corpus/$name" "$dir/tests/fuzz/seeds/$name" "${extra[@]}" >"$dir/logs/$name.log" 2>&1 &
    names+=("$name") pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
    name=${names[$i]} log="$dir/logs/${names[$i]}.log"
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
        echo "fuzz: ${name}: ${runs:-?} inputs, ${cov:-cov: ?}, no failure"
    else
        failed=$((failed + 1))
        echo "fuzz: ${name} FAILED; the input is in $dir/artifacts/$name/; log $log:"
        grep -E 'ERROR|runtime error|SUMMARY|Test unit written|^ +#[0-9]' "$log" | head -n 40 || true
    fi
done
echo "fuzz: $((${#names[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
