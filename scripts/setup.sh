#!/usr/bin/env bash
# One-time (and idempotent) set-up for building and testing Stelvano on Debian 12.
#
#  1. installs the Debian packages the build and the tests need (sudo only here);
#  2. builds SDL3, SDL3_image and SDL3_ttf from Debian 13's source packages into a
#     per-user cache prefix keyed by their versions;
#  3. fetches the ONNX Runtime CPU library (npm package) and its headers (Debian 13
#     -dev package, unpacked, not installed) into the same cache.
#
# Prints the cache prefix on its last line as "STELVANO_DEPS=<path>".
set -euo pipefail

SDL_VERSION=3.2.10
SDL_IMAGE_VERSION=3.2.4
SDL_TTF_VERSION=3.2.2
ORT_VERSION=1.22.0

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache_root=${STELVANO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/stelvano}
deps="$cache_root/deps/sdl-${SDL_VERSION}_image-${SDL_IMAGE_VERSION}_ttf-${SDL_TTF_VERSION}_ort-${ORT_VERSION}"
jobs=$(nproc 2>/dev/null || echo 4)

log() { printf 'setup: %s\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ------------------------------------------------------------- one at a time
# Two set-ups at once (./run.sh started while ./test.sh installs packages)
# would race for the package manager and for the cache: the second waits for
# the first, at most STELVANO_SETUP_LOCK_WAIT seconds.
take_setup_lock() {
    local wait=${STELVANO_SETUP_LOCK_WAIT:-1800}
    mkdir -p "$cache_root"
    exec 9>"$cache_root/setup.lock"
    flock -n 9 && return
    log "another Stelvano set-up is running; waiting for it to finish (at most $wait s)"
    if ! flock -w "$wait" 9; then
        log "another Stelvano set-up is still running after $wait s; try again once it has finished"
        return 1
    fi
}

# The package manager's lock may be held by another program (an update, a
# software centre): apt waits for it this long before it gives up.
apt_lock_wait=(-o "DPkg::Lock::Timeout=${STELVANO_APT_LOCK_WAIT:-600}")

apt_as_root() {
    if ! as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_lock_wait[@]}" "$@"; then
        log "apt-get $1 failed; if another program is installing packages, run this again once it has finished"
        return 1
    fi
}

# ---------------------------------------------------------------- packages
install_packages() {
    mapfile -t wanted < <(grep -v '^\s*#' "$here/debian-packages.txt" | tr -s ' \t' '\n' | sed '/^$/d')
    missing=()
    for p in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    # npm comes with Debian's nodejs unless another node installation provides it.
    if ! command -v npm >/dev/null 2>&1; then
        missing+=(nodejs npm)
    fi
    if [ "${#missing[@]}" -eq 0 ]; then
        log "all Debian packages present"
        return
    fi
    log "installing ${#missing[@]} Debian packages: ${missing[*]}"
    apt_as_root update -q
    apt_as_root install -y -q --no-install-recommends "${missing[@]}"
}

