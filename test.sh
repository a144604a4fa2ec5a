#!/usr/bin/env bash
# Set up, build and run every test: windows and GPU tests run for real under
# Xvfb with Mesa's software Vulkan; the unit tests run again under
# AddressSanitizer and UBSan, the H.264 decoder's slice-worker tests under
# ThreadSanitizer (a small tree of the decoder alone), and the fuzz targets
# under libFuzzer for a bounded time. Exits non-zero on any failure.
set -euo pipefail
. "$(dirname "$0")/scripts/common.sh"
stelvano_setup

stelvano_build "$repo_root/build/test" RelWithDebInfo -DSTELVANO_BENCH=OFF
stelvano_build "$repo_root/build/asan" Debug -DSTELVANO_SANITIZE=ON -DSTELVANO_BENCH=OFF
stelvano_build "$repo_root/build/tsan" RelWithDebInfo -DSTELVANO_TSAN=ON

# A private runtime folder (mktemp makes it 0700), as a desktop session gives
# every program: without one SDL's look for a Wayland display complains.
XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/stelvano-runtime.XXXXXX")
export XDG_RUNTIME_DIR
trap 'stelvano_stop_xvfb; rm -rf "$XDG_RUNTIME_DIR"' EXIT
stelvano_start_xvfb
# The end-to-end tests read what the program shows on screen; on a display of
# their own no window of a GPU test running beside them can cover it.
stelvano_start_xvfb STELVANO_E2E_DISPLAY
export SDL_AUDIO_DRIVER=dummy
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$repo_root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A reported race fails its test (exit code 66), with both stacks of a
# lock-order report.
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1}

status=0
echo "== all tests"
ctest --test-dir "$repo_root/build/test" --output-on-failure -j "$build_jobs" || status=1
echo "== unit tests under AddressSanitizer and UBSan"
ctest --test-dir "$repo_root/build/asan" --output-on-failure -j "$build_jobs" -L unit || status=1
echo "== H.264 slice-worker tests under ThreadSanitizer"
ctest --test-dir "$repo_root/build/tsan" --output-on-failure -j "$build_jobs" -L tsan || status=1
echo "== fuzz targets under libFuzzer"
"$repo_root/scripts/run_fuzzers.sh" "$repo_root/build/fuzz" || status=1
exit $status
