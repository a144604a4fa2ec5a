# Shared by run.sh, test.sh and bench.sh: set-up, configure and build.
# shellcheck shell=bash

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_jobs=$(nproc 2>/dev/null || echo 4)

# Runs the set-up script and exports STELVANO_DEPS.
stelvano_setup() {
    local line
    line=$("$repo_root/scripts/setup.sh" | tail -n 1)
    case "$line" in
        STELVANO_DEPS=*) export STELVANO_DEPS="${line#STELVANO_DEPS=}" ;;
        *) echo "set-up failed" >&2; return 1 ;;
    esac
}

# stelvano_build <build-dir> <build-type> [extra cmake args...] -- [targets...]
stelvano_build() {
    local dir=$1 type=$2; shift 2
    local args=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
    [ "${1:-}" = "--" ] && shift
    targets=("$@")
    cmake -S "$repo_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
        -DSTELVANO_DEPS="$STELVANO_DEPS" "${args[@]}" >/dev/null
    cmake --build "$dir" -j "$build_jobs" ${targets:+--target "${targets[@]}"}
}

# Starts Xvfb on a free display and exports its name in the variable named by
# the first argument (DISPLAY when none is given); stop with stelvano_stop_xvfb.
stelvano_start_xvfb() {
    local variable=${1:-DISPLAY}
    if [ "$variable" = DISPLAY ] && [ -n "${STELVANO_KEEP_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then return; fi
    local n=90 pid attempt
    # Another session may take the same free display at the same moment:
    # its server then holds the display and ours ends, so a display counts
    # only while our own server still runs on it.
    for attempt in 1 2 3 4 5; do
        while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
        Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
        pid=$!
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || break
            if [ -e "/tmp/.X11-unix/X$n" ]; then
                sleep 0.1
                if kill -0 "$pid" 2>/dev/null; then
                    STELVANO_XVFB_PIDS="${STELVANO_XVFB_PIDS:-} $pid"
                    export "$variable=:$n"
                    return
                fi
                break
            fi
            sleep 0.1
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        n=$((n + 1))
    done
    echo "Xvfb did not start" >&2
    return 1
}

stelvano_stop_xvfb() {
    local pid
    for pid in ${STELVANO_XVFB_PIDS:-}; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    STELVANO_XVFB_PIDS=
}