# ------------------------------------------------- private apt configuration
# The system's own Debian mirror and keyring, reused for suite trixie. Nothing of
# the system's apt configuration is changed: lists, caches and sources live in a
# folder of our own.
system_mirror() {
    local uri="" keyring=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        uri=$(awk '
            /^URIs:/    { u=$2 }
            /^Suites:/  { for (i=2;i<=NF;i++) if ($i !~ /-security$/ && $i !~ /-updates$/) s=1 }
            /^Signed-By:/ { k=$2 }
            /^$/ { if (s && u != "" && out == "") out=u; s=0 }
            END { if (s && u != "" && out == "") out=u; print out }' /etc/apt/sources.list.d/debian.sources)
        keyring=$(awk '/^Signed-By:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" && $0 !~ /security/ {
                  for (i=2;i<=NF;i++) if ($i !~ /^\[/ && $i !~ /\]$/ && $i ~ /:\/\//) { print $i; exit } }' /etc/apt/sources.list)
    fi
    [ -n "$keyring" ] || keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    if [ -z "$uri" ]; then
        log "could not find a Debian mirror in the system's apt sources"
        return 1
    fi
    printf '%s %s\n' "$uri" "$keyring"
}

apt_private() {
    local dir="$cache_root/apt"
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/sources.list.d" "$dir/preferences.d"
    if [ ! -s "$dir/sources.list" ]; then
        read -r uri keyring < <(system_mirror)
        {
            echo "deb-src [signed-by=$keyring] $uri trixie main"
            echo "deb [arch=amd64 signed-by=$keyring] $uri trixie main"
        } > "$dir/sources.list"
    fi
    APT_OPTS=(-o "Dir::Etc::SourceList=$dir/sources.list"
              -o "Dir::Etc::SourceParts=$dir/sources.list.d"
              -o "Dir::Etc::PreferencesParts=$dir/preferences.d"
              -o "Dir::State::Lists=$dir/lists"
              -o "Dir::Cache=$dir/cache"
              -o "Debug::NoLocking=1"
              -o "APT::Sandbox::User=$(id -un)")
    if [ ! -f "$dir/lists/.updated" ]; then
        log "reading the trixie package lists"
        apt-get "${APT_OPTS[@]}" update -q >&2
        touch "$dir/lists/.updated"
    fi
}

# ------------------------------------------------------------- SDL libraries
fetch_source() { # source-package version-prefix -> unpacked dir on stdout
    local pkg=$1 want=$2 src="$cache_root/src"
    mkdir -p "$src"
    local existing
    existing=$(find "$src" -maxdepth 1 -type d -name "${pkg}-${want}*" | head -n 1)
    if [ -n "$existing" ]; then echo "$existing"; return; fi
    (cd "$src" && apt-get "${APT_OPTS[@]}" source --download-only "$pkg" >&2)
    local dsc
    dsc=$(ls "$src/${pkg}_${want}"*.dsc | head -n 1)
    # apt has checked the files against the archive's signed index, so the
    # .dsc signature (whose key is not in a user keyring) is not checked again.
    (cd "$src" && dpkg-source --no-check -x "$dsc" >&2)
    find "$src" -maxdepth 1 -type d -name "${pkg}-${want}*" | head -n 1
}

build_cmake() { # source-dir build-name extra-args...
    local srcdir=$1 name=$2; shift 2
    local b="$cache_root/build/$name"
    rm -rf "$b"
    cmake -S "$srcdir" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_PREFIX_PATH="$deps" \
        -DCMAKE_INSTALL_LIBDIR=lib "$@" >&2
    cmake --build "$b" -j "$jobs" >&2
    cmake --install "$b" >&2
    rm -rf "$b"
}

build_sdl() {
    if [ -f "$deps/.sdl-done" ]; then log "SDL libraries cached in $deps"; return; fi
    apt_private
    local s
    s=$(fetch_source libsdl3 "$SDL_VERSION")
    log "building SDL3 $SDL_VERSION"
    build_cmake "$s" sdl3 -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_STATIC=OFF -DSDL_SHARED=ON \
        -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_VULKAN=ON -DSDL_GPU=ON -DSDL_PULSEAUDIO=ON -DSDL_PIPEWIRE=ON
    s=$(fetch_source libsdl3-image "$SDL_IMAGE_VERSION")
    log "building SDL3_image $SDL_IMAGE_VERSION"
    build_cmake "$s" sdl3-image -DSDLIMAGE_VENDORED=OFF -DSDLIMAGE_SAMPLES=OFF -DSDLIMAGE_TESTS=OFF \
        -DSDLIMAGE_BACKEND_STB=OFF -DSDLIMAGE_JPG=ON -DSDLIMAGE_PNG=ON -DSDLIMAGE_WEBP=ON \
        -DSDLIMAGE_TIF=ON -DSDLIMAGE_QOI=ON -DSDLIMAGE_JXL=ON -DSDLIMAGE_AVIF=OFF \
        -DSDLIMAGE_JPG_SAVE=ON -DSDLIMAGE_PNG_SAVE=ON
    s=$(fetch_source libsdl3-ttf "$SDL_TTF_VERSION")
    log "building SDL3_ttf $SDL_TTF_VERSION"
    build_cmake "$s" sdl3-ttf -DSDLTTF_VENDORED=OFF -DSDLTTF_SAMPLES=OFF -DSDLTTF_HARFBUZZ=ON \
        -DSDLTTF_PLUTOSVG=OFF
    touch "$deps/.sdl-done"
}

# -------------------------------------------------------------- ONNX Runtime
fetch_onnxruntime() {
    if [ -f "$deps/.ort-done" ]; then log "ONNX Runtime cached in $deps"; return; fi
    apt_private
    local tmp
    tmp=$(mktemp -d)
    log "fetching onnxruntime-node@$ORT_VERSION (library only, no install scripts)"
    (cd "$tmp" && npm pack --silent "onnxruntime-node@$ORT_VERSION" >&2)
    tar -xzf "$tmp"/onnxruntime-node-*.tgz -C "$tmp"
    mkdir -p "$deps/onnxruntime/lib"
    cp "$tmp/package/bin/napi-v6/linux/x64/libonnxruntime.so.1"* "$deps/onnxruntime/lib/"
    log "fetching the ONNX Runtime headers (trixie libonnxruntime-dev)"
    (cd "$tmp" && apt-get "${APT_OPTS[@]}" download libonnxruntime-dev >&2)
    dpkg-deb -x "$tmp"/libonnxruntime-dev_*.deb "$tmp/dev"
    mkdir -p "$deps/onnxruntime/include"
    cp -r "$tmp/dev/usr/include/onnxruntime/." "$deps/onnxruntime/include/"
    rm -rf "$tmp"
    touch "$deps/.ort-done"
}

# Sourced (by its test), the script only defines its functions.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    take_setup_lock
    install_packages
    mkdir -p "$deps"
    build_sdl
    fetch_onnxruntime
    echo "STELVANO_DEPS=$deps"
fi
